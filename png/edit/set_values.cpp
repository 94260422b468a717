// set's values read from text, with no clock: "now" is the caller's.
#include "png/edit/set_values.h"

#include "png/chunk_format.h"
#include "png/chunk_meaning.h"

#include <cstring>
#include <string>

namespace {

// A decimal number of at most 7 digits before the point and 6 after:
// `number` / 10^`places`. Small enough that the sums below cannot overflow.
struct Decimal {
    // At most 13 digits, so below 10^13.
    std::uint64_t number;
    std::uint64_t scale;  // 10^places
};

// "1.25" gives 125 over 100; ".5" and "5." are taken, while "", "." and a second point are not.
// Leading zeros count toward the 7 digits.
bool read_decimal(const std::string& text, Decimal& value)
{
    value = Decimal{0, 1};
    std::size_t whole = 0;
    std::size_t places = 0;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        if (point ? ++places > 6 : ++whole > 7)
            return false;
        value.number = value.number * 10 + static_cast<std::uint64_t>(c - '0');
        if (point)
            value.scale *= 10;
    }
    return whole + places > 0;
}

// numerator / denominator to the nearest whole number, halves up.
std::uint64_t rounded(std::uint64_t numerator, std::uint64_t denominator)
{
    // 7 / 2: (14 + 2) / 4 = 4. Under the digit limits, numerator * 2 stays within 64 bits.
    return (numerator * 2 + denominator) / (denominator * 2);
}

bool read_whole(const std::string& text, std::uint32_t& value)
{
    Decimal d;
    // Whole numbers only: "007" is 7, while "0" and "1.0" are refused.
    if (text.find('.') != std::string::npos || !read_decimal(text, d) || d.number == 0 || d.number > kMaxPngInteger)
        return false;
    value = static_cast<std::uint32_t>(d.number);
    return true;
}

// "X" or "XxY" (or X:Y for an aspect), each part read by `read`.
template <typename Read>
bool read_pair(const char* text, char separator, Read read, std::uint32_t& x, std::uint32_t& y)
{
    const std::string s = text;
    const std::size_t at = s.find(separator);
    // A single value sets both x and y. At the first separator, "300x" fails on its empty second
    // part, and "1x2x3" fails on "2x3".
    if (at == std::string::npos)
        return read(s, x) && read(s, y);
    return read(s.substr(0, at), x) && read(s.substr(at + 1), y);
}

bool read_dpi(const std::string& text, std::uint32_t& per_metre)
{
    Decimal d;
    if (!read_decimal(text, d))
        return false;
    // An inch is 0.0254 m exactly.
    const std::uint64_t value = rounded(d.number * 10000, d.scale * 254);
    if (value == 0 || value > kMaxPngInteger)
        return false;
    per_metre = static_cast<std::uint32_t>(value);
    return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end of the year. 719468 is the
    // day count from 0000-03-01 to 1970-01-01, so 1970-01-01 gives 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

bool stamp_from_seconds(std::int64_t seconds, TimeStamp& time)
{
    // Division that rounds toward zero is moved down a day for negatives: -1 becomes day -1 at
    // 86399 seconds, 1969-12-31 23:59:59.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil_from_days(days, year, month, day);
    // tIME holds the year in two bytes.
    if (year < 0 || year > 0xFFFF)
        return false;
    time = TimeStamp{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                     static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(rest / 3600),
                     static_cast<std::uint8_t>(rest / 60 % 60), static_cast<std::uint8_t>(rest % 60)};
    return true;
}

// Digits at `at`, exactly `count` of them.
bool digits(const std::string& s, std::size_t at, std::size_t count, unsigned& value)
{
    value = 0;
    // Bounds are checked before any index, so short text fails rather than being read past its
    // end.
    if (at + count > s.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

}  // namespace

bool read_dpi_values(const char* text, std::uint32_t& x, std::uint32_t& y)
{
    return read_pair(text, 'x', read_dpi, x, y);
}

bool read_ppm_values(const char* text, std::uint32_t& x, std::uint32_t& y)
{
    return read_pair(text, 'x', read_whole, x, y);
}

bool read_aspect_values(const char* text, std::uint32_t& x, std::uint32_t& y)
{
    // Unlike resolutions, an aspect needs both parts; a lone number is refused.
    return std::strchr(text, ':') != nullptr && read_pair(text, ':', read_whole, x, y);
}

bool read_gamma_value(const char* text, std::uint32_t& stored)
{
    Decimal d;
    if (!read_decimal(text, d) || d.number == 0)
        return false;
    // Above 1: the display's exponent, whose inverse PNG stores.
    const std::uint64_t value = d.number > d.scale ? rounded(100000 * d.scale, d.number) : rounded(d.number * 100000, d.scale);
    // Very small or very large gammas round to 0 and are refused.
    if (value == 0 || value > kMaxPngInteger)
        return false;
    stored = static_cast<std::uint32_t>(value);
    return true;
}

// "now", or YYYY-MM-DDTHH:MM:SS, then nothing (UTC), Z, or +HH:MM / -HH:MM.
bool read_time_value(const char* text, std::int64_t now_seconds, TimeStamp& time)
{
    const std::string s = text;
    if (s == "now")
        return stamp_from_seconds(now_seconds, time);
    unsigned year, month, day, hour, minute, second;
    // digits(s, 0, 4) proves at least 4 characters, and the size check comes before s[4], so every
    // index is in range.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return false;
    // February allows 29 here; the leap test below refuses it in other years.
    static const unsigned kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    std::int64_t offset = 0;
    const std::string zone = s.substr(19);
    if (!zone.empty() && zone != "Z" && zone != "z") {
        unsigned zone_hours, zone_minutes;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, zone_hours) ||
            zone[3] != ':' || !digits(zone, 4, 2, zone_minutes) || zone_hours > 23 || zone_minutes > 59)
            return false;
        // Local time minus the offset is UTC: 12:00:00+02:00 is 10:00:00 UTC. The shift can move
        // the date, and at the year range's ends can make stamp_from_seconds fail.
        offset = (zone_hours * 60 + zone_minutes) * 60;
        if (zone[0] == '-')
            offset = -offset;
    }
    const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return stamp_from_seconds(seconds - offset, time);
}

bool read_intent_value(const char* text, std::uint8_t& intent)
{
    // Exact, case-sensitive matches against the four names.
    for (std::uint8_t i = 0; i < 4; ++i)
        if (std::strcmp(text, rendering_intent_name(i)) == 0) {
            intent = i;
            return true;
        }
    return false;
}
