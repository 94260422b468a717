// set's values as people write them, read into what the chunks store: a
// resolution in dots per inch or pixels per metre, a pixel's shape, a time,
// a gamma and an sRGB rendering intent. Each is false for text it does not
// take. No clock: "now" is the caller's time, in seconds since 1970 UTC.
#pragma once

#include "png/chunk_fields.h"

#include <cstdint>

// "X" or "XxY", dots per inch (decimals), stored as pixels per metre rounded
// to the nearest whole number (300 is 11811).
bool read_dpi_values(const char* text, std::uint32_t& x, std::uint32_t& y);
// "X" or "XxY", whole pixels per metre, 1 to 2^31 - 1.
bool read_ppm_values(const char* text, std::uint32_t& x, std::uint32_t& y);
// "X:Y", whole numbers, 1 to 2^31 - 1.
bool read_aspect_values(const char* text, std::uint32_t& x, std::uint32_t& y);
// "now", or YYYY-MM-DDTHH:MM:SS, then nothing (UTC), Z, or +HH:MM / -HH:MM;
// the result in UTC.
bool read_time_value(const char* text, std::int64_t now_seconds, TimeStamp& time);
// Above 1 the display's exponent, whose inverse is stored; up to 1 stored as
// it is; times 100000, at least 1.
bool read_gamma_value(const char* text, std::uint32_t& stored);
// perceptual, relative, saturation or absolute: 0 to 3.
bool read_intent_value(const char* text, std::uint8_t& intent);
