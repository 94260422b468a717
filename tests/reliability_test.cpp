// The real program under the conditions an adversarial user or a script
// makes: ignored and fatal signals in the middle of a save, files that are
// not regular files, FIFOs with nobody at the other end, a file-size limit,
// an append-only folder. Whatever happens, the user's data is either written
// whole or left as it was, and nothing is left behind.
#include "dialogue_texts.h"
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>

namespace {

// A payload large enough that writing and syncing it takes a while, made
// sparse so that making it costs nothing.
constexpr off_t kLargePayload = off_t{192} << 20;

void make_sparse(const std::string& path, off_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

off_t size_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string insertion_input(const std::string& data_path, const std::string& out)
{
    return "1\n" + data_path + "\nruSt\n" + out + "\n";
}

// Waits until the program has asked for the output's name, after which it
// only writes; false when it ended before.
bool wait_for_save_prompt(const StartedProgram& program)
{
    const std::string prompt = kSaveName + kPngPrompt;
    // Up to a minute: a sanitized build under load takes a while to load the payload.
    for (int i = 0; i < 60000; ++i) {
        if (read_file(program.io_folder + "/out").find(prompt) != std::string::npos)
            return true;
        if (kill(program.pid, 0) != 0)
            return false;
        usleep(1000);
    }
    return false;
}

TEST(Signals, AnInheritedIgnoreStaysIgnoredDuringASave)
{
    for (int signal_number : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal_number);
        TempFolder folder;
        write_file(folder / "in.png", common_png());
        make_sparse(folder / "big.bin", kLargePayload);
        RunOptions options;
        options.folder = folder.path;
        options.ignored_signals = {signal_number};
        const StartedProgram program =
            start_program({"in.png"}, insertion_input("big.bin", "out.png"), options);
        // Sent over and over from the save prompt until the run ends, so some
        // arrive mid-write (and none before the ignore is in place).
        ASSERT_TRUE(wait_for_save_prompt(program));
        for (int i = 0; i < 30000; ++i) {
            siginfo_t info = {};
            if (waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid != 0)
                break;
            kill(program.pid, signal_number);
            usleep(2000);
        }
        const RunResult result = finish_program(program);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(size_of(folder / "out.png"), static_cast<off_t>(common_png().size()) + kLargePayload + 12);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"big.bin", "in.png", "out.png"}));
    }
}

TEST(Signals, ASaveKilledMidWriteLeavesNothingBehind)
{
    for (int signal_number : {SIGKILL, SIGQUIT, SIGTERM, SIGUSR1, SIGALRM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        TempFolder folder;
        write_file(folder / "in.png", common_png());
        write_file(folder / "out.png", "old contents");
        make_sparse(folder / "big.bin", kLargePayload);
        RunOptions options;
        options.folder = folder.path;
        const StartedProgram program =
            start_program({"in.png"}, insertion_input("big.bin", "out.png"), options);
        ASSERT_TRUE(wait_for_save_prompt(program));
        usleep(20000);
        kill(program.pid, signal_number);
        const RunResult result = finish_program(program);
        if (result.signal == 0) {
            // The save finished before the signal came: whole, then.
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(size_of(folder / "out.png"), static_cast<off_t>(common_png().size()) + kLargePayload + 12);
        }
        else {
            EXPECT_EQ(result.signal, signal_number);
            EXPECT_EQ(read_file(folder / "out.png"), "old contents");
        }
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"big.bin", "in.png", "out.png"}));
    }
}

TEST(Limits, AFileSizeLimitIsAFailedSaveNotADeath)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    write_file(folder / "big.bin", std::string(20000, 'b'));
    write_file(folder / "out.png", "old contents");
    RunOptions options;
    options.folder = folder.path;
    options.file_size_limit = 8192;
    options.keep_sigxfsz = true;
    const RunResult result = run_program({"in.png"}, insertion_input("big.bin", "out.png"), options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kWriteFailed);
    EXPECT_EQ(read_file(folder / "out.png"), "old contents");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"big.bin", "in.png", "out.png"}));
}

// A folder marked append-only (chattr +a) for the object's lifetime.
struct AppendOnlyFolder {
    TempFolder folder;
    bool marked = false;
    AppendOnlyFolder() = default;
    bool mark()
    {
        const std::string command = "chattr +a '" + folder.path + "' 2>/dev/null";
        marked = std::system(command.c_str()) == 0;
        return marked;
    }
    ~AppendOnlyFolder()
    {
        if (marked)
            (void)!std::system(("chattr -a '" + folder.path + "'").c_str());
    }
};

TEST(Limits, AnAppendOnlyFolderGetsNewFilesAndNoDebris)
{
    AppendOnlyFolder place;
    const TempFolder& folder = place.folder;
    write_file(folder / "in.png", common_png());
    write_file(folder / "five.bin", "hello");
    write_file(folder / "old.png", "old contents");
    if (!place.mark())
        GTEST_SKIP() << "cannot mark a folder append-only here (needs root and a file system with chattr)";
    RunOptions options;
    options.folder = folder.path;

    const RunResult created = run_program({"in.png"}, insertion_input("five.bin", "new.png"), options);
    EXPECT_EQ(created.status, 0);
    EXPECT_EQ(read_file(folder / "new.png").size(), common_png().size() + 17);

    // Replacing needs the old name removed, which the folder forbids.
    const RunResult replaced = run_program({"in.png"}, insertion_input("five.bin", "old.png"), options);
    EXPECT_EQ(replaced.status, 1);
    EXPECT_EQ(replaced.err, kWriteFailed);
    EXPECT_EQ(read_file(folder / "old.png"), "old contents");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"five.bin", "in.png", "new.png", "old.png"}));
}

// Another program changes the image while the dialogue waits for the name
// to save under, the image's own: the save leaves the other program's file
// as it is. Deterministic: the change comes while the program waits.
TEST(ConcurrentChange, ASaveOverTheImageKeepsAChangeMadeMeanwhile)
{
    const Bytes others = common_png().substr(0, 33) + chunk("ruSt", "the other program's") + common_png().substr(33);
    for (const bool by_rename : {false, true}) {
        SCOPED_TRACE(by_rename ? "replaced by a rename" : "rewritten in place");
        TempFolder folder;
        write_file(folder / "in.png", common_png());
        write_file(folder / "data.bin", "data");
        int answers[2];
        ASSERT_EQ(pipe2(answers, O_CLOEXEC), 0);
        RunOptions options;
        options.folder = folder.path;
        options.input_fd = answers[0];
        const StartedProgram program = start_program({"in.png"}, "", options);
        close(answers[0]);
        const std::string first = "1\ndata.bin\nruSt\n";
        ASSERT_EQ(write(answers[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
        ASSERT_TRUE(wait_for_save_prompt(program));
        if (by_rename) {
            write_file(folder / "new.png", others);
            ASSERT_EQ(rename((folder / "new.png").c_str(), (folder / "in.png").c_str()), 0);
        } else {
            write_file(folder / "in.png", others);
        }
        ASSERT_EQ(write(answers[1], "in.png\n", 7), 7);
        close(answers[1]);
        const RunResult result = finish_program(program);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, kWriteFailed);
        EXPECT_EQ(read_file(folder / "in.png"), others);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"data.bin", "in.png"}));
    }
}

// The chunk the insertion of `data` adds in front of IEND, for comparison.
Bytes inserted(const Bytes& data)
{
    const Bytes png = common_png();
    return png.substr(0, png.size() - 12) + chunk("ruSt", data) + png.substr(png.size() - 12);
}

TEST(NonRegularFiles, APipeOrProcFileToInsertIsReadToItsEnd)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    RunOptions options;
    options.folder = folder.path;

    // /dev/fd/3 as a shell's 3< <(...) gives it.
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const Bytes secret(100000, 's');  // more than a pipe holds at once
    options.fd3 = pipe_fds[0];
    const StartedProgram program =
        start_program({"in.png"}, insertion_input("/dev/fd/3", "pipe.png"), options);
    close(pipe_fds[0]);
    ASSERT_EQ(write(pipe_fds[1], secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
    close(pipe_fds[1]);
    const RunResult from_pipe = finish_program(program);
    EXPECT_EQ(from_pipe.status, 0);
    EXPECT_EQ(read_file(folder / "pipe.png"), inserted(secret));
    options.fd3 = -1;

    const RunResult from_proc =
        run_program({"in.png"}, insertion_input("/proc/sys/kernel/ostype", "proc.png"), options);
    EXPECT_EQ(from_proc.status, 0);
    EXPECT_EQ(read_file(folder / "proc.png"), inserted(read_file("/proc/sys/kernel/ostype")));
    EXPECT_NE(read_file("/proc/sys/kernel/ostype"), "");
}

TEST(NonRegularFiles, AFifoToInsertAndAPngFromAPipe)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    ASSERT_EQ(mkfifo((folder / "data.fifo").c_str(), 0600), 0);
    RunOptions options;
    options.folder = folder.path;
    // The writer has come and gone before the program opens the FIFO; the
    // test's own reader end keeps what it wrote there until then.
    const int keeper = open((folder / "data.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open((folder / "data.fifo").c_str(), O_WRONLY);
        (void)!write(fd, "from a fifo", 11);
        _exit(0);
    }
    waitpid(writer, nullptr, 0);
    const RunResult fifo = run_program({"in.png"}, insertion_input("data.fifo", "out.png"), options);
    close(keeper);
    EXPECT_EQ(fifo.status, 0);
    EXPECT_EQ(read_file(folder / "out.png"), inserted("from a fifo"));

    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    options.fd3 = pipe_fds[0];
    const StartedProgram program = start_program({"/dev/fd/3"}, "0\n", options);
    close(pipe_fds[0]);
    const Bytes png = common_png();
    ASSERT_EQ(write(pipe_fds[1], png.data(), png.size()), static_cast<ssize_t>(png.size()));
    close(pipe_fds[1]);
    const RunResult listed = finish_program(program);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, loaded("/dev/fd/3", kCommonListing));
}

TEST(NonRegularFiles, AnEndlessFileIsRefusedLikeOneTooLarge)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    RunOptions options;
    options.folder = folder.path;
    const RunResult result = run_program({"in.png"}, insertion_input("/dev/zero", "out.png"), options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loaded("in.png", kCommonListing) + kSelectInsert + kAllPrompt +
                              "/dev/zero\n\n\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"});
}

TEST(NonRegularFiles, FifosWithNobodyAtTheOtherEndDoNotBlock)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    ASSERT_EQ(mkfifo((folder / "f").c_str(), 0600), 0);
    RunOptions options;
    options.folder = folder.path;
    options.timeout_seconds = 20;

    // As the PNG: no writer, so it reads as empty, which is no PNG file.
    const RunResult as_png = run_program({"f"}, "", options);
    EXPECT_FALSE(as_png.timed_out);
    EXPECT_EQ(as_png.status, 0);
    EXPECT_EQ(as_png.out, "f\n\n");

    // As the file to insert: an empty chunk.
    const RunResult as_data = run_program({"in.png"}, insertion_input("f", "out.png"), options);
    EXPECT_FALSE(as_data.timed_out);
    EXPECT_EQ(as_data.status, 0);
    EXPECT_EQ(read_file(folder / "out.png"), inserted(""));

    // As the output: no reader, so the save fails.
    const RunResult as_output = run_program({"in.png"}, "2 0\nf\n", options);
    EXPECT_FALSE(as_output.timed_out);
    EXPECT_EQ(as_output.status, 1);
    EXPECT_EQ(as_output.err, kWriteFailed);
}

TEST(NonRegularFiles, AnOutputFifoWhoseReaderLeavesIsAFailedSave)
{
    TempFolder folder;
    const Bytes png = kSignature + chunk("IDAT", Bytes(1 << 20, 'd')) + chunk("IEND", "");
    write_file(folder / "in.png", png);
    ASSERT_EQ(mkfifo((folder / "f").c_str(), 0600), 0);
    // The reader is there when the output opens, and leaves after a moment
    // having read nothing: the rest of the megabyte has nowhere to go.
    const int reader = open((folder / "f").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunOptions options;
    options.folder = folder.path;
    const StartedProgram program = start_program({"in.png"}, "2 0\nf\n", options);
    usleep(300000);
    close(reader);
    const RunResult result = finish_program(program);
    EXPECT_EQ(result.signal, 0) << "killed by SIGPIPE";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kWriteFailed);
}

}  // namespace
