// set's plan: the values a person sets by name rather than by bytes, each
// written as the chunk that holds it: the resolution (pHYs), the time of the
// last change (tIME), the gamma (gAMA), the sRGB colour space (sRGB, with the
// gAMA and cHRM it implies). Where the file has a chunk of the type, the new
// one takes the first one's place and any others go; otherwise it goes where
// the standard wants it (placement.h). A chunk that already holds the value
// is kept as it is, so a file that has every value asked for does not change.
// Removing a value removes every chunk of its type.
#pragma once

#include "png/chunk_fields.h"
#include "png/edit/edit_plan.h"

#include <cstdint>

// The values sRGB implies: gAMA 1/2.2 and the primaries and white point of
// ITU-R BT.709 (D65), each times 100000.
constexpr std::uint32_t kSrgbGamma = 45455;
extern const Chromaticities kSrgbChromaticities;

struct SetRequest {
    bool set_physical = false;
    PhysicalSize physical{};     // x and y at most 2^31 - 1, unit 0 or 1
    bool set_time = false;
    TimeStamp time{};            // UTC, a valid date
    bool set_gamma = false;
    std::uint32_t gamma = 0;     // times 100000: 1 to 2^31 - 1
    bool set_intent = false;     // sRGB; also gAMA (unless set_gamma) and cHRM
    std::uint8_t intent = 0;     // 0 to 3
    bool remove_physical = false;
    bool remove_time = false;
    bool remove_gamma = false;
    bool remove_intent = false;
};

// Plans the edit of `file`; refused as the other editors are (content
// credentials, and an order or a result check would reject), and an sRGB
// for a file with an ICC profile (iCCP), whose colour space it would override.
// plan.removed_chunks counts the chunks removed by the remove_ flags.
PlanResult plan_set(const ChunkSource& file, const SetRequest& request, EditPlan& plan);
