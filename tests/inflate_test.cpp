// The inflater: streams fed in any pieces, the cap on what comes out, and
// the ways a stream can be broken.
#include "png/inflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

namespace {

std::string deflated(const std::string& data, int level = 6)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

bool append_piece(void* context, const std::uint8_t* piece, std::size_t count)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(piece), count);
    return true;
}

struct Result {
    InflateStatus status;
    std::string output;
    std::size_t consumed;  // of the whole input
};

// Feeds `stream` in pieces of `piece` bytes until it ends or fails.
Result inflate_in_pieces(const std::string& stream, std::size_t piece, std::uint64_t limit)
{
    Result result{InflateStatus::more, "", 0};
    Inflater inflater;
    EXPECT_TRUE(inflate_begin(inflater, limit, append_piece, &result.output));
    while (result.consumed < stream.size() && result.status == InflateStatus::more) {
        const std::size_t n = std::min(piece, stream.size() - result.consumed);
        std::size_t taken = 0;
        result.status = inflate_feed(inflater, reinterpret_cast<const std::uint8_t*>(stream.data()) +
                                                   result.consumed, n, taken);
        result.consumed += taken;
    }
    inflate_end(inflater);
    return result;
}

std::string sample_data()
{
    std::string data;
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>((i * 7) % 251);
    return data;
}

TEST(Inflate, AnySplitOfTheStreamGivesTheSameBytes)
{
    const std::string data = sample_data();
    const std::string stream = deflated(data);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
        const Result r = inflate_in_pieces(stream, piece, data.size());
        EXPECT_EQ(r.status, InflateStatus::done) << piece;
        EXPECT_EQ(r.output, data) << piece;
        EXPECT_EQ(r.consumed, stream.size()) << piece;
    }
}

TEST(Inflate, BytesAfterTheStreamAreNotTaken)
{
    const std::string stream = deflated("hello") + "trailing";
    const Result r = inflate_in_pieces(stream, stream.size(), 100);
    EXPECT_EQ(r.status, InflateStatus::done);
    EXPECT_EQ(r.consumed, stream.size() - 8);
}

TEST(Inflate, TheStreamsEndIsExactWhateverTheSplit)
{
    // A backend that reads ahead must still say where the stream ended, so
    // that bytes after it are found however the input arrives.
    const std::string stream = deflated(sample_data(), 9);
    const std::string input = stream + "after";
    for (std::size_t piece = 1; piece <= 64; ++piece) {
        const Result r = inflate_in_pieces(input, piece, 300000);
        EXPECT_EQ(r.status, InflateStatus::done) << piece;
        EXPECT_EQ(r.consumed, stream.size()) << piece;
    }
    for (std::size_t cut = stream.size() - 12; cut < stream.size(); ++cut) {
        // Two pieces: the split falls in the last bytes of the data or in the Adler-32.
        Inflater inflater;
        std::string out;
        ASSERT_TRUE(inflate_begin(inflater, 300000, append_piece, &out));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
        std::size_t first = 0;
        std::size_t second = 0;
        EXPECT_EQ(inflate_feed(inflater, bytes, cut, first), InflateStatus::more) << cut;
        EXPECT_EQ(inflate_feed(inflater, bytes + cut, input.size() - cut, second), InflateStatus::done) << cut;
        EXPECT_EQ(first + second, stream.size()) << cut;
        inflate_end(inflater);
    }
}

TEST(Inflate, TheCapStopsABombBeforeItsExcessIsHeld)
{
    const std::string zeros(50 << 20, '\0');  // 50 MiB of zeros deflate to about 50 KiB
    const std::string stream = deflated(zeros, 9);
    const Result exact = inflate_in_pieces(stream, 1 << 16, zeros.size());
    EXPECT_EQ(exact.status, InflateStatus::done) << "a stream of exactly the cap is read";
    const Result over = inflate_in_pieces(stream, 1 << 16, zeros.size() - 1);
    EXPECT_EQ(over.status, InflateStatus::too_large);
    EXPECT_LE(over.output.size(), zeros.size() - 1);
    // Whatever the split, the receiver gets the bytes up to the cap, no fewer.
    for (std::size_t piece : {std::size_t{1}, std::size_t{1000}, stream.size()}) {
        const Result capped = inflate_in_pieces(stream, piece, 100000);
        EXPECT_EQ(capped.status, InflateStatus::too_large) << piece;
        EXPECT_EQ(capped.output.size(), 100000u) << piece;
    }
}

TEST(Inflate, BrokenStreams)
{
    const std::string good = deflated("hello, world");
    std::string bad_checksum = good;
    bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);
    std::string bad_header = good;
    bad_header[0] = 0x79;  // method 9
    // FDICT set, with check bits that still make the header a multiple of 31.
    const std::string dictionary("\x78\xbb\x00\x00\x00\x01\x03\x00", 8);
    const struct {
        const char* name;
        std::string stream;
        InflateStatus want;
    } cases[] = {
        {"Adler-32 wrong", bad_checksum, InflateStatus::bad_checksum},
        {"not deflate", bad_header, InflateStatus::bad_stream},
        {"a preset dictionary", dictionary, InflateStatus::bad_stream},
        {"cut short", good.substr(0, good.size() - 3), InflateStatus::more},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inflate_in_pieces(c.stream, 3, 1000).status, c.want) << c.name;
}

TEST(Inflate, AnIncompleteHuffmanCode)
{
    // A dynamic block whose literal/length code has a 1-bit code for 'a' and
    // a 2-bit code for the end of the block, leaving a quarter of the code
    // space unused, then "aaaaaaaaaa". zlib refuses such a code; ISA-L decodes
    // the stream, which is why it is not the default inflater.
    const std::string stream(
        "\x78\x01\x05\xc0\x01\x09\x00\x00\x00\x80\xa0\xad\xfe\x3f\x91\x00\x04\x14\xe1\x03\xcb", 21);
    const Result r = inflate_in_pieces(stream, stream.size(), 100);
#if defined(PNGCHUNK_INFLATE_ISAL)
    EXPECT_EQ(r.status, InflateStatus::done);
    EXPECT_EQ(r.output, std::string(10, 'a'));
#else
    EXPECT_EQ(r.status, InflateStatus::bad_stream);
#endif
}

TEST(Inflate, DeflateAllRoundTrips)
{
    const std::string data = sample_data();
    std::string stream;
    ASSERT_TRUE(deflate_all(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), append_piece,
                            &stream));
    const Result r = inflate_in_pieces(stream, 1000, data.size());
    EXPECT_EQ(r.status, InflateStatus::done);
    EXPECT_EQ(r.output, data);
    std::string empty;
    ASSERT_TRUE(deflate_all(nullptr, 0, append_piece, &empty));
    EXPECT_EQ(inflate_in_pieces(empty, 1, 0).status, InflateStatus::done);
}

}  // namespace
