// The path prompts driven by a script (standard input not a terminal): how a
// typed path is read, and what a path that does not fit the buffer does.
#include "dialogue_texts.h"
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPathTextLimit = 259;  // bytes of a path, terminator not counted

// Runs an extraction of chunk 0 with `typed` as the output name, with HOME set
// to `home`, and returns the result.
RunResult extract_with_name(const TempFolder& folder, const std::string& home,
                            const std::string& typed)
{
    write_file(folder / "in.png", common_png());
    setenv("HOME", home.c_str(), 1);  // the program inherits it
    RunOptions options;
    options.folder = folder.path;
    return run_program({"in.png"}, "2\n0\n" + typed + "\n", options);
}

struct TypedName {
    std::string typed;
    std::string written;  // the file that must hold the chunk, below the folder
};

TEST(PathPrompt, ATypedPathIsReadAsAShellUserMeansIt)
{
    const std::vector<TypedName> cases = {
        {"~/x.bin", "home/x.bin"},
        {"'my dir/my out.bin'", "my dir/my out.bin"},
        {"\"my dir/my out.bin\"", "my dir/my out.bin"},
        {"my\\ dir/my\\ out.bin", "my dir/my out.bin"},
        {"out.bin   ", "out.bin"},
        {"'my dir/my out.bin' ", "my dir/my out.bin"},  // drag and drop: quotes and a blank
        {"'out.bin", "'out.bin"},                       // an unmatched quote is a byte of the name
        {"a\\\\b.bin", "a\\b.bin"},
    };
    const std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    for (const TypedName& c : cases) {
        SCOPED_TRACE(c.typed);
        TempFolder folder;
        mkdir((folder / "home").c_str(), 0755);
        mkdir((folder / "my dir").c_str(), 0755);
        const RunResult result = extract_with_name(folder, folder / "home", c.typed);
        EXPECT_EQ(result.out, loaded("in.png", kCommonListing) + extraction());
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(folder / c.written), ihdr_data());
    }
    setenv("HOME", old_home.c_str(), 1);
}

TEST(PathPrompt, ALoneTildeIsTheHomeFolderWhichIsNoFileToOpen)
{
    TempFolder folder;
    mkdir((folder / "home").c_str(), 0755);
    write_file(folder / "home/in.png", common_png());
    const std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", (folder / "home").c_str(), 1);
    RunOptions options;
    options.folder = folder.path;
    const RunResult result = run_program({}, "~\n~/in.png\n3\n", options);
    setenv("HOME", old_home.c_str(), 1);
    EXPECT_EQ(result.out, kSelectPng + kPngPrompt + kPngPrompt +
                              loaded(folder / "home/in.png", kCommonListing));
    EXPECT_EQ(result.err, "");  // the reason is told only at a terminal
}

// A working folder of 215 to 235 bytes, where short names still fit.
std::string make_deep_folder(const TempFolder& folder)
{
    std::string deep = folder.path;
    while (deep.size() + 21 < 235) {
        deep += "/" + std::string(20, 'd');
        EXPECT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    return deep;
}

// A relative name that fits the buffer alone but not after `folder` and "/":
// 260 bytes of text in all, one more than a path may hold.
std::string name_one_byte_too_long(const std::string& folder)
{
    return std::string(kPathTextLimit + 1 - folder.size() - 1, 'n');
}

TEST(PathPrompt, ASaveNameThatDoesNotFitOnceMadeAbsoluteIsAFailedSave)
{
    TempFolder folder;
    const std::string deep = make_deep_folder(folder);
    write_file(deep + "/in.png", common_png());
    write_file(deep + "/five.bin", "hello");
    const std::string name = name_one_byte_too_long(deep);
    RunOptions options;
    options.folder = deep;

    const RunResult extracted = run_program({"in.png"}, "2\n0\n" + name + "\n", options);
    EXPECT_EQ(extracted.out, loaded("in.png", kCommonListing) + extraction());
    EXPECT_EQ(extracted.err, kWriteFailed);
    EXPECT_EQ(extracted.status, 1);

    const RunResult inserted =
        run_program({"in.png"}, "1\nfive.bin\nruSt\n" + name + "\n", options);
    EXPECT_EQ(inserted.out,
              loaded("in.png", kCommonListing) + insertion(deep + "/five.bin", "ruSt"));
    EXPECT_EQ(inserted.err, kWriteFailed);
    EXPECT_EQ(inserted.status, 1);

    // Nothing was written, under that name cut short or any other.
    EXPECT_EQ(command_output_in(deep, {"ls", "-A"}), "five.bin\nin.png\n");
}

TEST(PathPrompt, AnOpenPathThatDoesNotFitOnceMadeAbsoluteIsAskedForAgain)
{
    TempFolder folder;
    const std::string deep = make_deep_folder(folder);
    write_file(deep + "/in.png", common_png());
    const std::string name = name_one_byte_too_long(deep);
    write_file(folder / "five.bin", "hello");
    RunOptions options;
    options.folder = deep;
    const RunResult result =
        run_program({"in.png"}, "1\n" + name + "\n" + folder.path + "/five.bin\nruSt\n", options);
    EXPECT_EQ(result.out, loaded("in.png", kCommonListing) + kSelectInsert + kAllPrompt +
                              insertion(folder.path + "/five.bin", "ruSt").substr(kSelectInsert.size()));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST(PathPrompt, ASaveNameInADeletedWorkingFolderIsAFailedSave)
{
    // The shell leaves the folder after entering it; the program starts in a
    // working folder that no longer exists, so no relative name can be made whole.
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    const std::string script = "mkdir gone && cd gone && rmdir ../gone && "
                               "printf '2\\n0\\nout.bin\\n' | \"$0\" \"$1\" >/dev/null; echo status=$?";
    const std::string output = command_output_in(
        folder.path, {"sh", "-c", script, PNGCHUNK_DEFAULT_PROGRAM, folder / "in.png"});
    EXPECT_EQ(output, kWriteFailed + "status=1\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"});
}

}  // namespace
