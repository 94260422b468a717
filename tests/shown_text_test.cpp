// Text from files as the console shows it: control characters escaped at a
// terminal, lines indented, characters in the console's encoding, whatever
// the pieces the text arrives in.
#include "cli/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#ifdef _WIN32
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

// Shows `utf8` handed over in pieces of `piece` bytes, and what came out.
std::string shown(const std::string& utf8, bool terminal, std::size_t piece = 1 << 20)
{
    static OutBuffer out;  // 64 KiB: kept off the stack
    out.used = 0;
    ShownText text = start_shown_text(out, terminal, "    ");
    for (std::size_t at = 0; at < utf8.size(); at += piece) {
        const std::size_t n = std::min(piece, utf8.size() - at);
        show_text_piece(&text, reinterpret_cast<const std::uint8_t*>(utf8.data()) + at, n);
    }
    end_shown_line(text);
    return std::string(out.data, out.used);
}

struct Case {
    const char* name;
    std::string utf8;
    bool terminal;
    std::string want;
};

std::vector<Case> cases()
{
#ifdef _WIN32
    const std::string japanese = "\x93\xfa\x96\x7b";  // 日本 in code page 932
    const std::string cafe = "Caf\\u00e9";            // no é in code page 932
    const std::string smile = "\\U0001f600";
    const std::string c1_in_pipe = "\\u0085";         // no form for C1 controls either
#else
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
    const std::string cafe = "Caf\xC3\xA9";
    const std::string smile = "\xF0\x9F\x98\x80";
    const std::string c1_in_pipe = "\xC2\x85";
#endif
    return {
        {"controls escaped at a terminal, tab kept", "a\x1b[2Jb\rc\x7f\xC2\x85" "d\te\x01", true,
         "    a\\x1b[2Jb\\rc\\x7f\\u0085d\te\\x01" + kEol},
        {"controls as they are into a pipe", "a\x1b[2Jb\rc\x7f\xC2\x85" "d", false,
         "    a\x1b[2Jb\rc\x7f" + c1_in_pipe + "d" + kEol},
        {"lines indented, empty lines left empty", "one\n\ntwo\n", true, "    one" + kEol + kEol + "    two" + kEol},
        {"no line end added after one", "end\n", false, "    end" + kEol},
        {"characters in the console's encoding",
         "\xE6\x97\xA5\xE6\x9C\xAC Caf\xC3\xA9 \xF0\x9F\x98\x80", true,
         "    " + japanese + " " + cafe + " " + smile + kEol},
        {"nothing at all", "", true, ""},
    };
}

TEST(ShownText, EscapesIndentsAndConverts)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.utf8, c.terminal), c.want);
        // Any split of the text, characters cut in two included, shows the same.
        for (std::size_t piece = 1; piece < c.utf8.size(); ++piece)
            EXPECT_EQ(shown(c.utf8, c.terminal, piece), c.want) << "pieces of " << piece;
    }
}

}  // namespace
