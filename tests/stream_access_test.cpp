// The streaming inputs of pngchunk-cli, on the host and (under Wine) on
// Windows: shared reading, the failure classes, reads at any offset, and file
// names turned into UTF-8.
#include "platform/file_access.h"
#include "platform/stream_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const char kPath[] = "stream_access_test.tmp";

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
    StreamFailure why = StreamFailure::none;
    ASSERT_TRUE(open_input(first, kPath, why));
    EXPECT_TRUE(open_input(second, kPath, why)) << "a second reader is welcome";
    EXPECT_EQ(first.size, 10u);
    FileHolder exclusive = closed_holder();
    EXPECT_FALSE(open_for_read(exclusive, kPath)) << "pngchunk's exclusive open is kept out";
    close_input(first);
    close_input(second);

    ASSERT_TRUE(open_for_read(exclusive, kPath));
    EXPECT_FALSE(open_input(first, kPath, why));
    EXPECT_EQ(why, StreamFailure::locked);
    close_file(exclusive);
}

TEST(StreamAccess, FailureClasses)
{
    InputStream input = closed_input();
    StreamFailure why = StreamFailure::none;
    EXPECT_FALSE(open_input(input, "no-such-file.png", why));
    EXPECT_EQ(why, StreamFailure::not_found);
    EXPECT_FALSE(open_input(input, "no-such-folder/x.png", why));
    EXPECT_EQ(why, StreamFailure::not_found);
    EXPECT_FALSE(open_input(input, ".", why));
    EXPECT_EQ(why, StreamFailure::is_folder);
}

TEST(StreamAccess, ReadsAtAnyOffsetStopAtTheEnd)
{
    TempFile file("0123456789");
    InputStream input = closed_input();
    StreamFailure why = StreamFailure::none;
    ASSERT_TRUE(open_input(input, kPath, why));
    char buffer[8] = {};
    std::size_t got = 0;
    ASSERT_TRUE(read_at(input, 6, buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "6789");
    ASSERT_TRUE(read_at(input, 2, buffer, 3, got));
    EXPECT_EQ(std::string(buffer, got), "234");
    ASSERT_TRUE(read_at(input, 100, buffer, 3, got));
    EXPECT_EQ(got, 0u);
    close_input(input);
}

std::string to_utf8(const std::string& text)
{
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        char utf8[8];
        std::size_t length = 0;
        const std::size_t taken = system_char_to_utf8(text.data() + at, text.size() - at, utf8, length);
        if (taken == 0)
            break;
        result += length == 0 ? "<" + std::to_string(static_cast<unsigned char>(text[at])) + ">"
                              : std::string(utf8, length);
        at += taken;
    }
    return result;
}

TEST(StreamAccess, FileNamesInUtf8)
{
    EXPECT_EQ(to_utf8("a b.png"), "a b.png");
#ifdef _WIN32
    // Code page 932: 日本 is 93 FA 96 7B; a lead byte at the end stands alone.
    EXPECT_EQ(to_utf8("\x93\xfa\x96\x7b.png"), "\xe6\x97\xa5\xe6\x9c\xac.png");
    EXPECT_EQ(to_utf8("x\x93"), "x<147>");
    EXPECT_EQ(to_utf8("\xb1"), "\xef\xbd\xb1");  // a half-width katakana, one byte
#else
    EXPECT_EQ(to_utf8("\xe6\x97\xa5.png"), "\xe6\x97\xa5.png");
    EXPECT_EQ(to_utf8("\xff\xe6\x97"), "<255><230><151>");       // not UTF-8; cut short
    EXPECT_EQ(to_utf8("\xc0\xaf\xed\xa0\x80"), "<192><175><237><160><128>");  // overlong; a surrogate
    EXPECT_EQ(to_utf8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
#endif
}

}  // namespace
