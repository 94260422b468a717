// Real PNG files, those under /usr/share: pngchunk lists them, inserts a
// chunk into them and extracts one, and pngchunk-cli inserts the same chunk,
// each checked against an independent reading of the bytes; libpng still
// reads what the insertion writes, with every CRC checked and the same
// pixels. pngchunk-cli lists every file in one run, and the chunk walks run
// over every file in this process.
#include "console/chunk_listing.h"
#include "dialogue_texts.h"
#include "png/chunk_cursor.h"
#include "png/cursor_searches.h"
#include "program_runner.h"
#include "reference_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// What libpng makes of a file read strictly: any CRC error, also in an
// ancillary chunk, or any other error refuses the file.
struct StrictReading {
    bool ok = false;
    Bytes pixels;             // the image rows as stored, after decompression
    std::vector<Bytes> rust;  // the data of every ruSt chunk, in file order
};

void raise_png_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

// Reads the whole file with libpng: every chunk up to IEND, each CRC checked,
// every image row decoded, the ruSt chunks kept.
StrictReading read_strictly(const std::string& path)
{
    StrictReading reading;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return reading;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, raise_png_error, ignore_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        static const png_byte kept[] = {'r', 'u', 'S', 't', '\0'};
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kept, 1);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);

        const png_bytepp rows = png_get_rows(png, info);
        const std::size_t row_bytes = png_get_rowbytes(png, info);
        for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
            reading.pixels.append(reinterpret_cast<const char*>(rows[y]), row_bytes);
        png_unknown_chunkp chunks = nullptr;
        const int count = png_get_unknown_chunks(png, info, &chunks);
        for (int i = 0; i < count; ++i)
            reading.rust.emplace_back(reinterpret_cast<const char*>(chunks[i].data), chunks[i].size);
        reading.ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return reading;
}

// When libpng reads the input strictly, it reads the output so too: the same
// pixels, and the inserted chunk after the input's own ruSt chunks.
void expect_libpng_reads_insertion(const std::string& in, const std::string& out, const Bytes& data,
                                   std::size_t& accepted)
{
    const StrictReading before = read_strictly(in);
    if (!before.ok)
        return;
    const StrictReading after = read_strictly(out);
    EXPECT_TRUE(after.ok) << "libpng refuses the output";
    EXPECT_EQ(after.pixels, before.pixels);
    std::vector<Bytes> rust = before.rust;
    rust.push_back(data);
    EXPECT_EQ(after.rust, rust);
    ++accepted;
}

TEST(RealReaders, AcceptAnInsertedAncillaryChunk)
{
    TempFolder folder;
    const Bytes sample = read_file(PNGCHUNK_SAMPLE_PNG);
    ASSERT_FALSE(sample.empty());
    write_file(folder / "in.png", sample);
    const Bytes data("any bytes\0\xff\x89PNG", 15);
    write_file(folder / "data.bin", data);
    RunOptions options;
    options.folder = folder.path;
    const RunResult result = run_program({"in.png"}, "1\ndata.bin\nruSt\nout.png\n", options);
    ASSERT_EQ(result.status, 0);

    ASSERT_TRUE(read_strictly(folder / "in.png").ok);
    std::size_t accepted = 0;
    expect_libpng_reads_insertion(folder / "in.png", folder / "out.png", data, accepted);
    EXPECT_EQ(accepted, 1u);
}

TEST(RealReaders, RefuseABadCrcInAnAncillaryChunk)
{
    // The strict reading above would be worth nothing if libpng let it pass.
    TempFolder folder;
    Bytes sample = read_file(PNGCHUNK_SAMPLE_PNG);
    const ReferenceImage ref = read_reference(sample);
    ASSERT_TRUE(ref.png);
    ASSERT_GE(ref.chunks.size(), 2u);
    ASSERT_EQ(ref.chunks[1].type, "tEXt");
    const std::size_t crc_at = ref.chunks[1].offset + 8 + ref.chunks[1].length;
    sample[crc_at] = static_cast<char>(sample[crc_at] ^ 1);
    write_file(folder / "bad.png", sample);
    EXPECT_FALSE(read_strictly(folder / "bad.png").ok);
}

std::string cli_program()
{
    const char* program = std::getenv("PNGCHUNK_CLI_PROGRAM");
    return program != nullptr && *program != '\0' ? program : PNGCHUNK_CLI_DEFAULT_PROGRAM;
}

struct CorpusCounts {
    std::size_t png = 0;
    std::size_t extracted = 0;
    std::size_t accepted = 0;  // read strictly by libpng, before and after the insertion
};

// Lists, inserts into and extracts from files[i] for every i = first (mod step).
CorpusCounts check_corpus_share(const std::vector<std::string>& files, std::size_t first,
                                std::size_t step, const TempFolder& folder)
{
    CorpusCounts counts;
    const std::string data = "data" + std::to_string(first) + ".bin";
    const std::string extracted = "chunk" + std::to_string(first) + ".bin";
    write_file(folder / data, "corpus");
    RunOptions options;
    options.folder = folder.path;
    RunOptions cli_options = options;
    cli_options.program = cli_program();
    cli_options.environment = {"LANGUAGE", "LC_ALL=C.UTF-8"};
    for (std::size_t i = first; i < files.size(); i += step) {
        SCOPED_TRACE(files[i]);
        const std::string in = "in-" + std::to_string(i) + ".png";
        const std::string out = "out-" + std::to_string(i) + ".png";
        const Bytes image = read_file(files[i]);
        const ReferenceImage ref = read_reference(image);
        write_file(folder / in, image);

        const RunResult inserted = run_program({in}, "1\n" + data + "\nruSt\n" + out + "\n", options);
        EXPECT_FALSE(inserted.timed_out);
        EXPECT_EQ(inserted.status, 0);
        if (!ref.png) {
            EXPECT_EQ(inserted.out, in + "\n\n");
            continue;
        }
        ++counts.png;
        EXPECT_EQ(inserted.out,
                  loaded(in, reference_listing(ref)) + insertion(folder / data, "ruSt"));
        EXPECT_EQ(read_file(folder / out), image.substr(0, ref.insertion_point) +
                                               chunk("ruSt", "corpus") +
                                               image.substr(ref.insertion_point));
        expect_libpng_reads_insertion(folder / in, folder / out, "corpus", counts.accepted);
        // pngchunk-cli inserts at the same place.
        const std::string cli_out = "cli-" + std::to_string(i) + ".png";
        const RunResult cli_inserted =
            run_program({"insert", in, "ruSt", data, "-o", cli_out}, "", cli_options);
        EXPECT_EQ(cli_inserted.status, 0) << cli_inserted.err;
        EXPECT_EQ(read_file(folder / cli_out), read_file(folder / out));
        if (ref.chunks.empty())
            continue;
        // The middle chunk: IDAT for most files, and not always the same place.
        const std::size_t k = ref.chunks.size() / 2;
        const RunResult taken =
            run_program({in}, "2\n" + std::to_string(k) + "\n" + extracted + "\n", options);
        EXPECT_FALSE(taken.timed_out);
        EXPECT_EQ(taken.status, 0);
        EXPECT_EQ(read_file(folder / extracted),
                  image.substr(ref.chunks[k].offset + 8, ref.chunks[k].length));
        ++counts.extracted;
    }
    return counts;
}

// The files run through the programs. A process per file and step is what
// costs (every file takes five minutes on two cores, far more sanitized), so
// by default every k-th of the sorted list, the same sample on every run;
// PNGCHUNK_CORPUS_STRIDE=1 takes them all. The listing by pngchunk-cli and
// the walks in process, below, cover every file.
std::size_t program_run_stride()
{
    std::size_t stride = programs_are_sanitized() ? 50 : 8;
    const char* chosen = std::getenv("PNGCHUNK_CORPUS_STRIDE");
    if (chosen != nullptr && std::atoi(chosen) > 0)
        stride = static_cast<std::size_t>(std::atoi(chosen));
    return stride;
}

TEST(Corpus, PngsUnderUsrShareThroughBothPrograms)
{
    const std::vector<std::string> files = pngs_under("/usr/share");
    if (files.empty())
        GTEST_SKIP() << "no PNG files under /usr/share";
    const std::size_t stride = program_run_stride();
    TempFolder folder;
    // Two workers: starting processes, not computing, is what takes the time.
    // Not under AddressSanitizer, whose child of a fork() from a threaded
    // process can deadlock before it reaches exec.
    CorpusCounts counts[2];
#if defined(PNGCHUNK_SANITIZED)
    counts[0] = check_corpus_share(files, 0, stride, folder);
#else
    std::thread other([&] { counts[1] = check_corpus_share(files, stride, 2 * stride, folder); });
    counts[0] = check_corpus_share(files, 0, 2 * stride, folder);
    other.join();
#endif

    std::printf("corpus: %zu files, %zu run through the program, %zu PNG files listed and inserted "
                "into, %zu with a chunk extracted, %zu read by libpng before and after\n",
                files.size(), (files.size() + stride - 1) / stride,
                counts[0].png + counts[1].png, counts[0].extracted + counts[1].extracted,
                counts[0].accepted + counts[1].accepted);
}

// A listing line without the "value" objects of its chunks: what a chunk
// means is cli_set_test's and chunk_meaning_test's to judge; the walk, the
// members the independent reading gives, is this test's. Strings are skipped
// whole, so a '}' in a keyword does not end an object early.
std::string without_values(const std::string& line)
{
    static const std::string kValue = ",\"value\":{";
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = line.find(kValue, at)) != std::string::npos;) {
        out += line.substr(at, found - at);
        std::size_t i = found + kValue.size();
        for (bool in_string = false; i < line.size(); ++i) {
            if (in_string && line[i] == '\\')
                ++i;
            else if (line[i] == '"')
                in_string = !in_string;
            else if (!in_string && line[i] == '}')
                break;
        }
        at = i + 1;
    }
    return out + line.substr(at < line.size() ? at : line.size());
}

// pngchunk-cli lists every file as the independent reading does, in one run
// over all of them.
TEST(Corpus, PngchunkCliListsEveryPngUnderUsrShare)
{
    const std::vector<std::string> files = pngs_under("/usr/share");
    if (files.empty())
        GTEST_SKIP() << "no PNG files under /usr/share";
    std::vector<std::string> args = {"list", "--json"};
    std::string want;
    bool all_png = true;
    for (const std::string& path : files) {
        const Bytes image = read_file(path);
        const ReferenceImage ref = read_reference(image);
        all_png = all_png && ref.png;
        args.push_back(path);
        want += reference_json(image, ref, path);
    }
    RunOptions options;
    options.program = cli_program();
    options.environment = {"LANGUAGE", "LC_ALL=C.UTF-8"};
    const RunResult result = run_program(args, "", options);
    EXPECT_EQ(result.status, all_png ? 0 : 1);
    // Line by line, so that a difference names its file.
    std::size_t at_want = 0;
    std::size_t at_got = 0;
    for (const std::string& path : files) {
        const std::size_t want_end = want.find('\n', at_want) + 1;
        const std::size_t got_end = result.out.find('\n', at_got) + 1;
        ASSERT_NE(got_end, 0u) << "no line for " << path;
        EXPECT_EQ(without_values(result.out.substr(at_got, got_end - at_got)), want.substr(at_want, want_end - at_want));
        at_want = want_end;
        at_got = got_end;
    }
    EXPECT_EQ(at_got, result.out.size());
}

// The program's own walks and listing lines, in this process, on an exact-size
// copy of each file (a read past its end is a heap overflow under the
// sanitizers), against the independent reading.
TEST(Corpus, WalksOfEveryPngUnderUsrShare)
{
    const std::vector<std::string> files = pngs_under("/usr/share");
    if (files.empty())
        GTEST_SKIP() << "no PNG files under /usr/share";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const Bytes image = read_file(path);
        const ReferenceImage ref = read_reference(image);
        ASSERT_LE(image.size(), std::size_t{UINT32_MAX});
        const auto size = static_cast<std::uint32_t>(image.size());
        const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size == 0 ? 1 : size]);
        std::copy(image.begin(), image.end(), block.get());
        ChunkCursor cursor = {block.get(), block.get(), size};
        const auto offset = [&] { return static_cast<std::size_t>(cursor.pos - cursor.base); };

        EXPECT_EQ(has_png_signature(cursor), ref.png);
        std::string listing;
        char line[kListingLineCapacity];
        std::int32_t count = 0;
        while (next_chunk(cursor)) {
            listing.append(line, format_chunk_line(line, count, cursor.pos + kTypeOffset,
                                                   chunk_length(cursor), "\n"));
            ++count;
        }
        EXPECT_EQ(listing, reference_listing(ref));
        EXPECT_EQ(offset(), ref.stop);
        if (!ref.png)
            continue;
        walk_to_insertion_point(cursor);
        EXPECT_EQ(offset(), ref.insertion_point);
        for (std::int32_t k = 0; k < count; ++k) {
            ASSERT_TRUE(walk_to_chunk(cursor, k));
            EXPECT_EQ(offset(), ref.chunks[static_cast<std::size_t>(k)].offset);
            EXPECT_EQ(chunk_length(cursor), ref.chunks[static_cast<std::size_t>(k)].length);
        }
        EXPECT_FALSE(walk_to_chunk(cursor, count));
    }
}

}  // namespace
