// The validator in this process, on crafted files: for each rule a valid file
// next to the smallest change that breaks it, each fed whole, a byte at a
// time and in uneven pieces, which must all find the same problems. The
// valid files are read back by libpng, an independent reader, so that a
// case's "valid" means something.
#include "png/check/check_walk.h"
#include "png_builder.h"
#include "rule_agreement.h"

#include <gtest/gtest.h>
#if defined(PNGCHUNK_HAVE_LIBPNG)
#include <png.h>
#endif

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds small PNG files from the builder's chunk helpers and checks each with a fresh Validator:
// check_begin with a cap, then one feeding through check_datastream or check_stream, then the
// names of the problems found are compared with a table. check_every_way feeds one file four ways
// and demands one list of names. run_table adds a second whole run with inflate_whole switched
// off, a libpng read of each case expected valid, and rule_disagreements.
// set_inflate_whole_enabled is process-wide state: run_table turns it off for one run and back on
// after it. kDefaultCap is 256 << 20, that is 268435456 bytes, the cap handed to CheckSettings;
// the compressed-text test shows the cap bounds how far a compressed stream may inflate.
constexpr std::uint64_t kDefaultCap = std::uint64_t{256} << 20;

// "code@chunk" for a problem at a chunk, "code" for one about the file.
std::vector<std::string> found(const ProblemList& problems)
{
    // Only problems.shown is read, so problems counted but left out of the shown list never reach
    // a table. A crc_mismatch at chunk 1 becomes "crc_mismatch@1"; a problem with at_chunk false,
    // such as iend_missing, keeps its bare name.
    std::vector<std::string> names;
    for (const Problem& p : problems.shown)
        names.push_back(std::string(problem_code_name(p.code)) + (p.at_chunk ? "@" + std::to_string(p.chunk) : ""));
    return names;
}

// The outcome of one feeding: the names for table comparison, both verdicts, and the whole list,
// for the tests that look at severity, values and counts.
struct Checked {
    std::vector<std::string> problems;
    bool valid = false;
    bool valid_strict = false;
    ProblemList list;
};

// piece is the most bytes handed over at each step; a piece of file.size() + 1 hands over the
// whole file at once, and a piece of 1 hands it over a byte at a time.
Checked check_bytes(const Bytes& file, std::size_t piece, std::uint64_t cap = kDefaultCap)
{
    // A new Validator for each run, so no findings carry over from one feeding to the next.
    Validator validator{};
    check_begin(validator, CheckSettings{cap});
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    // check_datastream is expected to return true for damaged files too: its result says whether
    // the feeding finished, while what is wrong with the file goes into validator.problems.
    EXPECT_TRUE(check_datastream(validator, block_source(data, file.size()), piece));
    Checked run;
    run.problems = found(validator.problems);
    // The two verdicts differ on files whose only problems are warnings: the signature test's
    // trailing junk gives valid true and valid_strict false.
    run.valid = check_valid(validator, false);
    run.valid_strict = check_valid(validator, true);
    // A copy of the list, kept after the validator goes out of scope.
    run.list = validator.problems;
    return run;
}

// Pieces of 1, 2, 3, 1, 2, 3... bytes: every split point a stream can have.
std::size_t uneven(void* context)
{
    // n counts the calls, so the pieces come out as 0 % 3 + 1 = 1, then 2, 3, 1, 2, and so on; n
    // must start at 0 for the sequence to start at 1.
    auto& n = *static_cast<std::size_t*>(context);
    return n++ % 3 + 1;
}

// The bytes as a stream gives them: only forward, through a window that
// slides on, their end known only when it is reached.
struct MemoryStream {
    // The whole file; the reader below sees it only through held.
    const std::uint8_t* data;
    std::size_t size;
    // The most bytes any one request may ask for, and how many bytes held always has after a
    // refill.
    std::size_t window;
    std::uint64_t start;              // of the window; nothing before it can be had again
    std::vector<std::uint8_t> held;   // the window's bytes: a pointer into it is stale once it moves
};

// Serves a request for count bytes at offset. An offset before start is a test failure and gets
// nullptr. The window slides to the offset when nothing is held yet or when the request runs past
// the window's end. got is how many of the bytes exist, and the pointer always points into held.
// With a window of 64 and start 0, a request for 10 bytes at 60 needs bytes up to 70, past 64, so
// held is refilled with bytes 60 to 123.
const std::uint8_t* memory_bytes_from(void* context, std::uint64_t offset, std::size_t count, std::size_t& got)
{
    auto& stream = *static_cast<MemoryStream*>(context);
    // One request larger than the window could not be served by any single position of it.
    EXPECT_LE(count, stream.window);
    if (offset < stream.start) {
        ADD_FAILURE() << "asked to go back to " << offset << " from " << stream.start;
        return nullptr;
    }
    // An empty held means the first request; the second test slides the window forward only when
    // the request would not fit.
    if (stream.held.empty() || offset + count > stream.start + stream.window) {
        stream.start = offset;
        // An offset past the file's end is clamped, so the copy below reads nothing and the window
        // is all zeros.
        const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(offset), stream.size);
        // Zero-filled first, so near the file's end the bytes past it read as zero and the
        // returned pointer still has count bytes behind it.
        stream.held.assign(stream.window, 0);
        std::copy(stream.data + from, stream.data + std::min(stream.size, from + stream.window), stream.held.begin());
    }
    // With a 100-byte file, a request for 10 bytes at 95 gets 5, and a request at 100 or beyond
    // gets 0, which is how the end becomes known only when it is reached.
    got = offset >= stream.size ? 0 : std::min<std::size_t>(count, stream.size - static_cast<std::size_t>(offset));
    return stream.held.data() + (offset - stream.start);
}

// The default window of 1 MiB holds every file in these tables whole, so only the size-unknown
// path is tested unless a smaller window is asked for.
std::vector<std::string> check_streamed(const Bytes& file, std::uint64_t cap, std::size_t window = 1 << 20)
{
    Validator validator{};
    check_begin(validator, CheckSettings{cap});
    // start 0 and an empty held, so the first request fills the window from that request's offset.
    MemoryStream stream = {reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), window, 0, {}};
    EXPECT_TRUE(check_stream(validator, StreamedSource{memory_bytes_from, &stream, stream.window}, 1 << 20));
    return found(validator.problems);
}

// Four feedings of one file: whole, streamed through a window, a byte at a time, and in pieces of
// 1, 2 and 3 bytes. Each must give the whole feeding's names in the same order. The whole
// feeding's result is returned, so callers get its verdicts and list.
Checked check_every_way(const Bytes& file, std::uint64_t cap = kDefaultCap)
{
    // file.size() + 1 is never 0, so even the empty file gets a piece of 1 byte.
    const Checked whole = check_bytes(file, file.size() + 1, cap);
    EXPECT_EQ(check_streamed(file, cap), whole.problems) << "streamed, its size unknown until its end";
    EXPECT_EQ(check_bytes(file, 1, cap).problems, whole.problems) << "fed a byte at a time";
    Validator validator{};
    check_begin(validator, CheckSettings{cap});
    // The counter read and advanced by uneven; it must start at 0.
    std::size_t n = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    // Given uneven and &n, the steps take the sizes uneven returns instead of a fixed piece.
    EXPECT_TRUE(check_datastream(validator, block_source(data, file.size()), 1 << 20, uneven, &n));
    EXPECT_EQ(found(validator.problems), whole.problems) << "fed in uneven pieces";
    return whole;
}

#if defined(PNGCHUNK_HAVE_LIBPNG)
// libpng reads the whole file, every CRC checked; false on any error.
void raise_png_error(png_structp png, png_const_charp)
{
    // Leaves through png_longjmp to the setjmp in libpng_reads, because a libpng error handler
    // must not return; every libpng error thus leaves ok false.
    png_longjmp(png, 1);
}
// Warnings are dropped, so only errors decide whether libpng reads a file.
void ignore_png_warning(png_structp, png_const_charp) {}

// The bytes being read and how many of them libpng has taken so far.
struct Memory {
    const Bytes* bytes;
    std::size_t at;
};

// libpng's read callback: it copies the next count bytes and advances at. A request past the end
// raises a libpng error, which leads to the longjmp. at never passes the size, because it only
// advances after the check.
void read_memory(png_structp png, png_bytep out, png_size_t count)
{
    auto* m = static_cast<Memory*>(png_get_io_ptr(png));
    if (count > m->bytes->size() - m->at)
        png_error(png, "read past the end");
    std::copy(m->bytes->begin() + static_cast<long>(m->at), m->bytes->begin() + static_cast<long>(m->at + count), out);
    m->at += count;
}

// True only when libpng gets through the whole file, image data included, without an error.
bool libpng_reads(const Bytes& file)
{
    Memory memory = {&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, raise_png_error, ignore_png_warning);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // setjmp returns 0 on the way in; after a longjmp it returns nonzero, the reading is skipped,
    // and ok stays false.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &memory, read_memory);
        // Both critical and ancillary chunks are set to quit on a bad CRC, so a wrong CRC in any
        // chunk counts as a refusal.
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        // PNG_TRANSFORM_IDENTITY reads every row as stored, so the inflating and the row lengths
        // are exercised, not just the chunk framing.
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        ok = true;
    }
    // Reached on both paths, after success and after a longjmp, so the read structures are always
    // freed.
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}
#else
// No libpng for the Windows build: its valid cases are read back on the host.
bool libpng_reads(const Bytes&)
{
    // Always true here, so valid cases pass this check without any reading.
    return true;
}
#endif

// One row of a table: a file, the problem names it must give in order, and the cap to check it
// with.
struct Case {
    const char* name;
    Bytes file;
    std::vector<std::string> problems;  // in the order found; empty: valid
    // Only cases about the cap need another value.
    std::uint64_t cap = kDefaultCap;
};

// Each case also goes through the other paths of the rules: the judge of
// new chunks, insert putting each chunk back, text decoding each text chunk
// must all say what the validator says.
void run_table(const std::vector<Case>& cases)
{
    // Every check runs per case, so one failing case does not hide the others.
    for (const Case& c : cases) {
        // Names the case in every failure reported within this iteration.
        SCOPED_TRACE(c.name);
        const Checked run = check_every_way(c.file, c.cap);
        EXPECT_EQ(run.problems, c.problems);
        // Where whole streams may be inflated at once (inflate.h), the same
        // findings, to the last value, as with every stream fed in pieces.
        set_inflate_whole_enabled(false);
        // With whole-stream inflating off, the file is fed again whole, and its full list, values
        // and counts included, must read the same as the first run's.
        const Checked streamed = check_bytes(c.file, c.file.size() + 1, c.cap);
        // Switched back on at once, because the switch is process-wide and later cases and tests
        // expect it on.
        set_inflate_whole_enabled(true);
        // Compares problem_list_text instead of names, so a difference in a value or a count fails
        // too, not only a difference in codes.
        EXPECT_EQ(problem_list_text(run.list), problem_list_text(streamed.list));
        // libpng is asked only about cases with no expected problems; it is the independent reader
        // behind "valid".
        if (c.problems.empty()) {
            EXPECT_TRUE(libpng_reads(c.file)) << "a valid case libpng refuses";
        }
        // rule_disagreements gives the disagreements as strings; any of them fails the case.
        EXPECT_EQ(rule_disagreements(c.file, c.cap), std::vector<std::string>{});
    }
}

// --- Fixtures --------------------------------------------------------------

const ImageFormat kRgb = {};
// Fields are width, height, bit depth, colour type and interlace method, as the cases below use
// them: colour type 0 is greyscale, 2 RGB, 3 indexed and 6 RGB with alpha, as in the PNG standard.
const ImageFormat kGrey = {1, 1, 8, 0, 0};
const ImageFormat kRgba = {1, 1, 8, 6, 0};
const ImageFormat kIndexed2 = {4, 2, 2, 3, 0};  // 2-bit indexed, 4 x 2

// An IHDR chunk takes 25 bytes in the file: 13 data bytes inside 12 of length, type and CRC. That
// is why the offsets below count 8 + 25 to reach the end of the first chunk after IHDR's.
const Bytes kIhdr = chunk("IHDR", ihdr_of(kRgb));
// Blank scanlines of the kRgb image, compressed, so kValid has image data of the right size.
const Bytes kIdat = chunk("IDAT", zlib_stream(blank_scanlines(kRgb)));
const Bytes kIend = chunk("IEND", "");
const Bytes kValid = png_of({kIhdr, kIdat, kIend});

// Only the IHDR changes. The IDAT still holds kRgb's image data, so each header case shows just
// the one problem in IHDR's field.
Bytes with_ihdr(const ImageFormat& format, std::uint8_t compression = 0, std::uint8_t filter = 0)
{
    return png_of({chunk("IHDR", ihdr_of(format, compression, filter)), kIdat, kIend});
}

// Chunks counted from IHDR at 0: a single chunk before the IDAT is chunk 1 and a single chunk
// after it is chunk 2, as the tables' "@1" and "@2" show.
Bytes rgb_with(const std::vector<Bytes>& before_idat, const std::vector<Bytes>& after_idat = {})
{
    std::vector<Bytes> chunks = {kIhdr};
    chunks.insert(chunks.end(), before_idat.begin(), before_idat.end());
    chunks.push_back(kIdat);
    chunks.insert(chunks.end(), after_idat.begin(), after_idat.end());
    chunks.push_back(kIend);
    return png_of(chunks);
}

// The IDAT's payload is given as it is, so the cases can pass a broken zlib stream or one with the
// wrong amount of data.
Bytes image_of(const ImageFormat& format, const std::vector<Bytes>& before_idat, const Bytes& idat_data)
{
    std::vector<Bytes> chunks = {chunk("IHDR", ihdr_of(format))};
    chunks.insert(chunks.end(), before_idat.begin(), before_idat.end());
    chunks.push_back(chunk("IDAT", idat_data));
    chunks.push_back(kIend);
    return png_of(chunks);
}

// Each entry is 3 bytes built from i, so palette(2) has 6 data bytes and palette(3) has 9; the
// tests depend on the count and not on the colours.
Bytes palette(int entries)
{
    Bytes data;
    for (int i = 0; i < entries; ++i)
        data += Bytes{static_cast<char>(i * 40), static_cast<char>(i), static_cast<char>(255 - i)};
    return chunk("PLTE", data);
}

// Each value becomes one byte: the tIME cases' {7, 178} are the two big-endian bytes of 7 * 256 +
// 178 = 1970.
Bytes bytes_of(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// chunk_end is the offset just past a chunk, so the byte changed is the last of that chunk's CRC;
// the data stay as they were and only the CRC stops matching. In the framing test, 8 + 25 +
// kIdat.size() is the end of the IDAT, chunk 1.
Bytes with_crc_broken(Bytes file, std::size_t chunk_end)
{
    file[chunk_end - 1] = static_cast<char>(file[chunk_end - 1] ^ 0x55);
    return file;
}

// A zlib stream whose header bytes are replaced (check bits fixed up unless asked not to).
Bytes with_header(Bytes stream, std::uint8_t cmf, std::uint8_t flg, bool fix_check = true)
{
    if (fix_check) {
        flg = static_cast<std::uint8_t>(flg & 0xE0);
        // The outer % 31 makes a remainder of 0 add 0 instead of 31.
        flg = static_cast<std::uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
    }
    // Only the two header bytes change; the deflate data and the Adler-32 trailer stay as they
    // were.
    stream[0] = static_cast<char>(cmf);
    stream[1] = static_cast<char>(flg);
    return stream;
}

TEST(Check, SignatureAndFraming)
{
    const Bytes sig = kSignature;
    const Bytes body = kValid.substr(8);
    // A length field of 2^31, one past the largest allowed, with a type and nothing after it, so
    // the check must stop at the length instead of waiting for data that never comes.
    const Bytes long_chunk = be32(0x80000000u) + "IDAT";
    // Problems about the file as a whole, such as iend_missing or data_after_iend, carry no chunk
    // index; the others name the chunk, counted from 0 after the signature.
    run_table({
        {"a valid file", kValid, {}},
        {"a wrong signature", "\x89PNH\r\n\x1a\n" + body, {"signature_invalid"}},
        {"CR LF made LF", Bytes("\x89PNG\n\x1a\n", 7) + body, {"signature_crlf_to_lf"}},
        {"LF made CR LF", Bytes("\x89PNG\r\r\n\x1a\r\n", 10) + body, {"signature_lf_to_crlf"}},
        {"the high bit cleared", "\x09PNG\r\n\x1a\n" + body, {"signature_high_bit_cleared"}},
        {"five bytes of the signature", sig.substr(0, 5), {"signature_truncated"}},
        {"an empty file", "", {"signature_truncated"}},
        {"the signature only", sig, {"ihdr_not_first", "idat_missing", "iend_missing"}},
        {"a wrong CRC", with_crc_broken(kValid, 8 + 25 + kIdat.size()), {"crc_mismatch@1"}},
        {"a type with a digit", rgb_with({chunk("ru5t", "x")}), {"chunk_type_invalid@1"}},
        {"an unknown critical chunk", rgb_with({chunk("RUST", "x")}), {"unknown_critical_chunk@1"}},
        {"a private chunk is a warning", rgb_with({chunk("ruSt", "x")}), {"private_chunk@1"}},
        {"an unregistered public chunk", rgb_with({chunk("rUSt", "x")}), {"unregistered_chunk@1"}},
        {"the reserved bit", rgb_with({chunk("rust", "x")}), {"private_chunk@1", "reserved_bit_set@1"}},
        {"a registered extension is known", rgb_with({chunk("oFFs", be32(1) + be32(2) + bytes_of({0}))}), {}},
        {"a length over 2^31 - 1 where the walk stops", png_of({kIhdr, kIdat}) + long_chunk,
         {"chunk_length_invalid@2"}},
        {"a chunk running past the end", png_of({kIhdr, kIdat}) + chunk_with_length(100, "IEND", ""),
         {"chunk_truncated@2"}},
        {"the file ends inside a chunk header", png_of({kIhdr, kIdat}) + Bytes(3, '\0'), {"file_truncated"}},
        {"no IEND", png_of({kIhdr, kIdat}), {"iend_missing"}},
        {"IEND with data", png_of({kIhdr, kIdat, chunk("IEND", "x")}), {"length_invalid@2"}},
        {"bytes after IEND", kValid + "junk", {"data_after_iend"}},
        {"chunks after IEND", kValid + chunk("tEXt", Bytes("a\0b", 3)), {"data_after_iend"}},
    });
    // Trailing junk is only a warning: the file stays valid, and only the strict verdict fails.
    const Checked after = check_bytes(kValid + "junk", 1000);
    EXPECT_TRUE(after.valid);
    EXPECT_FALSE(after.valid_strict) << "--strict counts warnings";
}

// A stream whose chunks are larger than the window it is read through: each
// is taken as it arrives, with the verdicts of the file; cut short inside
// such a chunk, the check ends there, with that chunk cut short.
TEST(Check, AStreamOfChunksLargerThanItsWindow)
{
    // Smaller than the two large chunks, so neither can ever be held whole in the window.
    constexpr std::size_t kWindow = 64;
    // 302 data bytes, 314 in the file: over four times the window.
    const Bytes text = chunk("tEXt", "k" + Bytes(1, '\0') + Bytes(300, 'v'));
    const Bytes big = rgb_with({text, chunk("ruSt", Bytes(500, 'x'))}) + "junk";
    // The streamed findings, through 64 bytes at a time, must equal those of one whole feeding.
    EXPECT_EQ(check_streamed(big, kDefaultCap, kWindow), check_bytes(big, 1 << 20).problems);
    // 33 bytes are the signature and the IHDR, so the cut falls 100 bytes into the text chunk,
    // whose header promises 302 data bytes: the chunk is cut short, not the file, which the
    // framing test shows for a cut inside a chunk header.
    const Bytes cut = rgb_with({text}).substr(0, 33 + 100);  // inside the text chunk
    EXPECT_EQ(check_streamed(cut, kDefaultCap, kWindow), std::vector<std::string>{"chunk_truncated@1"});
    EXPECT_EQ(check_bytes(cut, 1 << 20).problems, std::vector<std::string>{"chunk_truncated@1"});
}

TEST(Check, HeaderAndPalette)
{
    const ImageFormat zero_width = {0, 1, 8, 2, 0};
    // A height of 2^31, one past the largest the header allows.
    const ImageFormat too_high = {1, 0x80000000u, 8, 2, 0};
    // Bit depth 3 is allowed for no colour type.
    const ImageFormat odd_depth = {1, 1, 3, 2, 0};
    // Colour type 5 is not defined.
    const ImageFormat odd_colour = {1, 1, 8, 5, 0};
    const ImageFormat odd_interlace = {1, 1, 8, 2, 2};
    // 1-bit indexed: at most 2^1 = 2 palette entries, which is why palette(3) is too large for it.
    const ImageFormat indexed1 = {1, 1, 1, 3, 0};
    // Image data of the right size for the 1 x 1 indexed image, so that no case also gets an
    // image-data problem.
    const Bytes idat1 = chunk("IDAT", zlib_stream(blank_scanlines(indexed1)));
    const Bytes grey_idat = chunk("IDAT", zlib_stream(blank_scanlines(kGrey)));
    // A palette's length must be a non-zero multiple of 3: 4 bytes and 0 bytes both fail. A
    // palette in an RGB image is only a suggestion and is allowed, but not after the IDAT.
    run_table({
        {"IHDR not first", png_of({chunk("tEXt", Bytes("a\0b", 3)), kIhdr, kIdat, kIend}), {"ihdr_not_first@0"}},
        {"IHDR twice", png_of({kIhdr, kIhdr, kIdat, kIend}), {"chunk_repeated@1"}},
        {"IHDR of 12 bytes", png_of({chunk("IHDR", ihdr_of(kRgb).substr(0, 12)), kIdat, kIend}),
         {"length_invalid@0"}},
        {"width 0", with_ihdr(zero_width), {"width_invalid@0"}},
        {"height 2^31", with_ihdr(too_high), {"height_invalid@0"}},
        {"bit depth 3", with_ihdr(odd_depth), {"bit_depth_invalid@0"}},
        {"colour type 5", with_ihdr(odd_colour), {"colour_type_invalid@0"}},
        {"compression method 1", with_ihdr(kRgb, 1), {"compression_method_invalid@0"}},
        {"filter method 1", with_ihdr(kRgb, 0, 1), {"filter_method_invalid@0"}},
        {"interlace method 2", with_ihdr(odd_interlace), {"interlace_method_invalid@0"}},
        {"an indexed image with its palette", png_of({chunk("IHDR", ihdr_of(indexed1)), palette(2), idat1, kIend}),
         {}},
        {"an indexed image without PLTE", png_of({chunk("IHDR", ihdr_of(indexed1)), idat1, kIend}),
         {"plte_missing@1"}},
        {"a palette too large for 1 bit", png_of({chunk("IHDR", ihdr_of(indexed1)), palette(3), idat1, kIend}),
         {"palette_too_large@1"}},
        {"PLTE of 4 bytes", png_of({chunk("IHDR", ihdr_of(indexed1)), chunk("PLTE", "abcd"), idat1, kIend}),
         {"palette_length_invalid@1"}},
        {"PLTE empty", png_of({chunk("IHDR", ihdr_of(indexed1)), chunk("PLTE", ""), idat1, kIend}),
         {"palette_length_invalid@1"}},
        {"PLTE twice", png_of({chunk("IHDR", ihdr_of(indexed1)), palette(2), palette(2), idat1, kIend}),
         {"chunk_repeated@2"}},
        {"a suggested palette in an RGB image", rgb_with({palette(2)}), {}},
        {"PLTE after IDAT", rgb_with({}, {palette(2)}), {"chunk_after_idat@2"}},
        {"PLTE in a greyscale image", png_of({chunk("IHDR", ihdr_of(kGrey)), palette(2), grey_idat, kIend}),
         {"plte_not_allowed@1"}},
        {"no IDAT", png_of({kIhdr, kIend}), {"idat_missing"}},
        {"IDAT chunks apart", png_of({kIhdr, kIdat, chunk("tEXt", Bytes("a\0b", 3)), chunk("IDAT", ""), kIend}),
         {"idat_not_consecutive@3"}},
    });
}

TEST(Check, OrderAndCounts)
{
    // 1 x 1 indexed at 8 bits: a palette of 2 entries covers its one blank pixel.
    const ImageFormat indexed = {1, 1, 8, 3, 0};
    const Bytes indexed_idat = chunk("IDAT", zlib_stream(blank_scanlines(indexed)));
    // gAMA stores the gamma times 100000; 45455 stands for about 1/2.2.
    const Bytes gama = chunk("gAMA", be32(45455));
    // gAMA must come before PLTE and before the IDAT, tRNS after PLTE, pHYs at most once. tEXt may
    // repeat on either side of the IDAT, and tIME may come after it.
    run_table({
        {"gAMA before PLTE", rgb_with({gama, palette(2)}), {}},
        {"gAMA after PLTE", rgb_with({palette(2), gama}), {"chunk_after_plte@2"}},
        {"gAMA after IDAT", rgb_with({}, {gama}), {"chunk_after_idat@2"}},
        {"tRNS after PLTE",
         png_of({chunk("IHDR", ihdr_of(indexed)), palette(2), chunk("tRNS", "\x80"), indexed_idat, kIend}), {}},
        {"tRNS before PLTE",
         png_of({chunk("IHDR", ihdr_of(indexed)), chunk("tRNS", "\x80"), palette(2), indexed_idat, kIend}),
         {"chunk_before_plte@1"}},
        {"pHYs twice", rgb_with({chunk("pHYs", be32(1) + be32(1) + bytes_of({1})),
                                 chunk("pHYs", be32(1) + be32(1) + bytes_of({1}))}),
         {"chunk_repeated@2"}},
        {"tEXt repeats", rgb_with({chunk("tEXt", Bytes("a\0b", 3)), chunk("tEXt", Bytes("a\0b", 3))}, {chunk("tEXt", Bytes("c\0d", 3))}), {}},
        {"tIME after IDAT", rgb_with({}, {chunk("tIME", bytes_of({7, 178, 1, 1, 0, 0, 0}))}), {}},
        {"sRGB with iCCP is a warning",
         rgb_with({chunk("sRGB", bytes_of({0})), chunk("iCCP", Bytes("icc\0\0", 5) + zlib_stream(be32(4)))}),
         {"srgb_with_iccp@2"}},
    });
}

TEST(Check, ContentsOfSmallChunks)
{
    const ImageFormat indexed = {1, 1, 8, 3, 0};
    const Bytes indexed_idat = chunk("IDAT", zlib_stream(blank_scanlines(indexed)));
    // IHDR, then the palette of 2 entries, so the chunks given are chunk 2 onward and their
    // problems read "@2".
    const auto indexed_with = [&](const std::vector<Bytes>& after_plte) {
        std::vector<Bytes> chunks = {chunk("IHDR", ihdr_of(indexed)), palette(2)};
        chunks.insert(chunks.end(), after_plte.begin(), after_plte.end());
        chunks.push_back(indexed_idat);
        chunks.push_back(kIend);
        return png_of(chunks);
    };
    // The chunk given is chunk 1 in the grey image, as its cases' "@1" show.
    const auto grey_with = [&](const Bytes& c) { return simple_png(kGrey, {c}); };
    // The year is the low two bytes of be32, big-endian: 2024 is 0x07 0xE8. Then one byte each for
    // month, day, hour, minute and second.
    const auto time = [](int year, int month, int day, int hour, int minute, int second) {
        return chunk("tIME", be32(static_cast<std::uint32_t>(year)).substr(2) +
                                 bytes_of({month, day, hour, minute, second}));
    };
    // A grey tRNS or bKGD holds 2 bytes and must fit the bit depth, so 256 fails at 8 bits. hIST
    // has 2 bytes per palette entry, 4 for palette(2). A bKGD index must be below the entry count,
    // so 1 passes and 2 fails with 2 entries. A second of 60, a leap second, passes, and 61 fails.
    run_table({
        {"cHRM of 31 bytes", rgb_with({chunk("cHRM", Bytes(31, '\0'))}), {"length_invalid@1"}},
        {"cHRM with a value over 2^31 - 1", rgb_with({chunk("cHRM", be32(0x80000000u) + Bytes(28, '\0'))}),
         {"value_too_large@1"}},
        {"gAMA 0 is a warning", rgb_with({chunk("gAMA", be32(0))}), {"gamma_zero@1"}},
        {"tRNS of a grey image", grey_with(chunk("tRNS", be32(0).substr(2))), {}},
        {"tRNS of 3 bytes in a grey image", grey_with(chunk("tRNS", "abc")), {"length_invalid@1"}},
        {"tRNS grey value past 8 bits", grey_with(chunk("tRNS", be32(256).substr(2))), {"sample_value_invalid@1"}},
        {"tRNS with an alpha channel", simple_png(kRgba, {chunk("tRNS", Bytes(6, '\0'))}),
         {"chunk_not_allowed_for_colour_type@1"}},
        {"tRNS longer than the palette", indexed_with({chunk("tRNS", "abc")}), {"length_invalid@2"}},
        {"hIST with the palette", indexed_with({chunk("hIST", Bytes(4, '\0'))}), {}},
        {"hIST of the wrong length", indexed_with({chunk("hIST", Bytes(2, '\0'))}), {"length_invalid@2"}},
        {"hIST without PLTE", rgb_with({chunk("hIST", Bytes(4, '\0'))}), {"chunk_needs_plte@1"}},
        {"bKGD within the palette", indexed_with({chunk("bKGD", "\x01")}), {}},
        {"bKGD past the palette", indexed_with({chunk("bKGD", "\x02")}), {"background_index_invalid@2"}},
        {"bKGD grey past 8 bits", grey_with(chunk("bKGD", be32(256).substr(2))), {"sample_value_invalid@1"}},
        {"sBIT 5 5 5", rgb_with({chunk("sBIT", "\x05\x05\x05")}), {}},
        {"sBIT 0", rgb_with({chunk("sBIT", bytes_of({5, 0, 5}))}), {"significant_bits_invalid@1"}},
        {"sBIT 9 in 8 bits", rgb_with({chunk("sBIT", bytes_of({5, 9, 5}))}), {"significant_bits_invalid@1"}},
        {"sBIT of 4 bytes in RGB", rgb_with({chunk("sBIT", bytes_of({5, 5, 5, 5}))}), {"length_invalid@1"}},
        // An indexed image's palette has 8 bits a sample, whatever its bit depth.
        {"sBIT 8 in an indexed image",
         png_of({chunk("IHDR", ihdr_of(indexed)), chunk("sBIT", bytes_of({8, 8, 8})), palette(2), indexed_idat, kIend}),
         {}},
        {"sBIT 9 in an indexed image",
         png_of({chunk("IHDR", ihdr_of(indexed)), chunk("sBIT", bytes_of({8, 9, 8})), palette(2), indexed_idat, kIend}),
         {"significant_bits_invalid@1"}},
        {"sRGB intent 3", rgb_with({chunk("sRGB", bytes_of({3}))}), {}},
        {"sRGB intent 4", rgb_with({chunk("sRGB", bytes_of({4}))}), {"rendering_intent_invalid@1"}},
        {"pHYs unit 2", rgb_with({chunk("pHYs", be32(1) + be32(1) + bytes_of({2}))}), {"pixel_unit_invalid@1"}},
        {"tIME in 1970, a leap second", rgb_with({time(1970, 1, 1, 23, 59, 60)}), {}},
        {"tIME month 13", rgb_with({time(2024, 13, 1, 0, 0, 0)}), {"time_invalid@1"}},
        {"tIME second 61", rgb_with({time(2024, 1, 1, 0, 0, 61)}), {"time_invalid@1"}},
        {"cICP for sRGB", rgb_with({chunk("cICP", bytes_of({1, 13, 0, 1}))}), {}},
        {"cICP with matrix coefficients 1", rgb_with({chunk("cICP", bytes_of({1, 13, 1, 1}))}),
         {"cicp_matrix_invalid@1"}},
        {"cICP with range flag 2", rgb_with({chunk("cICP", bytes_of({9, 16, 0, 2}))}), {"cicp_range_invalid@1"}},
        {"cICP of 5 bytes", rgb_with({chunk("cICP", bytes_of({1, 13, 0, 1, 0}))}), {"length_invalid@1"}},
        {"mDCV and cLLI", rgb_with({chunk("mDCV", Bytes(24, '\x01')), chunk("cLLI", Bytes(8, '\x01'))}), {}},
        {"mDCV of 23 bytes", rgb_with({chunk("mDCV", Bytes(23, '\x01'))}), {"length_invalid@1"}},
        {"eXIf big-endian", rgb_with({chunk("eXIf", Bytes("MM\0*\0\0\0\x08", 8))}), {}},
        {"eXIf little-endian", rgb_with({chunk("eXIf", Bytes("II*\0\x08\0\0\0", 8))}), {}},
        {"eXIf without a TIFF header", rgb_with({chunk("eXIf", "Exif")}), {"exif_signature_invalid@1"}},
        {"eXIf after IDAT", rgb_with({}, {chunk("eXIf", Bytes("MM\0*\0\0\0\x08", 8))}), {"chunk_after_idat@2"}},
        {"oFFs unit 2", rgb_with({chunk("oFFs", be32(1) + be32(1) + bytes_of({2}))}), {"offset_unit_invalid@1"}},
        {"sTER mode 2", rgb_with({chunk("sTER", bytes_of({2}))}), {"stereo_mode_invalid@1"}},
        {"sCAL", rgb_with({chunk("sCAL", Bytes("\x01" "0.5\0" "1e-3", 9))}), {}},
        {"sCAL unit 3", rgb_with({chunk("sCAL", Bytes("\x03" "0.5\0" "1", 6))}), {"scale_invalid@1"}},
        {"sCAL with one number", rgb_with({chunk("sCAL", Bytes("\x01" "0.5", 4))}), {"scale_invalid@1"}},
        // Widths and heights are positive: libpng refuses these.
        {"sCAL width -1.0", rgb_with({chunk("sCAL", Bytes("\x01" "-1.0\0" "1", 7))}), {"scale_invalid@1"}},
        {"sCAL width 0", rgb_with({chunk("sCAL", Bytes("\x01" "0\0" "1", 4))}), {"scale_invalid@1"}},
        {"sCAL height 0.00e5", rgb_with({chunk("sCAL", Bytes("\x01" "1\0" "0.00e5", 8))}), {"scale_invalid@1"}},
        {"sCAL +2.5 by 1E-3", rgb_with({chunk("sCAL", Bytes("\x02" "+2.5\0" "1E-3", 10))}), {}},
        {"sPLT", rgb_with({chunk("sPLT", Bytes("pal\0\x08", 5) + Bytes(12, '\x01'))}), {}},
        {"sPLT depth 7", rgb_with({chunk("sPLT", Bytes("pal\0\x07", 5) + Bytes(12, '\x01'))}),
         {"suggested_palette_depth_invalid@1"}},
        {"sPLT entries of 7 bytes", rgb_with({chunk("sPLT", Bytes("pal\0\x08", 5) + Bytes(7, '\x01'))}),
         {"suggested_palette_length_invalid@1"}},
        {"two sPLT with the same name",
         rgb_with({chunk("sPLT", Bytes("pal\0\x08", 5) + Bytes(6, '\x01')),
                   chunk("sPLT", Bytes("pal\0\x10", 5) + Bytes(10, '\x01'))}),
         {"suggested_palette_name_repeated@2"}},
        {"two sPLT, names differing in case", rgb_with({chunk("sPLT", Bytes("pal\0\x08", 5)),
                                                       chunk("sPLT", Bytes("Pal\0\x08", 5))}),
         {}},
        {"pCAL", rgb_with({chunk("pCAL", Bytes("cal\0", 4) + be32(0) + be32(255) + Bytes("\0\x02m\0" "1\0" "2", 7))}),
         {}},
        // The unit name is not held whole: its end comes past the first KiB.
        {"pCAL with a unit name of 2000 bytes",
         rgb_with({chunk("pCAL", Bytes("cal\0", 4) + be32(0) + be32(255) + Bytes("\0\x02", 2) + Bytes(2000, 'm') +
                                     Bytes("\0" "1\0" "2", 4))}),
         {}},
        {"pCAL whose unit name never ends",
         rgb_with({chunk("pCAL", Bytes("cal\0", 4) + be32(0) + be32(255) + Bytes("\0\x02", 2) + Bytes(2000, 'm'))}),
         {"calibration_invalid@1"}},
        {"pCAL equation type 4",
         rgb_with({chunk("pCAL", Bytes("cal\0", 4) + be32(0) + be32(255) + Bytes("\x04\x02m\0" "1\0" "2", 7))}),
         {"calibration_invalid@1"}},
    });
}

TEST(Check, TextChunks)
{
    // One byte over the 79-byte limit that the cases below check from both sides.
    const Bytes long_keyword(80, 'k');
    const Bytes zipped = zlib_stream("some text");
    Bytes bad_adler = zipped;
    // The last byte of a zlib stream is the last byte of its Adler-32, so flipping its low bit
    // breaks only the checksum.
    bad_adler.back() = static_cast<char>(bad_adler.back() ^ 1);
    // Lays out an iTXt: keyword "Title" and its zero byte, the compression flag and method (2
    // bytes), the language tag and its zero byte, the translated keyword and its zero byte, then
    // the text.
    const auto itxt = [](const Bytes& flag_method, const Bytes& language, const Bytes& translated, const Bytes& text) {
        return chunk("iTXt", Bytes("Title\0", 6) + flag_method + language + Bytes(1, '\0') + translated +
                                 Bytes(1, '\0') + text);
    };
    // An ICC profile starts with its own size as 4 big-endian bytes: 4 + 128 = 132. The mismatch
    // case cuts it to 100 bytes while the header still says 132.
    const Bytes profile = be32(132) + Bytes(128, 'p');
    // The order of a text chunk's fields decides the case. A zTXt needs its method byte after the
    // keyword's zero byte. An iTXt's compressed text must both inflate and be UTF-8.
    run_table({
        {"tEXt", rgb_with({chunk("tEXt", Bytes("Title\0Hello", 11))}), {}},
        {"tEXt with an empty keyword", rgb_with({chunk("tEXt", Bytes("\0Hello", 6))}), {"keyword_length_invalid@1"}},
        {"tEXt with a keyword of 79 bytes", rgb_with({chunk("tEXt", Bytes(79, 'k') + Bytes("\0x", 2))}), {}},
        {"tEXt with a keyword of 80 bytes", rgb_with({chunk("tEXt", long_keyword + Bytes("\0x", 2))}),
         {"keyword_length_invalid@1"}},
        {"a keyword with a control byte", rgb_with({chunk("tEXt", Bytes("Ti\x01tle\0x", 8))}),
         {"keyword_character_invalid@1"}},
        {"a keyword with Latin-1", rgb_with({chunk("tEXt", Bytes("Caf\xe9\0x", 6))}), {}},
        {"a keyword with a leading space", rgb_with({chunk("tEXt", Bytes(" Title\0x", 8))}),
         {"keyword_spaces_invalid@1"}},
        {"a keyword with two spaces", rgb_with({chunk("tEXt", Bytes("a  b\0x", 6))}), {"keyword_spaces_invalid@1"}},
        {"tEXt without a zero byte", rgb_with({chunk("tEXt", "Title")}), {"text_fields_incomplete@1"}},
        {"tEXt with a zero byte in its text", rgb_with({chunk("tEXt", Bytes("Title\0a\0b", 9))}),
         {"text_contains_nul@1"}},
        {"zTXt with a zero byte in its text", rgb_with({chunk("zTXt", Bytes("Title\0\0", 7) + zlib_stream(Bytes("a\0b", 3)))}),
         {"text_contains_nul@1"}},
        {"iTXt with a zero byte in its text", rgb_with({itxt(Bytes(2, '\0'), "en", "", Bytes("a\0b", 3))}),
         {"text_contains_nul@1"}},
        {"zTXt", rgb_with({chunk("zTXt", Bytes("Title\0\0", 7) + zipped)}), {}},
        {"zTXt method 1", rgb_with({chunk("zTXt", Bytes("Title\0\1", 7) + zipped)}), {"compression_method_invalid@1"}},
        {"zTXt without its method", rgb_with({chunk("zTXt", Bytes("Title\0", 6))}), {"text_fields_incomplete@1"}},
        {"zTXt cut short", rgb_with({chunk("zTXt", Bytes("Title\0\0", 7) + zipped.substr(0, zipped.size() - 2))}),
         {"compressed_data_truncated@1"}},
        {"zTXt with a wrong Adler-32", rgb_with({chunk("zTXt", Bytes("Title\0\0", 7) + bad_adler)}),
         {"compressed_data_checksum@1"}},
        {"zTXt that is not deflate", rgb_with({chunk("zTXt", Bytes("Title\0\0", 7) + "\x78\x9c\xff\xff\xff")}),
         {"compressed_data_invalid@1"}},
        {"zTXt with bytes after its stream", rgb_with({chunk("zTXt", Bytes("Title\0\0", 7) + zipped + "xy")}),
         {"compressed_data_trailing@1"}},
        {"zTXt with a preset dictionary",
         rgb_with({chunk("zTXt", Bytes("Title\0\0", 7) + with_header(zipped, 0x78, 0x20))}), {"zlib_dictionary@1"}},
        {"iTXt", rgb_with({itxt(Bytes(2, '\0'), "ja-JP", "\xe9\xa1\x8c", "\xe6\x97\xa5\xe6\x9c\xac")}), {}},
        {"iTXt compressed", rgb_with({itxt(Bytes("\1\0", 2), "en", "", zlib_stream("caf\xc3\xa9"))}), {}},
        {"iTXt flag 2", rgb_with({itxt(Bytes("\2\0", 2), "", "", "x")}), {"text_flag_invalid@1"}},
        {"iTXt method 1", rgb_with({itxt(Bytes("\1\1", 2), "", "", zlib_stream("x"))}),
         {"compression_method_invalid@1"}},
        {"iTXt language tag with a space", rgb_with({itxt(Bytes(2, '\0'), "en US", "", "x")}),
         {"language_tag_invalid@1"}},
        {"iTXt translated keyword not UTF-8", rgb_with({itxt(Bytes(2, '\0'), "", "\xe9", "x")}),
         {"translated_keyword_invalid@1"}},
        {"iTXt text not UTF-8", rgb_with({itxt(Bytes(2, '\0'), "", "", "caf\xe9")}), {"text_not_utf8@1"}},
        {"iTXt text ending inside a character", rgb_with({itxt(Bytes(2, '\0'), "", "", "\xe6\x97")}),
         {"text_not_utf8@1"}},
        {"iTXt compressed text not UTF-8", rgb_with({itxt(Bytes("\1\0", 2), "", "", zlib_stream("caf\xe9"))}),
         {"text_not_utf8@1"}},
        {"iTXt without its translated keyword", rgb_with({chunk("iTXt", Bytes("Title\0\0\0en", 10))}),
         {"text_fields_incomplete@1"}},
        {"iCCP", rgb_with({chunk("iCCP", Bytes("icc\0\0", 5) + zlib_stream(profile))}), {}},
        {"iCCP cut short", rgb_with({chunk("iCCP", Bytes("icc\0\0", 5) + zlib_stream(profile).substr(0, 12))}),
         {"compressed_data_truncated@1"}},
        {"iCCP profile shorter than its size", rgb_with({chunk("iCCP", Bytes("icc\0\0", 5) + zlib_stream(profile.substr(0, 100)))}),
         {"icc_profile_size_mismatch@1"}},
    });
}

// "Neither the keyword nor the text string may contain a null character":
// an error, as pngcheck has it.
TEST(Check, AZeroByteInATextMakesTheFileInvalid)
{
    // Only the severity is looked at: one problem, an error, and the file is not valid.
    const Checked run = check_bytes(rgb_with({chunk("tEXt", Bytes("Title\0a\0b", 9))}), 1000);
    EXPECT_FALSE(run.valid);
    // Asserted first, because shown[0] is read next.
    ASSERT_EQ(run.list.shown.size(), 1u);
    EXPECT_EQ(run.list.shown[0].severity, Severity::error);
}

// A chunk whose CRC is wrong was damaged: what else is wrong with it comes
// after the CRC problem, so that the first line names the cause.
TEST(Check, TheCrcProblemComesFirstInADamagedChunk)
{
    // A leading space in the keyword: keyword_spaces_invalid, even with the CRC broken.
    const Bytes text = chunk("tEXt", Bytes(" Title\0a", 8));
    const Bytes image = rgb_with({text});
    // Signature 8, IHDR 25, then the whole text chunk: the end of chunk 1.
    const std::size_t text_end = 8 + 25 + text.size();
    // In the second case, a 2 x 1 indexed image with 3 entries: raw bytes 01 02 01 are a Sub
    // filter and then indexes 2 and 2 + 1 = 3, past entries 0 to 2. 21 is palette(3) in the file,
    // 12 the IDAT's framing.
    run_table({
        {"a keyword problem after the CRC", with_crc_broken(image, text_end),
         {"crc_mismatch@1", "keyword_spaces_invalid@1"}},
        {"a broken palette index after the CRC of its IDAT",
         with_crc_broken(png_of({chunk("IHDR", ihdr_of({2, 1, 8, 3, 0})), palette(3),
                                 chunk("IDAT", zlib_stream(Bytes("\x01\x02\x01", 3))), kIend}),
                         8 + 25 + 21 + 12 + zlib_stream(Bytes("\x01\x02\x01", 3)).size()),
         {"crc_mismatch@2", "palette_index_invalid@2"}},
    });
    // A full list keeps the cause: the CRC problem takes a place among those shown.
    std::vector<Bytes> chunks = {kIhdr};
    // 99 empty private chunks, each a warning, at indexes 1 to 99, so the damaged chunk is chunk
    // 100.
    for (int i = 0; i < 99; ++i)
        chunks.push_back(chunk("ruSt", ""));
    // A leading space in the keyword and a zero byte in the text: two errors besides the CRC.
    const Bytes bad = chunk("tEXt", Bytes(" a\0\0", 4));
    chunks.push_back(bad);
    chunks.push_back(kIdat);
    chunks.push_back(kIend);
    // Each empty ruSt takes 12 bytes in the file, so this is the end of the damaged chunk.
    const std::size_t end = 8 + 25 + 99 * 12 + bad.size();
    // 99 warnings and the CRC problem fill the shown list; the keyword and zero-byte errors are
    // counted in errors but left out.
    const Checked full = check_bytes(with_crc_broken(png_of(chunks), end), 4096);
    ASSERT_EQ(full.list.shown.size(), kMostShown + 1);
    EXPECT_EQ(full.list.shown[99].code, ProblemCode::crc_mismatch);
    EXPECT_EQ(full.list.errors, 3u) << "the CRC, the keyword and the zero byte";
    EXPECT_EQ(full.list.errors_left_out, 2u);
    EXPECT_EQ(full.list.shown.back().code, ProblemCode::too_many_problems);
}

TEST(Check, CompressedTextOverTheCapFailsWithoutHoldingIt)
{
    // 1 MiB of one repeated byte.
    const Bytes zeros(1 << 20, 'a');
    // The zTXt is small in the file, yet it inflates to 1 MiB.
    const Bytes file = rgb_with({chunk("zTXt", Bytes("Title\0\0", 7) + zlib_stream(zeros, 9))});
    // The cap is inclusive: inflating to exactly the cap is no problem, while a cap one byte
    // smaller is exceeded.
    EXPECT_EQ(check_bytes(file, 4096, zeros.size()).problems, std::vector<std::string>{});
    EXPECT_EQ(check_bytes(file, 4096, zeros.size() - 1).problems,
              std::vector<std::string>{"compressed_data_too_large@1"});
}

// Pillow refuses a compressed text that inflates past 1 MiB and a file whose
// texts hold more than 64 MiB of characters; exactly those sizes still open.
TEST(Check, TextsCommonReadersRefuseAreWarned)
{
    const Bytes mebibyte(1 << 20, 'a');
    const Bytes one_more = mebibyte + "a";
    // Keyword "Title" and its zero byte, flag 1 for compressed, method 0, then an empty language
    // tag and an empty translated keyword, each ended by its zero byte: 10 bytes.
    const Bytes head_itxt("Title\0\1\0\0\0", 10);
    // Totals made of compressed chunks of 1 MiB each, which stay small in the file.
    const Bytes zipped_mebibyte = zlib_stream(mebibyte, 9);
    // 64 zTXt with keywords T0 to T63, each inflating to exactly 1 MiB: 64 MiB in all, with no
    // single text past the 1 MiB limit.
    std::vector<Bytes> total;  // 64 MiB of text in all
    for (int i = 0; i < 64; ++i)
        total.push_back(chunk("zTXt", "T" + std::to_string(i) + Bytes(2, '\0') + zipped_mebibyte));
    // One more character, in an uncompressed tEXt, takes the total one past 64 MiB.
    std::vector<Bytes> past_total = total;
    past_total.push_back(chunk("tEXt", Bytes("x\0a", 3)));
    // 3-byte characters: more than 64 MiB of bytes in all, far fewer characters.
    Bytes japanese;
    // (1 << 20) / 3 = 349525 characters of 3 bytes: 1048575 bytes, one under 1 MiB for each chunk.
    for (int i = 0; i < (1 << 20) / 3; ++i)
        japanese += "\xE3\x81\x82";
    const Bytes zipped_japanese = zlib_stream(japanese, 9);
    // 65 of them make 68157375 bytes, over 64 MiB = 67108864, yet only 22719125 characters, so a
    // count in bytes would warn where a count in characters does not.
    std::vector<Bytes> many_characters;
    for (int i = 0; i < 65; ++i)
        many_characters.push_back(chunk("iTXt", "T" + std::to_string(i) + Bytes("\0\1\0\0\0", 5) + zipped_japanese));
    struct ReaderCase {
        const char* name;
        std::vector<Bytes> chunks;
        std::vector<std::string> problems;
    };
    const ReaderCase kCases[] = {
        {"zTXt of 1 MiB", {chunk("zTXt", Bytes("Title\0\0", 7) + zlib_stream(mebibyte, 9))}, {}},
        {"zTXt of 1 MiB and a byte", {chunk("zTXt", Bytes("Title\0\0", 7) + zlib_stream(one_more, 9))},
         {"compressed_text_too_large_for_readers@1"}},
        {"compressed iTXt of 1 MiB and a byte", {chunk("iTXt", head_itxt + zlib_stream(one_more, 1))},
         {"compressed_text_too_large_for_readers@1"}},
        {"tEXt of 1 MiB and a byte: uncompressed text has no such cap",
         {chunk("tEXt", "Title" + Bytes(1, '\0') + one_more)},
         {}},
        {"64 MiB of text in all", total, {}},
        {"64 MiB and a byte", past_total, {"texts_too_large_for_readers"}},
        {"iTXt counted in characters", many_characters, {}},
    };
    for (const ReaderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Fed whole; the pieces are tested after the loop, on one case.
        const Checked checked = check_bytes(rgb_with(c.chunks), 1 << 20);
        EXPECT_EQ(checked.problems, c.problems);
        // These are warnings about what readers accept, so the file stays valid.
        EXPECT_TRUE(checked.valid) << "a warning: the file is valid PNG";
        // The strict verdict fails exactly where a warning is expected.
        EXPECT_EQ(checked.valid_strict, c.problems.empty());
    }
    // Whatever the pieces the stream comes in.
    EXPECT_EQ(check_every_way(rgb_with({chunk("iTXt", head_itxt + zlib_stream(one_more, 9))})).problems,
              std::vector<std::string>{"compressed_text_too_large_for_readers@1"});
}

TEST(Check, ImageData)
{
    const Bytes raw = blank_scanlines(kRgb);
    const Bytes stream = zlib_stream(raw);
    // Flipping the low bit of the last byte breaks only the Adler-32.
    Bytes bad_adler = stream;
    bad_adler.back() = static_cast<char>(bad_adler.back() ^ 1);
    // 9 x 9 is large enough that each of the seven Adam7 passes has pixels.
    const ImageFormat wide = {9, 9, 8, 2, 1};  // interlaced: all seven passes
    // Pixel bytes derived from the pass, row and position, so the rows are not all alike.
    const Bytes interlaced = scanlines(wide, [](int pass, std::uint32_t row, std::uint32_t i) {
        return static_cast<std::uint8_t>(pass * 31 + row * 7 + i);
    });
    Bytes bad_filter = interlaced;
    // Pass 7's last row is 9 pixels of 3 bytes, 27 bytes, and its filter byte sits just before
    // them, 28 from the end. 7 is no filter type: only 0 to 4 exist.
    bad_filter[interlaced.size() - 28] = 7;  // the filter byte of pass 7's last row (9 x 3 bytes)
    // The same stream split over IDAT chunks of one byte each.
    std::vector<Bytes> split = {kIhdr};
    for (char c : stream)
        split.push_back(chunk("IDAT", Bytes(1, c)));
    split.push_back(kIend);
    // CMF's low nibble is the method, 8 for deflate: 0x77 is method 7. Its high nibble gives a
    // window of 2^(nibble + 8): 0x88 gives 64 KiB, over the 32 KiB limit, while 0x28 gives 1 KiB,
    // which is fine. FLG 0xbc has the 0x20 preset-dictionary bit set. FLG 0x9d, unfixed, breaks
    // the 31 check.
    run_table({
        {"image data in one-byte IDAT chunks", png_of(split), {}},
        {"zlib header method 7", image_of(kRgb, {}, with_header(stream, 0x77, 0x9c)), {"zlib_method_invalid@1"}},
        {"zlib header window of 64 KiB", image_of(kRgb, {}, with_header(stream, 0x88, 0x9c)),
         {"zlib_window_invalid@1"}},
        {"zlib header check bits", image_of(kRgb, {}, with_header(stream, 0x78, 0x9d, false)),
         {"zlib_header_check_invalid@1"}},
        {"zlib header with a preset dictionary", image_of(kRgb, {}, with_header(stream, 0x78, 0xbc)),
         {"zlib_dictionary@1"}},
        {"a smaller window is fine", image_of(kRgb, {}, with_header(stream, 0x28, 0x9c)), {}},
        {"not deflate", image_of(kRgb, {}, Bytes("\x78\x9c\xff\xff\xff\xff", 6)), {"image_data_invalid@1"}},
        {"a wrong Adler-32", image_of(kRgb, {}, bad_adler), {"image_data_checksum@1"}},
        {"the stream cut short", image_of(kRgb, {}, stream.substr(0, stream.size() - 3)),
         {"image_data_truncated@1"}},
        {"one byte too many", image_of(kRgb, {}, zlib_stream(raw + "x")), {"image_data_too_large@1"}},
        {"one byte too few", image_of(kRgb, {}, zlib_stream(raw.substr(1))), {"image_data_too_short@1"}},
        {"bytes after the stream", image_of(kRgb, {}, stream + "xyz"), {"image_data_trailing@1"}},
        {"an empty IDAT after the stream", png_of({kIhdr, kIdat, chunk("IDAT", ""), kIend}), {}},
        {"filter type 5", image_of(kRgb, {}, zlib_stream(Bytes("\x05\0\0\0", 4))), {"filter_type_invalid@1"}},
        {"interlaced, every filter type",
         image_of(wide, {}, zlib_stream(scanlines(wide, [](int, std::uint32_t, std::uint32_t i) {
                      // Every pixel byte is its position in the row, the same in each pass.
                      return static_cast<std::uint8_t>(i);
                  }, 4))),
         {}},
        {"interlaced, a wrong filter type in the last pass", image_of(wide, {}, zlib_stream(bad_filter)),
         {"filter_type_invalid@1"}},
    });
    // Where: the row and pass in the problem's values.
    const Checked run = check_bytes(image_of(wide, {}, zlib_stream(bad_filter)), 100);
    ASSERT_EQ(run.list.shown.size(), 1u);
    // The first value is the bad filter type written at that byte.
    EXPECT_EQ(run.list.shown[0].values[0], 7u);
    EXPECT_EQ(run.list.shown[0].values[1], 3u) << "row";
    EXPECT_EQ(run.list.shown[0].values[2], 7u) << "pass";
}

TEST(Check, PaletteIndexes)
{
    // 2 bits per pixel, 4 x 2 pixels: one byte per row.
    const auto rows = [](std::uint8_t first, std::uint8_t second, std::uint8_t filter) {
        // Filter byte, first row's byte, filter byte, second row's byte.
        return Bytes{static_cast<char>(filter), static_cast<char>(first), static_cast<char>(filter),
                     static_cast<char>(second)};
    };
    // The data are compressed here and put in one IDAT after the palette, so a bad index reads
    // "@2".
    const auto indexed = [&](int entries, const Bytes& raw) {
        return png_of({chunk("IHDR", ihdr_of(kIndexed2)), palette(entries), chunk("IDAT", zlib_stream(raw)), kIend});
    };
    // Indexes 0,1,2,0 in both rows; the second row Up-filtered: all zero bytes.
    const std::uint8_t row = 0x18;
    // 8 x 8 indexed at 8 bits, interlaced.
    const ImageFormat interlaced = {8, 8, 8, 3, 1};
    // Every pixel is index 1 except one, index 9, which with 9 entries (0 to 8) is one past the
    // palette. The generator counts passes from 0, so its pass 6 is pass 7 in the problem's values
    // below, and row 3 is the last of pass 7's four rows.
    const Bytes interlaced_raw = scanlines(interlaced, [](int pass, std::uint32_t r, std::uint32_t i) {
        return static_cast<std::uint8_t>(pass == 6 && r == 3 && i == 5 ? 9 : 1);
    });
    run_table({
        {"indexes within three entries", indexed(3, rows(row, row, 0)), {}},
        {"an index past two entries", indexed(2, rows(row, row, 0)), {"palette_index_invalid@2"}},
        {"Up filter: the second row's index comes from the first", indexed(3, rows(row, 0, 2) ), {}},
        {"Sub filter makes an index past the palette",
         png_of({chunk("IHDR", ihdr_of({2, 1, 8, 3, 0})), palette(3), chunk("IDAT", zlib_stream(Bytes("\x01\x02\x01", 3))),
                 kIend}),
         {"palette_index_invalid@2"}},
        {"a full palette needs no check", indexed(4, rows(0xFF, 0xFF, 0)), {}},
        {"interlaced: a bad index in pass 7",
         png_of({chunk("IHDR", ihdr_of(interlaced)), palette(9), chunk("IDAT", zlib_stream(interlaced_raw)), kIend}),
         {"palette_index_invalid@2"}},
    });
    // Fed in pieces of 7 bytes.
    const Checked run = check_bytes(png_of({chunk("IHDR", ihdr_of(interlaced)), palette(9),
                                        chunk("IDAT", zlib_stream(interlaced_raw)), kIend}),
                                7);
    ASSERT_EQ(run.list.shown.size(), 1u);
    // The problem's values are the index, the entry count, the row within the pass, and the pass.
    EXPECT_EQ((std::vector<std::uint64_t>{run.list.shown[0].values[0], run.list.shown[0].values[1],
                                          run.list.shown[0].values[2], run.list.shown[0].values[3]}),
              (std::vector<std::uint64_t>{9, 9, 3, 7}))
        << "index, entries, row, pass";
}

TEST(Check, Animation)
{
    const Bytes frame_data = zlib_stream(blank_scanlines(kRgb));
    // acTL announcing 2 frames.
    const Bytes actl2 = chunk("acTL", actl_data(2));
    // Sequence number 0, a 1 x 1 frame. Sequence numbers run across fcTL and fdAT together: fcTL
    // 0, fcTL 1, fdAT 2.
    const Bytes fctl0 = chunk("fcTL", fctl_data(0, 1, 1));
    const auto apng = [&](const std::vector<Bytes>& before, const std::vector<Bytes>& after) {
        std::vector<Bytes> chunks = {kIhdr};
        chunks.insert(chunks.end(), before.begin(), before.end());
        chunks.push_back(kIdat);
        chunks.insert(chunks.end(), after.begin(), after.end());
        chunks.push_back(kIend);
        return png_of(chunks);
    };
    // A 2 x 2 canvas for the cases about frame position and size. A 2 x 1 frame at x offset 1 ends
    // at 1 + 2 = 3, past the width of 2, while a 1 x 1 frame at (1, 1) fits.
    const Bytes two_by_two = chunk("IHDR", ihdr_of({2, 2, 8, 2, 0}));
    const Bytes idat22 = chunk("IDAT", zlib_stream(blank_scanlines({2, 2, 8, 2, 0})));
    // Chunks count from IHDR at 0, then acTL 1, fcTL 2, IDAT 3, fcTL 4, fdAT 5: a sequence number
    // of 3 in the fdAT is a skip at chunk 5, and a second fcTL numbered 0 is a repeat at chunk 4.
    run_table({
        {"two frames", apng({actl2, fctl0}, {chunk("fcTL", fctl_data(1, 1, 1)), fdat(2, frame_data)}), {}},
        {"the IDAT outside the animation", apng({chunk("acTL", actl_data(1))}, {chunk("fcTL", fctl_data(0, 1, 1)),
                                                                                fdat(1, frame_data)}),
         {}},
        {"acTL says 3 frames", apng({chunk("acTL", actl_data(3)), fctl0}, {chunk("fcTL", fctl_data(1, 1, 1)),
                                                                           fdat(2, frame_data)}),
         {"frame_count_mismatch@1"}},
        {"acTL says 0 frames", apng({chunk("acTL", actl_data(0)), fctl0}, {}), {"frame_count_invalid@1"}},
        {"acTL after IDAT", apng({fctl0}, {chunk("acTL", actl_data(1))}),
         {"chunk_after_idat@3"}},
        {"a sequence number skipped", apng({actl2, fctl0}, {chunk("fcTL", fctl_data(1, 1, 1)), fdat(3, frame_data)}),
         {"sequence_number_invalid@5"}},
        {"a sequence number repeated", apng({actl2, fctl0}, {chunk("fcTL", fctl_data(0, 1, 1)), fdat(1, frame_data)}),
         {"sequence_number_invalid@4"}},
        {"a frame outside the canvas",
         png_of({two_by_two, actl2, chunk("fcTL", fctl_data(0, 2, 2)), idat22, chunk("fcTL", fctl_data(1, 2, 1, 1, 0)),
                 fdat(2, zlib_stream(blank_scanlines({2, 1, 8, 2, 0}))), kIend}),
         {"frame_outside_canvas@4"}},
        {"a smaller frame inside the canvas",
         png_of({two_by_two, actl2, chunk("fcTL", fctl_data(0, 2, 2)), idat22, chunk("fcTL", fctl_data(1, 1, 1, 1, 1)),
                 fdat(2, frame_data), kIend}),
         {}},
        {"the IDAT's frame smaller than the canvas",
         png_of({two_by_two, chunk("acTL", actl_data(1)), chunk("fcTL", fctl_data(0, 1, 1)), idat22, kIend}),
         {"first_frame_not_canvas@2"}},
        {"dispose operation 3", apng({chunk("acTL", actl_data(1)), chunk("fcTL", fctl_data(0, 1, 1, 0, 0, 3))}, {}),
         {"dispose_op_invalid@2"}},
        {"blend operation 2", apng({chunk("acTL", actl_data(1)), chunk("fcTL", fctl_data(0, 1, 1, 0, 0, 0, 2))}, {}),
         {"blend_op_invalid@2"}},
        {"a frame of width 0", apng({chunk("acTL", actl_data(1)), chunk("fcTL", fctl_data(0, 0, 1))}, {}),
         {"frame_size_invalid@2"}},
        {"an fcTL without its data", apng({actl2, fctl0}, {chunk("fcTL", fctl_data(1, 1, 1))}),
         {"frame_data_missing@4"}},
        {"fdAT without an fcTL", apng({chunk("acTL", actl_data(1)), fctl0}, {fdat(1, frame_data)}),
         {"frame_data_without_control@4"}},
        {"fdAT before IDAT", apng({actl2, fctl0, fdat(1, frame_data)}, {}),
         {"chunk_before_idat@3", "frame_data_without_control@3", "frame_count_mismatch@1"}},
        {"fcTL without acTL", apng({fctl0}, {}), {"animation_without_actl@1"}},
        {"a frame's data one row short",
         png_of({two_by_two, actl2, chunk("fcTL", fctl_data(0, 2, 2)), idat22, chunk("fcTL", fctl_data(1, 2, 2)),
                 fdat(2, zlib_stream(blank_scanlines({2, 1, 8, 2, 0}))), kIend}),
         {"image_data_too_short@5"}},
        {"a frame's data split over two fdAT",
         apng({actl2, fctl0}, {chunk("fcTL", fctl_data(1, 1, 1)), fdat(2, frame_data.substr(0, 3)),
                               fdat(3, frame_data.substr(3))}),
         {}},
        {"fdAT of 3 bytes", apng({actl2, fctl0}, {chunk("fcTL", fctl_data(1, 1, 1)), chunk("fdAT", "abc")}),
         {"length_invalid@5"}},
    });
}

// Damaged files, each of their bytes changed and each of their lengths cut,
// through every path of the rules: the validator, the judge of new chunks,
// insert putting a chunk back, text decoding a text chunk agree on every
// chunk of every one.
TEST(Check, EveryPathOfTheRulesAgreesOnDamagedFiles)
{
    // Size 132 in the profile's own header, 4 + 128, so the valid file has a consistent iCCP.
    const Bytes profile = be32(132) + Bytes(128, 'p');
    // One valid file with every kind of chunk the rules look into, so that damage reaches each of
    // them. Its tRNS holds red 1, green 3 and blue 4, 2 bytes each.
    const Bytes file =
        png_of({chunk("IHDR", ihdr_of(kRgb)), chunk("gAMA", be32(45455)), chunk("sBIT", bytes_of({5, 6, 5})),
                chunk("iCCP", Bytes("icc\0\0", 5) + zlib_stream(profile)), chunk("cICP", bytes_of({1, 13, 0, 1})),
                chunk("tRNS", be32(0x00010002).substr(0, 2) + be32(3).substr(2) + be32(4).substr(2)),
                chunk("bKGD", Bytes(6, '\0')), chunk("pHYs", be32(2835) + be32(2835) + bytes_of({1})),
                chunk("sPLT", Bytes("pal\0\x08", 5) + Bytes(6, '\x01')), chunk("sPLT", Bytes("two\0\x08", 5)),
                chunk("eXIf", Bytes("MM\0*\0\0\0\x08", 8)), chunk("oFFs", be32(1) + be32(2) + bytes_of({0})),
                chunk("sCAL", Bytes("\x01" "0.5\0" "1e-3", 9)),
                chunk("pCAL", Bytes("cal\0", 4) + be32(0) + be32(255) + Bytes("\0\x02m\0" "1\0" "2", 7)),
                chunk("acTL", actl_data(1)), chunk("fcTL", fctl_data(0, 1, 1)),
                chunk("tEXt", Bytes("Title\0Hello", 11)), chunk("zTXt", Bytes("Note\0\0", 6) + zlib_stream("zipped")),
                chunk("iTXt", Bytes("Author\0\1\0ja\0\xe8\x91\x97\0", 16) + zlib_stream("\xe6\x97\xa5")),
                kIdat, chunk("tIME", bytes_of({7, 178, 1, 1, 0, 0, 0})), kIend});
    // Asserted first: the damage below is only meaningful if the file starts without problems and
    // without disagreements.
    ASSERT_EQ(check_bytes(file, 4096).problems, std::vector<std::string>{});
    ASSERT_EQ(rule_disagreements(file), std::vector<std::string>{});
    // A stride prime to the fields' sizes, so that the places fall in every field.
    for (std::size_t at = 8; at < file.size(); at += 3) {
        // The lowest bit, the highest bit, and all eight bits.
        for (const int change : {0x01, 0x80, 0xFF}) {
            Bytes damaged = file;
            damaged[at] = static_cast<char>(damaged[at] ^ change);
            const std::vector<std::string> found = rule_disagreements(damaged);
            EXPECT_EQ(found, std::vector<std::string>{}) << "byte " << at << " ^ " << change;
        }
        // Each length cut from the same positions: the file ends inside every field in turn.
        const std::vector<std::string> cut = rule_disagreements(file.substr(0, at));
        EXPECT_EQ(cut, std::vector<std::string>{}) << "cut at " << at;
    }
}

TEST(Check, AFileWithMillionsOfProblemsKeepsAShortList)
{
    // 250 empty private chunks, each a warning.
    std::vector<Bytes> chunks = {kIhdr};
    for (int i = 0; i < 250; ++i)
        chunks.push_back(chunk("ruSt", ""));
    // After all the warnings, so the shown list is full by the time it comes.
    chunks.push_back(chunk("RUST", ""));  // an error among the ones left out
    chunks.push_back(kIdat);
    chunks.push_back(kIend);
    const Checked run = check_bytes(png_of(chunks), 4096);
    ASSERT_EQ(run.list.shown.size(), kMostShown + 1);
    const Problem& last = run.list.shown.back();
    EXPECT_EQ(last.code, ProblemCode::too_many_problems);
    EXPECT_EQ(last.severity, Severity::error) << "an error was left out: the summary is one";
    // Among the left-out problems: 1 error and 150 warnings (250 warnings, 100 of them shown).
    EXPECT_EQ(last.values[0], 1u);
    EXPECT_EQ(last.values[1], 150u);
    // The left-out error still makes the file invalid.
    EXPECT_FALSE(run.valid);
}

TEST(Check, EveryCodeHasItsOwnName)
{
    std::vector<std::string> names;
    // Assumes the codes are the values 0 up to kProblemCodeCount - 1.
    for (std::size_t i = 0; i < kProblemCodeCount; ++i) {
        const std::string name = problem_code_name(static_cast<ProblemCode>(i));
        // Lower-case letters, digits and underscores only, so a name never holds the '@' that
        // found() puts before a chunk index.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << name;
        names.push_back(name);
    }
    // Sorted, any two equal names sit next to each other, which adjacent_find finds.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "two codes share a name";
    EXPECT_STREQ(problem_code_name(ProblemCode::crc_mismatch), "crc_mismatch");
    EXPECT_STREQ(problem_code_name(ProblemCode::too_many_problems), "too_many_problems");
}

}  // namespace
