// The streaming inputs of pngchunk-cli, on the host and (under Wine) on
// Windows: shared reading, the failure classes, limits, reads at any offset,
// and file names of the system's code page turned into UTF-8.
#include "platform/file_access.h"
#include "platform/stream_access.h"
#include "platform/system_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Every TempFile here writes and removes this one path in the working folder.
const char kPath[] = "stream_access_test.tmp";

// The first field is an inclusive byte limit (see the too-large test); UINT64_MAX lets a file of
// any size through.
const InputLimits kAnySize = {UINT64_MAX, nullptr, 0};

// Writes the bytes when built and removes the file when it goes out of scope, so each test starts
// from the same ten bytes.
struct TempFile {
    explicit TempFile(const std::string& bytes)
    {
        std::FILE* file = std::fopen(kPath, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    ~TempFile() { std::remove(kPath); }
};

TEST(StreamAccess, ReadersShareAFileThatAWriterHoldsAlone)
{
    TempFile file("0123456789");
    InputStream first = closed_input();
    InputStream second = closed_input();
    StreamError why = {StreamFailure::none, 0};
    ASSERT_TRUE(open_input(first, kPath, kAnySize, why));
    EXPECT_TRUE(open_input(second, kPath, kAnySize, why)) << "a second reader is welcome";
    EXPECT_EQ(first.size, 10u);
    FileHolder exclusive = closed_holder();
    EXPECT_FALSE(open_for_read(exclusive, kPath)) << "pngchunk's exclusive open is kept out";
    close_input(first);
    close_input(second);

    // Only once both readers are closed does the exclusive open succeed; a reader that comes after
    // it is then refused with the locked class rather than not_found.
    ASSERT_TRUE(open_for_read(exclusive, kPath));
    EXPECT_FALSE(open_input(first, kPath, kAnySize, why));
    EXPECT_EQ(why.why, StreamFailure::locked);
    close_file(exclusive);
}

TEST(StreamAccess, FailureClasses)
{
    InputStream input = closed_input();
    StreamError why = {StreamFailure::none, 0};
    EXPECT_FALSE(open_input(input, "no-such-file.png", kAnySize, why));
    EXPECT_EQ(why.why, StreamFailure::not_found);
    EXPECT_FALSE(open_input(input, "no-such-folder/x.png", kAnySize, why));
    EXPECT_EQ(why.why, StreamFailure::not_found);
    // "." is the current folder, so it exists but is reported as a folder, not as a missing file.
    EXPECT_FALSE(open_input(input, ".", kAnySize, why));
    EXPECT_EQ(why.why, StreamFailure::is_folder);
}

TEST(StreamAccess, AFileOverItsLimitIsTooLarge)
{
    TempFile file("0123456789");
    InputStream input = closed_input();
    StreamError why = {StreamFailure::none, 0};
    // A file exactly at the limit opens: 10 bytes pass a limit of 10 and fail one of 9.
    EXPECT_TRUE(open_input(input, kPath, InputLimits{10, nullptr, 0}, why));
    close_input(input);
    EXPECT_FALSE(open_input(input, kPath, InputLimits{9, nullptr, 0}, why));
    EXPECT_EQ(why.why, StreamFailure::too_large);
    // A refused open resets the handle to kClosedFile.
    EXPECT_EQ(input.handle, kClosedFile) << "nothing is left open";
}

TEST(StreamAccess, ReadsAtAnyOffsetStopAtTheEnd)
{
    TempFile file("0123456789");
    InputStream input = closed_input();
    StreamError why = {StreamFailure::none, 0};
    ASSERT_TRUE(open_input(input, kPath, kAnySize, why));
    char buffer[8] = {};
    std::size_t got = 0;
    // Asking for 8 bytes at offset 6 of a 10-byte file yields the 4 that remain.
    ASSERT_TRUE(read_at(input, 6, buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "6789");
    ASSERT_TRUE(read_at(input, 2, buffer, 3, got));
    EXPECT_EQ(std::string(buffer, got), "234");
    // An offset past the end succeeds with zero bytes read instead of failing.
    ASSERT_TRUE(read_at(input, 100, buffer, 3, got));
    EXPECT_EQ(got, 0u);
    close_input(input);
}

// Turns code-page text into UTF-8 one character at a time; a character without a UTF-8 form comes
// out as its byte value in angle brackets, and a call that consumes nothing ends the loop.
std::string to_utf8(const std::string& text)
{
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        char utf8[8];
        std::size_t length = 0;
        const std::size_t taken = code_page_char_to_utf8(text.data() + at, text.size() - at, utf8, length);
        if (taken == 0)
            break;
        result += length == 0 ? "<" + std::to_string(static_cast<unsigned char>(text[at])) + ">"
                              : std::string(utf8, length);
        at += taken;
    }
    return result;
}

TEST(StreamAccess, FileNamesInTheCodePageTurnIntoUtf8)
{
    // Where file names are UTF-8 already there is no code page to convert from.
    if (names_are_utf8())
        GTEST_SKIP() << "names are UTF-8 here already";
    EXPECT_EQ(to_utf8("a b.png"), "a b.png");
    // Code page 932: 日本 is 93 FA 96 7B; a lead byte at the end stands alone.
    EXPECT_EQ(to_utf8("\x93\xfa\x96\x7b.png"), "\xe6\x97\xa5\xe6\x9c\xac.png");
    // The last byte, 0x93 = 147, is a lead byte with nothing after it, so it has no UTF-8 form of
    // its own.
    EXPECT_EQ(to_utf8("x\x93"), "x<147>");
    EXPECT_EQ(to_utf8("\xb1"), "\xef\xbd\xb1");  // a half-width katakana, one byte
    // 表 and ソ end in 0x5C, the byte of '\\': still one character each.
    EXPECT_EQ(to_utf8("\x95\x5c\x83\x5c"), "\xe8\xa1\xa8\xe3\x82\xbd");
}

}  // namespace
