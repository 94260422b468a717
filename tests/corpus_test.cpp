// Real PNG files: every one under /usr/share is listed, has a chunk inserted
// and one extracted by the real program, checked against an independent
// reading of its bytes; and real readers (pngcheck, libpng) still accept what
// the insertion writes.
#include "dialogue_texts.h"
#include "program_runner.h"
#include "reference_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Decodes with libpng into 8-bit RGBA; empty when libpng refuses the file.
Bytes decode_with_libpng(const std::string& path)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return "";
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, &pixels[0], 0, nullptr))
        return "";
    return pixels;
}

TEST(RealReaders, AcceptAnInsertedAncillaryChunk)
{
    TempFolder folder;
    const Bytes sample = read_file(PNGCHUNK_SAMPLE_PNG);
    ASSERT_FALSE(sample.empty());
    write_file(folder / "in.png", sample);
    write_file(folder / "data.bin", Bytes("any bytes\0\xff\x89PNG", 15));
    RunOptions options;
    options.folder = folder.path;
    const RunResult result = run_program({"in.png"}, "1\ndata.bin\nruSt\nout.png\n", options);
    ASSERT_EQ(result.status, 0);

    const std::string out = folder / "out.png";
    const std::string report = [&] {
        std::string text;
        if (std::FILE* pipe = popen(("pngcheck -v '" + out + "'").c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                text += buffer;
            EXPECT_EQ(pclose(pipe), 0) << text;
        }
        return text;
    }();
    EXPECT_NE(report.find("chunk ruSt"), std::string::npos) << report;
    EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
    EXPECT_EQ(report.find("CRC error"), std::string::npos) << report;

    const Bytes before = decode_with_libpng(folder / "in.png");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(decode_with_libpng(out), before);
}

std::vector<std::string> pngs_under(const std::string& root)
{
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
        if (error)
            break;
        if (it->is_regular_file(error) && !it->is_symlink(error) && it->path().extension() == ".png")
            found.push_back(it->path().string());
    }
    return found;
}

// The names pngcheck reports as good ("OK: name (...)"), one call for many files.
std::set<std::string> pngcheck_accepted(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> command = {"pngcheck"};
    command.insert(command.end(), names.begin(), names.end());
    std::set<std::string> accepted;
    std::istringstream report(command_output_in(folder, command));
    for (std::string line; std::getline(report, line);)
        if (line.rfind("OK: ", 0) == 0)
            accepted.insert(line.substr(4, line.find(" (") - 4));
    return accepted;
}

struct CorpusCounts {
    std::size_t png = 0;
    std::size_t extracted = 0;
};

// Lists, inserts into and extracts from files[i] for every i = first (mod step),
// leaving in-i.png and out-i.png in the folder for pngcheck.
CorpusCounts check_corpus_share(const std::vector<std::string>& files, std::size_t first,
                                std::size_t step, const TempFolder& folder)
{
    CorpusCounts counts;
    const std::string data = "data" + std::to_string(first) + ".bin";
    const std::string extracted = "chunk" + std::to_string(first) + ".bin";
    write_file(folder / data, "corpus");
    RunOptions options;
    options.folder = folder.path;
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

TEST(Corpus, EveryPngUnderUsrShare)
{
    const std::vector<std::string> files = pngs_under("/usr/share");
    if (files.empty())
        GTEST_SKIP() << "no PNG files under /usr/share";
    TempFolder folder;
    // Two workers: starting processes, not computing, is what takes the time.
    // Not under AddressSanitizer, whose child of a fork() from a threaded
    // process can deadlock before it reaches exec.
    CorpusCounts counts[2];
#if defined(__SANITIZE_ADDRESS__)
    counts[0] = check_corpus_share(files, 0, 2, folder);
    counts[1] = check_corpus_share(files, 1, 2, folder);
#else
    std::thread other([&] { counts[1] = check_corpus_share(files, 1, 2, folder); });
    counts[0] = check_corpus_share(files, 0, 2, folder);
    other.join();
#endif

    std::vector<std::string> inputs, outputs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        inputs.push_back("in-" + std::to_string(i) + ".png");
        outputs.push_back("out-" + std::to_string(i) + ".png");
    }
    const std::set<std::string> good_inputs = pngcheck_accepted(folder.path, inputs);
    const std::set<std::string> good_outputs = pngcheck_accepted(folder.path, outputs);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (good_inputs.count(inputs[i]) == 1) {
            EXPECT_EQ(good_outputs.count(outputs[i]), 1u) << files[i] << ": pngcheck refuses the output";
        }
    }

    std::printf("corpus: %zu files, %zu PNG files listed and inserted into, %zu with a chunk "
                "extracted, %zu accepted by pngcheck before and after\n",
                files.size(), counts[0].png + counts[1].png,
                counts[0].extracted + counts[1].extracted, good_outputs.size());
}

}  // namespace
