// set: the resolution, the time of the last change, the gamma and the sRGB
// colour space, given as people write them and written as png/edit/set_plan.h
// plans; many files at once.
#include "cli/command_table.h"
#include "cli/edit_output.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/operand_files.h"
#include "cli/report.h"
#include "cli/standard_output.h"
#include "platform/console_io.h"
#include "platform/visible_text.h"
#include "png/chunk_format.h"
#include "png/chunk_meaning.h"
#include "png/edit/set_plan.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

int run_set(const Invocation& invocation);

}  // namespace

extern const Command kSetCommand = {
    "set",
    run_set,
    kOptionDpi | kOptionPpm | kOptionAspect | kOptionTime | kOptionGamma | kOptionSrgb | kOptionNoDpi |
        kOptionNoTime | kOptionNoGamma | kOptionNoSrgb | kOptionDryRun | kOptionQuiet | kOptionOutput |
        kOptionInPlace | kOptionPreserveTime | kOptionForce,
    1,
    SIZE_MAX,
    N_("set FILE... (-o OUT | -i) [--dpi X[xY] | --ppm X[xY] | --aspect X:Y] [--time TIME] [--gamma G] "
       "[--srgb INTENT] [--no-dpi] [--no-time] [--no-gamma] [--no-srgb] [-n] [-q] [-p] [--force]"),
    N_("resolution, time, gamma and sRGB, given as values"),
    N_("Writes each value given as the chunk that holds it. --dpi is dots per\n"
       "inch, stored as pixels per metre rounded to the nearest whole number (300\n"
       "dpi is 11811); --ppm gives pixels per metre, --aspect X:Y only the shape of\n"
       "a pixel (pHYs with no unit). One number is the same across and down.\n"
       "--time is stored in UTC: 'now', or a time taken as UTC unless it ends with\n"
       "an offset such as +09:00 (tIME). --gamma G above 1 is the display's\n"
       "exponent, stored as 1/G (2.2 is stored as 0.45455); G up to 1 is stored as\n"
       "it is (gAMA). --srgb writes sRGB with the rendering intent, and beside it\n"
       "the gAMA (unless --gamma) and cHRM the standard recommends. A chunk of the\n"
       "same type is replaced where it stands, and any more of that type go; a new\n"
       "one goes where the standard wants it. --no-dpi, --no-time, --no-gamma and\n"
       "--no-srgb remove pHYs, tIME, gAMA and sRGB. One line per changed file\n"
       "unless -q; -n says what would change and writes nothing. A file that holds\n"
       "every value already is not rewritten by -i. Refused without --force: any\n"
       "change to a file with content credentials (caBX), an sRGB for a file with\n"
       "an ICC profile (iCCP), and a file whose chunks are out of order where a\n"
       "new one must go. Animations (APNG) keep every frame: set never touches\n"
       "acTL, fcTL or fdAT. -p gives the output FILE's times. Status: 2 for a\n"
       "usage error or a refusal --force lifts, else 1 if a file failed, else 0."),
};

namespace {

// A decimal number of at most 7 digits before the point and 6 after:
// `number` / 10^`places`. Small enough that the sums below cannot overflow.
struct Decimal {
    std::uint64_t number;
    std::uint64_t scale;  // 10^places
};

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
    return (numerator * 2 + denominator) / (denominator * 2);
}

bool read_whole(const std::string& text, std::uint32_t& value)
{
    Decimal d;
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

bool read_gamma_value(const char* text, std::uint32_t& stored)
{
    Decimal d;
    if (!read_decimal(text, d) || d.number == 0)
        return false;
    // Above 1: the display's exponent, whose inverse PNG stores.
    const std::uint64_t value = d.number > d.scale ? rounded(100000 * d.scale, d.number) : rounded(d.number * 100000, d.scale);
    if (value == 0 || value > kMaxPngInteger)
        return false;
    stored = static_cast<std::uint32_t>(value);
    return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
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
    if (at + count > s.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

// "now", or YYYY-MM-DDTHH:MM:SS, then nothing (UTC), Z, or +HH:MM / -HH:MM.
bool read_time(const char* text, TimeStamp& time)
{
    const std::string s = text;
    if (s == "now") {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return stamp_from_seconds(std::chrono::duration_cast<std::chrono::seconds>(now).count(), time);
    }
    unsigned year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return false;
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
        offset = (zone_hours * 60 + zone_minutes) * 60;
        if (zone[0] == '-')
            offset = -offset;
    }
    const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return stamp_from_seconds(seconds - offset, time);
}

bool read_intent(const char* text, std::uint8_t& intent)
{
    for (std::uint8_t i = 0; i < 4; ++i)
        if (std::strcmp(text, rendering_intent_name(i)) == 0) {
            intent = i;
            return true;
        }
    return false;
}

// Reads set's values into `request`; returns 0, or the usage error's status.
int take_request(const Options& options, SetRequest& request)
{
    const int resolutions = (options.has(kOptionDpi) ? 1 : 0) + (options.has(kOptionPpm) ? 1 : 0) +
                            (options.has(kOptionAspect) ? 1 : 0);
    if (resolutions > 1)
        return report_usage(_("give one of --dpi, --ppm and --aspect"), "set");
    if (resolutions == 1 && options.has(kOptionNoDpi))
        return report_usage(_("give either a resolution or --no-dpi, not both"), "set");
    if (options.has(kOptionTime) && options.has(kOptionNoTime))
        return report_usage(_("give either --time or --no-time, not both"), "set");
    if ((options.has(kOptionGamma) || options.has(kOptionSrgb)) && options.has(kOptionNoGamma))
        return report_usage(_("--no-gamma goes with neither --gamma nor --srgb"), "set");
    if (options.has(kOptionSrgb) && options.has(kOptionNoSrgb))
        return report_usage(_("give either --srgb or --no-srgb, not both"), "set");

    PhysicalSize& physical = request.physical;
    if (options.has(kOptionDpi)) {
        physical.unit = 1;
        if (!read_pair(options.resolution, 'x', read_dpi, physical.x, physical.y))
            return report_usage(with_detail(_("--dpi takes X or XxY, each a number above 0 and below 10000000, such as 300"),
                                            options.resolution),
                                "set");
    } else if (options.has(kOptionPpm)) {
        physical.unit = 1;
        if (!read_pair(options.resolution, 'x', read_whole, physical.x, physical.y))
            return report_usage(
                with_detail(_("--ppm takes X or XxY, whole numbers from 1 to 2147483647"), options.resolution), "set");
    } else if (options.has(kOptionAspect)) {
        physical.unit = 0;
        const std::string text = options.resolution;
        if (text.find(':') == std::string::npos ||
            !read_pair(options.resolution, ':', read_whole, physical.x, physical.y))
            return report_usage(
                with_detail(_("--aspect takes X:Y, whole numbers from 1 to 2147483647"), options.resolution), "set");
    }
    request.set_physical = resolutions == 1;
    if (options.has(kOptionTime) && !(request.set_time = read_time(options.time, request.time)))
        return report_usage(with_detail(_("--time takes now or YYYY-MM-DDTHH:MM:SS, with an offset such as "
                                          "+09:00 where it is not UTC"),
                                        options.time),
                            "set");
    if (options.has(kOptionGamma) && !(request.set_gamma = read_gamma_value(options.gamma, request.gamma)))
        return report_usage(with_detail(_("--gamma takes a number above 0, such as 2.2 or 0.45455, "
                                          "whose stored value is at least 0.00001"),
                                        options.gamma),
                            "set");
    if (options.has(kOptionSrgb) && !(request.set_intent = read_intent(options.srgb, request.intent)))
        return report_usage(with_detail(_("--srgb takes perceptual, relative, saturation or absolute"),
                                        options.srgb),
                            "set");
    request.remove_physical = options.has(kOptionNoDpi);
    request.remove_time = options.has(kOptionNoTime);
    request.remove_gamma = options.has(kOptionNoGamma);
    request.remove_intent = options.has(kOptionNoSrgb);
    if (!request.set_physical && !request.set_time && !request.set_gamma && !request.set_intent &&
        !request.remove_physical && !request.remove_time && !request.remove_gamma && !request.remove_intent)
        return report_usage(_("give a value to set or remove, such as --dpi 300"), "set");
    return 0;
}

struct Run {
    SetRequest request;
    EditRun edit{"set"};
    bool quiet = false;
};

// "FILE: set pHYs (300 x 300 dpi), gAMA (gamma 0.45455); removed tIME".
std::string change_line(const Run& run, const char* file, const EditPlan& plan)
{
    std::string written;
    for (const PlannedChunk& chunk : plan.added) {
        MeaningContext context;
        const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.head.data());
        const std::string meaning =
            meaning_text(read_chunk_meaning(chunk.header + 4, data, chunk.head.size(), chunk.head.size(), context));
        written += (written.empty() ? "" : ", ") + std::string(reinterpret_cast<const char*>(chunk.header + 4), 4) +
                   " (" + meaning + ")";
    }
    std::string removed;
    static const char* const kRemovable[] = {"pHYs", "tIME", "gAMA", "sRGB"};
    for (const char* type : kRemovable) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(type);
        bool replaced = false;
        for (const PlannedChunk& chunk : plan.added)
            replaced = replaced || std::memcmp(chunk.header + 4, bytes, 4) == 0;
        if (!replaced && plan.drops.every_of_type.count(type_number(bytes)) != 0)
            removed += (removed.empty() ? "" : ", ") + std::string(type);
    }
    std::string line = visible_text(file) + ": ";
    if (!written.empty())
        line += fill_in(run.edit.dry_run ? _("would set %s") : _("set %s"), {written});
    if (!removed.empty())
        line += (written.empty() ? "" : "; ") + fill_in(run.edit.dry_run ? _("would remove %s") : _("removed %s"), {removed});
    return line + line_end();
}

FileOutcome set_file(const Run& run, const char* file, std::string& text)
{
    EditPlan plan;
    const FileOutcome outcome = edit_file(file, run.edit, [&](const ChunkSource& source, EditPlan& made) {
        return plan_set(source, run.request, made);
    }, plan);
    if (outcome == FileOutcome::done && plan.changes && !run.quiet)
        text = change_line(run, file, plan);
    return outcome;
}

int run_set(const Invocation& invocation)
{
    Run run;
    const Options& options = invocation.options;
    const int problem = take_request(options, run.request);
    if (problem != 0)
        return problem;
    run.edit.force = options.has(kOptionForce);
    run.edit.dry_run = options.has(kOptionDryRun);
    run.quiet = options.has(kOptionQuiet);
    run.edit.preserve_time = options.has(kOptionPreserveTime);
    const std::vector<const char*>& files = invocation.operands;
    const char* target = edit_target(invocation, files, !run.edit.dry_run);
    if (target == nullptr)
        return kExitUsage;
    run.edit.output = *target != '\0' ? target : nullptr;

    bool refused = false;
    bool failed = false;
    // The report goes to standard error when standard output is the image.
    const bool image_to_stdout = run.edit.output != nullptr && is_standard_stream(run.edit.output);
    // A file named twice, or reached through a link, is set once.
    for (const char* file : each_file_once(files)) {
        std::string text;
        const FileOutcome outcome = set_file(run, file, text);
        refused = refused || outcome == FileOutcome::refused;
        failed = failed || outcome == FileOutcome::failed;
        if (text.empty())
            continue;
        if (image_to_stdout) {
            report_error(text.substr(0, text.size() - std::strlen(line_end())));
        } else {
            append(standard_output(), text);
            flush(standard_output());
        }
    }
    return refused ? kExitUsage : failed ? kExitFailed : kExitDone;
}

}  // namespace
