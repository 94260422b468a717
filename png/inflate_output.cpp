// What both inflaters do with what they decode.
#include "png/inflate.h"

// Counts decoded bytes against the limit and passes only those within it to the sink; e.g. limit
// 10, produced 8, count 5: two bytes go on, then too_large.
InflateStatus deliver_output(Inflater& inflater, const std::uint8_t* bytes, std::size_t count)
{
    const std::uint64_t left = inflater.limit - inflater.produced;
    const bool over = count > left;
    const std::size_t fits = over ? static_cast<std::size_t>(left) : count;
    inflater.produced += fits;
    // With a null sink the bytes are only counted.
    if (fits > 0 && inflater.sink != nullptr && !inflater.sink(inflater.context, bytes, fits))
        return InflateStatus::sink_failed;
    return over ? InflateStatus::too_large : InflateStatus::more;
}
