#include "platform/console_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// A fresh folder of this process's own below the temporary folder, for the
// input file: ctest runs the cases as processes side by side.
struct InputFolder {
    fs::path path;
    InputFolder()
    {
        std::random_device random;
        std::error_code error;
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path(error) / ("pngchunk-console-io-" + std::to_string(random()));
            if (!error && fs::create_directory(candidate, error))
                path = candidate;
        }
    }
    ~InputFolder()
    {
        // Windows removes no file that is still open.
        std::fclose(stdin);
        std::error_code error;
        fs::remove_all(path, error);
    }
};

// Makes `text` the program's standard input.
void set_input(const std::string& text)
{
    static const InputFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string name = (folder.path / "input.bin").string();
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ASSERT_NE(std::freopen(name.c_str(), "rb", stdin), nullptr);
}

std::string rest_of_input()
{
    std::string rest;
    for (int c = std::getc(stdin); c != EOF; c = std::getc(stdin))
        rest += static_cast<char>(c);
    return rest;
}

struct NumberCase {
    std::string input;
    bool ok;
    std::int32_t value;  // when !ok the variable keeps its earlier 77
    std::string rest;
};

TEST(ReadNumber, ReadsLikeScanfPercentD)
{
    const std::vector<NumberCase> cases = {
        {"2\n", true, 2, "\n"},
        {"  \r\n\t 1 ruSt\n", true, 1, " ruSt\n"},
        {"-17x", true, -17, "x"},
        {"+5", true, 5, ""},
        {"007", true, 7, ""},
        {"abc\n", false, 77, "abc\n"},
        {"", false, 77, ""},
        {" \n \n\t", false, 77, ""},
        {"2147483647 ", true, 2147483647, " "},
        {"-2147483648", true, INT32_MIN, ""},
        {"2147483648", true, INT32_MAX, ""},
        {"4294967297\n", true, INT32_MAX, "\n"},
        {"-99999999999999999999999", true, INT32_MIN, ""},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE("input: " + c.input);
        set_input(c.input);
        std::int32_t value = 77;
        EXPECT_EQ(read_number(value), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(rest_of_input(), c.rest);
    }
}

TEST(ReadWord, ReadsLikeScanfPercent4s)
{
    struct Case {
        std::string input;
        bool ok;
        std::string word;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"ruSt\n", true, "ruSt", "\n"},
        {"\n\n  abcdefg\n", true, "abcd", "efg\n"},
        {"ab cd\n", true, "ab", " cd\n"},
        {"x", true, "x", ""},
        {"\x83\x65\x83\x58\x83\x67\n", true, "\x83\x65\x83\x58", "\x83\x67\n"},
        {"", false, "", ""},
        {"  \n ", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input: " + c.input);
        set_input(c.input);
        char field[5] = {};
        EXPECT_EQ(read_word(field, sizeof field), c.ok);
        EXPECT_EQ(std::string(field), c.word);
        EXPECT_EQ(rest_of_input(), c.rest);
    }
}

TEST(ReadPathLine, StartsOnTheLineAfterAPreviousAnswer)
{
    set_input("1 ruSt\n  dir/a b.png \r\n\n\n /abs\rpath\r");
    std::int32_t choice = 0;
    ASSERT_TRUE(read_number(choice));
    char path[260];
    bool too_long = true;
    // The rest of the answer's line is dropped, leading blanks too; trailing
    // blanks are part of the name; the CR before the LF is not.
    ASSERT_TRUE(read_path_line(path, sizeof path, too_long));
    EXPECT_FALSE(too_long);
    EXPECT_EQ(std::string(path), "dir/a b.png ");
    // No answer in between: empty lines are skipped, a lone CR is kept.
    ASSERT_TRUE(read_path_line(path, sizeof path, too_long));
    EXPECT_EQ(std::string(path), "/abs\rpath\r");
    EXPECT_FALSE(read_path_line(path, sizeof path, too_long));
}

TEST(ReadPathLine, EndOfInputBeforeAPathIsACancel)
{
    set_input("2 3");
    std::int32_t choice = 0;
    ASSERT_TRUE(read_number(choice));
    char path[260];
    bool too_long = false;
    EXPECT_FALSE(read_path_line(path, sizeof path, too_long));
}

TEST(ReadPathLine, ReportsTextThatDoesNotFitAndReadsItWhole)
{
    char path[8];
    bool too_long = false;
    // An answer first, so that the path starts on the next line whatever ran before.
    set_input("0\n" + std::string(300, 'a') + "\nnext\n" + std::string(8, 'b') + "\n" +
              std::string(7, 'c'));
    std::int32_t answer = 1;
    ASSERT_TRUE(read_number(answer));
    ASSERT_TRUE(read_path_line(path, sizeof path, too_long));
    EXPECT_TRUE(too_long);
    ASSERT_TRUE(read_path_line(path, sizeof path, too_long));
    EXPECT_FALSE(too_long);
    EXPECT_EQ(std::string(path), "next");
    ASSERT_TRUE(read_path_line(path, sizeof path, too_long));
    EXPECT_TRUE(too_long);
    ASSERT_TRUE(read_path_line(path, sizeof path, too_long));
    EXPECT_FALSE(too_long);
    EXPECT_EQ(std::string(path), std::string(7, 'c'));
}

}  // namespace
