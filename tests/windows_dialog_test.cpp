// The Windows program under Wine with its real common dialogs, driven as a
// person would: on a virtual display of its own (Xvfb), each dialog is found
// by its title, a name is typed into it and Enter (or Escape) pressed.
#include "dialogue_texts.h"
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Seconds a dialog may take to appear before the test fails instead of hanging;
// the first one in a new Wine prefix is slow (fonts, the desktop process).
constexpr int kDialogTimeout = 120;

std::string command_output(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

class WindowsDialogs : public testing::Test {
protected:
    static pid_t xvfb_;

    // Starts Xvfb on a display number it picks itself.
    static void SetUpTestSuite()
    {
        // A Wine server left from a run just before (the Wine dialogue test)
        // would serve these runs too, with its desktop on no display: wait
        // for it to end, as it does a few seconds after its last program.
        // Its status says nothing more: with no server there is no wait.
        const int no_server_left = std::system("wineserver -w");
        (void)no_server_left;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = fork();
        if (xvfb_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string display;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(fds[0]);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + display).c_str(), 1);
        // In a Japanese locale Wine reads the keyboard as JP106; the X side must
        // agree, or the keys typed for ':' and '\\' arrive as other characters.
        ASSERT_EQ(std::system("setxkbmap jp"), 0);
        // ANSI code page 932, so titles and filters read as the Japanese they are.
        setenv("LANG", "ja_JP.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
    }

    static void TearDownTestSuite()
    {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }
};

pid_t WindowsDialogs::xvfb_ = -1;

// The path the dialogs return for a file of the folder: drive Z: is Wine's root.
std::string windows_path(const TempFolder& folder, const std::string& name)
{
    std::string path = "Z:" + folder.path + "/" + name;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// One answer to one dialog: the name of a file in the test's folder and
// Enter, or Escape when the name is empty.
struct DialogAnswer {
    std::string title;
    std::string typed;
};

// Waits for the dialog titled `title` and answers it. False when no such
// window appeared in time.
bool answer_dialog(const DialogAnswer& answer)
{
    // xdotool itself runs in the C locale: in a Japanese one its typed keys
    // reach Wine changed.
    const std::string window = command_output("LANG=C timeout " + std::to_string(kDialogTimeout) +
                                              " xdotool search --sync --onlyvisible --name '^" + answer.title +
                                              "$' 2>/dev/null | head -n 1");
    if (window.empty())
        return false;
    const std::string id = window.substr(0, window.find('\n'));
    std::string keys = "LANG=C xdotool windowfocus --sync " + id + " sleep 0.3 ";
    // `type` takes every word after it as text, so Enter is a command of its own.
    if (answer.typed.empty())
        keys += "key Escape";
    else
        keys += "type --delay 15 '" + answer.typed + "' && sleep 0.3 && LANG=C xdotool key Return";
    return std::system(keys.c_str()) == 0;
}

struct Outcome {
    RunResult result;
    bool dialogs_answered = true;
};

Outcome run_with_dialogs(const TempFolder& folder, const std::vector<std::string>& args,
                         const std::string& input, const std::vector<DialogAnswer>& answers)
{
    RunOptions options;
    options.folder = folder.path;
    options.timeout_seconds = 300;
    const StartedProgram program = start_program(args, input, options);
    Outcome outcome;
    for (DialogAnswer answer : answers) {
        // Typed as a full path: Wine opens its dialogs in the folder the
        // program last used, not in the working folder.
        if (!answer.typed.empty())
            answer.typed = windows_path(folder, answer.typed);
        if (!answer_dialog(answer)) {
            ADD_FAILURE() << "no dialog titled " << answer.title;
            outcome.dialogs_answered = false;
            kill(program.pid, SIGKILL);
            break;
        }
    }
    outcome.result = finish_program(program);
    return outcome;
}

const std::string kSelectPngTitle = "PNGファイルを選択";
const std::string kSelectInsertTitle = "挿入ファイルを選択";
const std::string kSaveTitle = "保存ファイル名を入力";
const std::string kOutputTitle = "出力ファイル名を入力";

std::string windows_insertion(const std::string& inserted, const std::string& name)
{
    return kSelectInsert + inserted + "\n\n\n" + kNamePrompt + name + "\n\n" + kSaveName;
}

TEST_F(WindowsDialogs, NoArgumentTheOpenDialogPicksThePng)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    const Outcome o = run_with_dialogs(folder, {}, "3\n", {{kSelectPngTitle, "in.png"}});
    EXPECT_EQ(o.result.out,
              console_text(kSelectPng + loaded(windows_path(folder, "in.png"), kCommonListing)));
    EXPECT_EQ(o.result.status, 0);
}

TEST_F(WindowsDialogs, InsertionThroughBothDialogs)
{
    // Answered on its own line, and typed ahead on the operation's line: the
    // name is then taken without a further wait.
    for (const std::string input : {"1\nruSt\n", "1 ruSt\n"}) {
        SCOPED_TRACE(input);
        TempFolder folder;
        const Bytes png = common_png();
        write_file(folder / "in.png", png);
        write_file(folder / "five.bin", "hello");
        const Outcome o = run_with_dialogs(folder, {"in.png"}, input,
                                           {{kSelectInsertTitle, "five.bin"}, {kSaveTitle, "out.png"}});
        EXPECT_EQ(o.result.out, console_text(loaded("in.png", kCommonListing) +
                                             windows_insertion(windows_path(folder, "five.bin"), "ruSt")));
        EXPECT_EQ(o.result.status, 0);
        const std::size_t at = png.size() - 12;
        EXPECT_EQ(read_file(folder / "out.png"),
                  png.substr(0, at) + chunk("ruSt", "hello") + png.substr(at));
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"five.bin", "in.png", "out.png"}));
    }
}

TEST_F(WindowsDialogs, TheSourceInsertedIntoItselfAndSavedOverItself)
{
    // Both files are held while the run has them, and let go for the save.
    TempFolder folder;
    const Bytes png = common_png();
    write_file(folder / "in.png", png);
    const Outcome o = run_with_dialogs(folder, {"in.png"}, "1 ruSt\n",
                                       {{kSelectInsertTitle, "in.png"}, {kSaveTitle, "in.png"}});
    EXPECT_EQ(o.result.out, console_text(loaded("in.png", kCommonListing) +
                                         windows_insertion(windows_path(folder, "in.png"), "ruSt")));
    EXPECT_EQ(o.result.status, 0);
    const std::size_t at = png.size() - 12;
    EXPECT_EQ(read_file(folder / "in.png"), png.substr(0, at) + chunk("ruSt", png) + png.substr(at));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"});
}

TEST_F(WindowsDialogs, ExtractionThroughTheSaveDialog)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    const Outcome o = run_with_dialogs(folder, {"in.png"}, "2\n0\n", {{kOutputTitle, "ihdr.bin"}});
    EXPECT_EQ(o.result.out,
              console_text(loaded("in.png", kCommonListing) + kSelectChunk + kOutputName));
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(read_file(folder / "ihdr.bin"), ihdr_data());
}

TEST_F(WindowsDialogs, EscapeInAnyDialogEndsTheRunAndWritesNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::vector<DialogAnswer> answers;
        std::string out;
    };
    const std::string listed = loaded("in.png", kCommonListing);
    const std::vector<Case> cases = {
        {"the PNG dialog", {}, "", {{kSelectPngTitle, ""}}, kSelectPng},
        {"the file-to-insert dialog", {"in.png"}, "1\n", {{kSelectInsertTitle, ""}},
         listed + kSelectInsert},
        {"the save dialog of the insertion", {"in.png"}, "1 ruSt\n",
         {{kSelectInsertTitle, "five.bin"}, {kSaveTitle, ""}}, ""},
        {"the save dialog of the extraction", {"in.png"}, "2\n1\n", {{kOutputTitle, ""}},
         listed + kSelectChunk + kOutputName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        write_file(folder / "in.png", common_png());
        write_file(folder / "five.bin", "hello");
        const Outcome o = run_with_dialogs(folder, c.args, c.input, c.answers);
        const std::string want =
            c.out.empty() ? listed + windows_insertion(windows_path(folder, "five.bin"), "ruSt")
                          : c.out;
        EXPECT_EQ(o.result.out, console_text(want));
        EXPECT_EQ(o.result.status, 0);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"five.bin", "in.png"}));
    }
}

}  // namespace
