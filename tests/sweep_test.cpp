// A small valid PNG file cut at every length and with every byte changed, each
// run through both programs: pngchunk's listing, insertion and extraction of
// every listed chunk, and pngchunk-cli's listing and insertion must give
// exactly what an independent reading of the bytes says, or end as they do for
// a file that is no PNG file. And input that ends at any point of a dialogue
// ends the run quietly, writing nothing that was not asked for.
#include "dialogue_texts.h"
#include "program_runner.h"
#include "reference_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

Bytes sweep_png()
{
    const Bytes png = common_png();
    return png.substr(0, png.size() - 12) + chunk("tEXt", Bytes("Title\0sweep", 11)) +
           chunk("IEND", "");
}

std::string cli_program()
{
    const char* program = std::getenv("PNGCHUNK_CLI_PROGRAM");
    return program != nullptr && *program != '\0' ? program : PNGCHUNK_CLI_DEFAULT_PROGRAM;
}

// pngchunk-cli numbers, measures and inserts as the reference does, and so as
// pngchunk does.
void expect_cli_agrees(const Bytes& image, const ReferenceImage& ref, const TempFolder& folder)
{
    RunOptions options;
    options.folder = folder.path;
    options.program = cli_program();
    options.environment = {"LANGUAGE", "LC_ALL=C.UTF-8"};
    const RunResult listed = run_program({"list", "--json", "in.png"}, "", options);
    EXPECT_EQ(without_values(listed.out), reference_json(image, ref, "in.png"));
    EXPECT_EQ(listed.status, ref.png ? 0 : 1);
    const RunResult inserted = run_program({"insert", "in.png", "ruSt", "five.bin", "-o", "cli.png"}, "", options);
    if (!ref.png) {
        EXPECT_EQ(inserted.status, 1);
        return;
    }
    EXPECT_EQ(inserted.status, 0) << inserted.err;
    EXPECT_EQ(read_file(folder / "cli.png"), read_file(folder / "out.png"));
}

// Runs one image through the programs and checks everything they printed and wrote.
void check_image(const Bytes& image, const std::string& label)
{
    SCOPED_TRACE(label);
    TempFolder folder;
    write_file(folder / "in.png", image);
    write_file(folder / "five.bin", "hello");
    RunOptions options;
    options.folder = folder.path;
    options.timeout_seconds = 20;
    const ReferenceImage ref = read_reference(image);

    const RunResult inserted = run_program({"in.png"}, "1\nfive.bin\nruSt\nout.png\n", options);
    ASSERT_FALSE(inserted.timed_out);
    EXPECT_EQ(inserted.status, 0);
    if (!ref.png) {
        EXPECT_EQ(inserted.out, "in.png\n\n");
        EXPECT_FALSE(file_exists(folder / "out.png"));
        expect_cli_agrees(image, ref, folder);
        return;
    }
    EXPECT_EQ(inserted.out, loaded("in.png", reference_listing(ref)) +
                                insertion(folder / "five.bin", "ruSt"));
    EXPECT_EQ(read_file(folder / "out.png"), image.substr(0, ref.insertion_point) +
                                                 chunk("ruSt", "hello") +
                                                 image.substr(ref.insertion_point));
    expect_cli_agrees(image, ref, folder);

    for (std::size_t k = 0; k < ref.chunks.size(); ++k) {
        const RunResult extracted =
            run_program({"in.png"}, "2\n" + std::to_string(k) + "\nout.bin\n", options);
        EXPECT_EQ(extracted.status, 0);
        EXPECT_EQ(read_file(folder / "out.bin"),
                  image.substr(ref.chunks[k].offset + 8, ref.chunks[k].length))
            << "chunk " << k;
    }
}

// Sanitized processes start ten times slower: there the sweeps take every
// seventh place (a stride prime to the fields' sizes, so that the places
// fall in every field of every chunk), and the fuzzer covers the walks at
// every byte in process.
std::size_t sweep_stride()
{
    return programs_are_sanitized() ? 7 : 1;
}

TEST(Sweep, EveryTruncation)
{
    const Bytes png = sweep_png();
    for (std::size_t length = 0; length <= png.size(); length += sweep_stride())
        check_image(png.substr(0, length), "cut to " + std::to_string(length));
}

TEST(Sweep, EveryChangedByte)
{
    const Bytes png = sweep_png();
    for (std::size_t i = 0; i < png.size(); i += sweep_stride())
        for (int flip : {0x01, 0x80}) {
            Bytes changed = png;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            check_image(changed, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
        }
}

TEST(Listing, NumbersEveryLineOfALongListing)
{
    // Past the carries from 9, 99, 999 and 9999 to one more digit.
    Bytes image = kSignature + chunk("IHDR", ihdr_data());
    for (int i = 0; i < 12000; ++i)
        image += chunk(i % 7 == 0 ? "tEXt" : "IDAT", Bytes(static_cast<std::size_t>(i % 5), 'x'));
    image += chunk("IEND", "");
    TempFolder folder;
    write_file(folder / "long.png", image);
    RunOptions options;
    options.folder = folder.path;
    const RunResult result = run_program({"long.png"}, "0\n", options);
    EXPECT_EQ(result.out, loaded("long.png", reference_listing(read_reference(image))));
}

TEST(EndOfInput, AtAnyPointEndsTheRunQuietly)
{
    // Full answers for each dialogue.
    struct Script {
        std::string input;  // ends with the line that names the output
    };
    for (const Script& script : {Script{"1\nfive.bin\nruSt\nout.png\n"}, Script{"2\n1\nout.bin\n"}}) {
        for (std::size_t cut = 0; cut <= script.input.size(); ++cut) {
            SCOPED_TRACE(script.input.substr(0, cut));
            TempFolder folder;
            write_file(folder / "in.png", common_png());
            write_file(folder / "five.bin", "hello");
            RunOptions options;
            options.folder = folder.path;
            options.timeout_seconds = 20;
            const RunResult result = run_program({"in.png"}, script.input.substr(0, cut), options);
            EXPECT_FALSE(result.timed_out);
            EXPECT_EQ(result.status, 0);
            // A file is written only once a name for it has been typed, in whole
            // or in part (a name cut short by the end of input is still a name).
            const std::size_t name_start = script.input.rfind('\n', script.input.size() - 2) + 1;
            std::vector<std::string> expected = {"five.bin", "in.png"};
            if (cut > name_start) {
                std::string name = script.input.substr(name_start, cut - name_start);
                if (name.back() == '\n')
                    name.pop_back();
                expected.push_back(name);
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(folder.names(), expected);
        }
    }
}

}  // namespace
