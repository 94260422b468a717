// set's values read from text: the same reading for pngchunk-cli and the
// page, with "now" the caller's clock.
#include "png/edit/set_values.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct TimeCase {
    const char* text;
    std::int64_t now;  // seconds since 1970 UTC
    bool read;
    TimeStamp expected;
};

TEST(SetValues, TimesAreReadInUtcAndNowIsTheCallersClock)
{
    const TimeCase cases[] = {
        {"now", 0, true, {1970, 1, 1, 0, 0, 0}},
        // 2026-12-14T10:40:00Z
        {"now", 1797206400 + 10 * 3600 + 40 * 60, true, {2026, 12, 14, 10, 40, 0}},
        {"2026-12-14T10:40:00Z", 0, true, {2026, 12, 14, 10, 40, 0}},
        {"2026-12-14t10:40:00", 0, true, {2026, 12, 14, 10, 40, 0}},
        // An offset crosses the day, the month and the year back to UTC.
        {"2027-01-01T08:59:59+09:00", 0, true, {2026, 12, 31, 23, 59, 59}},
        {"2024-02-28T23:30:00-01:00", 0, true, {2024, 2, 29, 0, 30, 0}},
        {"2023-02-29T00:00:00Z", 0, false, {}},
        {"2026-12-14T24:00:00Z", 0, false, {}},
        {"2026-12-14T10:40:00+9:00", 0, false, {}},
        {"2026-12-14 10:40:00", 0, false, {}},
        {"0000-01-01T00:00:00+00:01", 0, false, {}},  // before year 0
        {"Now", 0, false, {}},
    };
    for (const TimeCase& c : cases) {
        // Zeroed anew for each case, so no field carries over from the previous row.
        TimeStamp time{};
        // ASSERT stops the test at the first case whose success flag differs, so the fields of a
        // wrongly read case are never compared; the streamed text names the case that failed.
        ASSERT_EQ(read_time_value(c.text, c.now, time), c.read) << c.text;
        if (!c.read)
            continue;
        EXPECT_EQ(time.year, c.expected.year) << c.text;
        EXPECT_EQ(time.month, c.expected.month) << c.text;
        EXPECT_EQ(time.day, c.expected.day) << c.text;
        EXPECT_EQ(time.hour, c.expected.hour) << c.text;
        EXPECT_EQ(time.minute, c.expected.minute) << c.text;
        EXPECT_EQ(time.second, c.expected.second) << c.text;
    }
}

TEST(SetValues, ResolutionsAndGammaAreRoundedAsStored)
{
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    // One number sets both axes, in pixels per metre: 300 / 0.0254 = 11811.02, rounded to 11811.
    EXPECT_TRUE(read_dpi_values("300", x, y));
    EXPECT_EQ(x, 11811u);
    EXPECT_EQ(y, 11811u);
    // Two numbers set the axes apart: 72 / 0.0254 = 2834.6 rounds up to 2835, and 96.5 / 0.0254 =
    // 3799.2 rounds down to 3799.
    EXPECT_TRUE(read_dpi_values("72x96.5", x, y));
    EXPECT_EQ(x, 2835u);
    EXPECT_EQ(y, 3799u);
    // A zero resolution is refused, and so is an 'x' with no second number after it.
    EXPECT_FALSE(read_dpi_values("0", x, y));
    EXPECT_FALSE(read_dpi_values("300x", x, y));
    EXPECT_TRUE(read_aspect_values("4:3", x, y));
    EXPECT_EQ(x, 4u);
    EXPECT_EQ(y, 3u);
    EXPECT_FALSE(read_aspect_values("4", x, y));
    // 2^31 pixels per metre is refused.
    EXPECT_FALSE(read_ppm_values("2147483648", x, y));
    std::uint32_t gamma = 0;
    // 100000 / 2.2 = 45454.5, rounded to 45455; the next case gives 0.45455 * 100000 = 45455, so
    // both spellings store the same value.
    EXPECT_TRUE(read_gamma_value("2.2", gamma));
    EXPECT_EQ(gamma, 45455u);
    EXPECT_TRUE(read_gamma_value("0.45455", gamma));
    EXPECT_EQ(gamma, 45455u);
    // 0.000001 * 100000 = 0.1 rounds to zero, so it is refused.
    EXPECT_FALSE(read_gamma_value("0.000001", gamma));
    // Preset to 9 so that a read leaving the value untouched cannot pass as 3; the name must be
    // lower case, as the refused "Perceptual" shows.
    std::uint8_t intent = 9;
    EXPECT_TRUE(read_intent_value("absolute", intent));
    EXPECT_EQ(intent, 3);
    EXPECT_FALSE(read_intent_value("Perceptual", intent));
}

}  // namespace
