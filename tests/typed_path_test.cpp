/*
 * Checks that unquote_typed_path turns a path as typed at a shell into the path meant. It removes
 * matching quotes, resolves backslash escapes, replaces a leading ~ or ~/ with the given home and
 * drops trailing blanks. It refuses a result that does not fit the output buffer, leaving that
 * buffer empty. Each case passes the same home, then compares the return value and the output.
 */
#include "platform/typed_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PathCase {
    std::string typed;
    std::string meant;  // "" with fits = false: does not fit
    bool fits = true;
};

TEST(UnquoteTypedPath, ReadsAPathTheWayAShellWould)
{
    // Unmatched quotes and a final lone backslash are kept as typed, and text inside quotes is
    // kept exactly, tilde and backslashes included. Only blanks at the end are dropped.
    const std::vector<PathCase> cases = {
        {"notes.txt", "notes.txt"},
        {"~/x.png", "/home/ann/x.png"},
        {"~", "/home/ann"},
        {"~/", "/home/ann/"},
        {"~ann/x", "~ann/x"},                     // other users' homes are not looked up
        {"a/~/b", "a/~/b"},
        {"\\~/x", "~/x"},
        {"'my dir/my notes.txt'", "my dir/my notes.txt"},
        {"\"my dir/my notes.txt\"", "my dir/my notes.txt"},
        {"'~/x'", "~/x"},                         // quoted: taken as it is
        {"'a\\ b'", "a\\ b"},
        {"my\\ dir/my\\ notes.txt", "my dir/my notes.txt"},
        {"a\\\\b", "a\\b"},
        {"end\\", "end\\"},
        {"notes.txt   ", "notes.txt"},
        {"notes.txt \t ", "notes.txt"},
        {"'/tmp/my file.png' ", "/tmp/my file.png"},  // dropped from a file manager
        {"name\\ ", "name "},                       // an escaped blank stays
        {"name\\\\ ", "name\\"},                    // an escaped backslash, then a blank
        {"'unmatched", "'unmatched"},
        {"\"unmatched", "\"unmatched"},
        {"'mixed\"", "'mixed\""},
        {"'", "'"},
        {"''", ""},
        {"  lead", "  lead"},                       // leading blanks belong to the name
        {"", ""},
    };
    for (const PathCase& c : cases) {
        // 64 bytes hold every expected result in this table.
        char out[64];
        EXPECT_EQ(unquote_typed_path(c.typed.c_str(), "/home/ann", out, sizeof out), c.fits)
            << c.typed;
        // A refused case is expected to leave the buffer empty, matching its "" in meant.
        EXPECT_EQ(std::string(out), c.meant) << c.typed;
    }
}

TEST(UnquoteTypedPath, WithoutAHomeTheTildeStays)
{
    // A null home and an empty home both leave the tilde as typed.
    char out[16];
    ASSERT_TRUE(unquote_typed_path("~/x", nullptr, out, sizeof out));
    EXPECT_EQ(std::string(out), "~/x");
    ASSERT_TRUE(unquote_typed_path("~/x", "", out, sizeof out));
    EXPECT_EQ(std::string(out), "~/x");
}

TEST(UnquoteTypedPath, AResultThatDoesNotFitIsRefused)
{
    char out[8];  // seven bytes of text
    EXPECT_TRUE(unquote_typed_path("'1234567'", nullptr, out, sizeof out));
    EXPECT_EQ(std::string(out), "1234567");
    // Eight characters need nine bytes with the terminator, so the call is refused and out is
    // emptied.
    EXPECT_FALSE(unquote_typed_path("12345678", nullptr, out, sizeof out));
    EXPECT_EQ(std::string(out), "");
    EXPECT_FALSE(unquote_typed_path("'12345678'", nullptr, out, sizeof out));
    // Expanding with the longer home gives 11 characters, too many; the shorter "/home" gives
    // "/home/x", 7 characters, which fits.
    EXPECT_FALSE(unquote_typed_path("~/x", "/home/ann", out, sizeof out));
    EXPECT_EQ(std::string(out), "");
    EXPECT_TRUE(unquote_typed_path("~/x", "/home", out, sizeof out));
    EXPECT_EQ(std::string(out), "/home/x");
    // A buffer of size 0 cannot even hold the terminator; out is not read afterwards.
    EXPECT_FALSE(unquote_typed_path("x", nullptr, out, 0));
}

}  // namespace
