// How the real pngchunk loads its files, end to end: a large image is mapped,
// not copied; an endless stream is refused as soon as it starts wrong; a
// file that another process shortens during a run fails that run honestly
// (the error line and status 1, nothing saved, nothing left behind), or ends
// a listing quietly, instead of killing the program.
#include "dialogue_texts.h"
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

void shorten(const std::string& path, off_t size)
{
    ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

// True while the program runs (a program that has ended but not yet been
// waited for counts as ended).
bool running(const StartedProgram& program)
{
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Waits until the program's output holds `text`; false when it ended first.
bool wait_for_output(const StartedProgram& program, const std::string& text)
{
    for (int i = 0; i < 60000; ++i) {
        if (read_file(program.io_folder + "/out").find(text) != std::string::npos)
            return true;
        if (!running(program))
            return false;
        usleep(1000);
    }
    return false;
}

// A value of /proc/PID/status in KiB ("RssAnon", "RssFile"), or -1.
long status_kib(int pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

// Standard input through a pipe that the test writes as the dialogue goes.
struct Answers {
    int ends[2] = {-1, -1};
    Answers()
    {
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
    }
    // Call once the program has started: it holds the reading end now.
    void started() { close_end(0); }
    void give(const std::string& text)
    {
        ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void end() { close_end(1); }
    void close_end(int which)
    {
        if (ends[which] >= 0)
            close(ends[which]);
        ends[which] = -1;
    }
    ~Answers()
    {
        close_end(0);
        close_end(1);
    }
};

const std::string kBigListing = "0 : IHDR       13 byte\n"
                                "1 : biGg  4194304 byte\n"
                                "2 : IEND        0 byte\n";

TEST(ShortenedFile, AnOperationWhoseFileIsCutMeanwhileFailsWithNothingSaved)
{
    struct Case {
        std::string name;
        std::string before;    // answers up to the pause
        std::string pause_at;  // the question the program waits at meanwhile
        std::string cut;       // the file another process shortens then
        off_t cut_to;
        std::string after;     // the remaining answers
        std::string out;       // the whole dialogue; {cwd} is the working folder
    };
    const std::string inserting = loaded("in.png", kBigListing) + insertion("{cwd}/data.bin", "ruSt");
    const std::vector<Case> cases = {
        {"extraction, the image cut at the save question", "2\n1\n", kOutputName + kAllPrompt,
         "in.png", 100, "out.bin\n", loaded("in.png", kBigListing) + extraction()},
        {"extraction, the image cut before the chunk is found", "2\n", kSelectChunk, "in.png", 100,
         "2\nout.bin\n", loaded("in.png", kBigListing) + kSelectChunk},
        {"insertion, the file to insert cut at the name question", "1\ndata.bin\n", kNamePrompt,
         "data.bin", 0, "ruSt\nout.png\n", inserting},
        {"insertion, the image cut at the save question", "1\ndata.bin\nruSt\n", kSaveName + kPngPrompt,
         "in.png", 100, "out.png\n", inserting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        write_file(folder / "in.png", kSignature + chunk("IHDR", ihdr_data()) +
                                          chunk("biGg", Bytes(4 * kMiB, 'b')) + chunk("IEND", ""));
        write_file(folder / "data.bin", Bytes(4 * kMiB, 'd'));
        Answers answers;
        RunOptions options;
        options.folder = folder.path;
        options.input_fd = answers.ends[0];
        const StartedProgram program = start_program({"in.png"}, "", options);
        answers.started();
        answers.give(c.before);
        const bool paused = wait_for_output(program, c.pause_at);
        if (paused) {
            shorten(folder / c.cut, c.cut_to);
            answers.give(c.after);
        }
        answers.end();
        const RunResult result = finish_program(program);
        ASSERT_TRUE(paused);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, kWriteFailed);
        std::string out = c.out;
        if (const std::size_t at = out.find("{cwd}"); at != std::string::npos)
            out.replace(at, 5, folder.path);
        EXPECT_EQ(result.out, out);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"data.bin", "in.png"}));
    }
}

TEST(ShortenedFile, AListingCutShortEndsQuietly)
{
    // Many chunks, so that the listing fills the pipe long before its end
    // and the program waits to write while the file is cut.
    TempFolder folder;
    Bytes png = kSignature + chunk("IHDR", ihdr_data());
    for (int i = 0; i < 200000; ++i)
        png += chunk("IDAT", "");
    write_file(folder / "in.png", png + chunk("IEND", ""));
    int listing[2];
    ASSERT_EQ(pipe2(listing, O_CLOEXEC), 0);
    RunOptions options;
    options.folder = folder.path;
    options.output_fd = listing[1];
    const StartedProgram program = start_program({"in.png"}, "0\n", options);
    close(listing[1]);
    // Once the listing has begun, the program is at most a few pipes' worth
    // of lines into the file.
    char buffer[65536];
    const ssize_t first = read(listing[0], buffer, sizeof buffer);
    ASSERT_GT(first, 0);
    shorten(folder / "in.png", 4096);
    std::string out(buffer, static_cast<std::size_t>(first));
    for (ssize_t n; (n = read(listing[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(listing[0]);
    const RunResult result = finish_program(program);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Whole lines of the listing up to where it was cut, and nothing after them.
    const std::string head = "in.png\n\n0 : IHDR       13 byte\n1 : IDAT        0 byte\n";
    ASSERT_GE(out.size(), head.size());
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.back(), '\n');
    EXPECT_LT(out.size(), 200000 * std::string("100000 : IDAT        0 byte\n").size() / 2);
    EXPECT_EQ(out.find(kMenu.substr(0, 10)), std::string::npos);
}

TEST(Mapping, ALargeImageIsMappedNotCopied)
{
    if (programs_are_sanitized())
        GTEST_SKIP() << "AddressSanitizer's own memory is no measure of the program's";
    // Sparse: a 1 GiB chunk of zeros costs no disk and no time.
    TempFolder folder;
    const std::string path = folder / "big.png";
    write_file(path, kSignature + chunk("IHDR", ihdr_data()) + be32(1 << 30) + "biGg");
    const off_t iend_at = 33 + 8 + (off_t{1} << 30) + 4;
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(iend_at);
        file << chunk("IEND", "");
    }
    Answers answers;
    RunOptions options;
    options.folder = folder.path;
    options.input_fd = answers.ends[0];
    const StartedProgram program = start_program({"big.png"}, "", options);
    answers.started();
    const bool listed = wait_for_output(program, kMenu.substr(0, kMenu.size() - 1));
    const long anonymous = status_kib(program.pid, "RssAnon");
    answers.give("0\n");
    answers.end();
    const RunResult result = finish_program(program);
    ASSERT_TRUE(listed);
    EXPECT_EQ(result.out, loaded("big.png", "0 : IHDR       13 byte\n1 : biGg 1073741824 byte\n"
                                            "2 : IEND        0 byte\n"));
    EXPECT_GE(anonymous, 0);
    EXPECT_LT(anonymous, 16 * 1024) << "KiB of the program's own memory holding a 1 GiB image";
}

TEST(Streams, DevZeroAsTheImageEndsAtOnceWithNothingLeftBehind)
{
    TempFolder folder;
    TempFolder temporary;
    RunOptions options;
    options.folder = folder.path;
    options.timeout_seconds = 20;
    options.environment = {"TMPDIR=" + temporary.path};
    const RunResult result = run_program({"/dev/zero"}, "1\n", options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "/dev/zero\n\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(temporary.names().empty());
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace
