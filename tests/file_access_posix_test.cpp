// The file layer on POSIX: what only this system has (modes, links, FIFOs,
// signals, resource limits), with real files and real failures. The contracts
// common to every system are in file_access_contract_test.cpp.
#include "platform/file_access.h"
#include "platform/standard_streams.h"
#include "platform/stream_access.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// Keeps only the permission and special bits of the mode (`& 07777`) and drops the file-type bits,
// so a regular file made with 0640 compares equal to 0640u.
mode_t mode_of(const std::string& path)
{
    struct stat st;
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int in_child(Body body)
{
    // Both processes return from fork; only the child, where pid is 0, runs the body.
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // The child leaves with _exit, so it never returns into the test runner and runs the
        // remaining tests a second time.
        _exit(0);
    }
    int status = 0;
    // Blocks until the child ends; callers decode the status with WIFEXITED/WIFSIGNALED.
    waitpid(pid, &status, 0);
    return status;
}

TEST(FileHolder, MissingFileIsNotOpened)
{
    TempFolder folder;
    FileHolder holder = closed_holder();
    EXPECT_FALSE(open_for_read(holder, (folder / "missing").c_str()));
    // A failed open must leave the holder marked closed, not holding a stale handle.
    EXPECT_EQ(holder.handle, kClosedFile);
}

TEST(FileHolder, ShortReadsAreRepeatedUntilAllBytesArrive)
{
    TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer sends one byte on this pipe once its open of the FIFO has gone through, so the
    // parent knows a writer exists before it opens.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Lets the writer's open go through before the holder opens the FIFO.
    const int keeper = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const pid_t writer = fork();
    if (writer == 0) {
        // Does not block, because the keeper is already a reader of the FIFO.
        const int fd = open(fifo.c_str(), O_WRONLY);
        (void)!write(ready[1], "r", 1);
        // Gives the parent time to open the FIFO and start reading before the first piece arrives.
        usleep(20000);
        // The three pieces come 3 + 4 + 3 = 10 bytes, 20 ms apart, so each arrives as its own
        // short read.
        for (const char* piece : {"abc", "defg", "hij"}) {
            (void)!write(fd, piece, std::strlen(piece));
            usleep(20000);
        }
        _exit(0);
    }
    char signal_byte;
    ASSERT_EQ(read(ready[0], &signal_byte, 1), 1);
    FileHolder holder = closed_holder();
    ASSERT_TRUE(open_for_read(holder, fifo.c_str()));
    // Once the keeper is closed the holder is the only reader, so the writer's exit ends the
    // stream.
    close(keeper);
    // A FIFO has no size to report.
    EXPECT_FALSE(size_is_known(holder));
    char buffer[10];
    // Asks for all 10 bytes at once; it can only succeed by repeating the read after each short
    // piece.
    EXPECT_TRUE(read_into(holder, buffer, 10));
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    close_file(holder);
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST(FileHolder, OpensDoNotWaitForAPeer)
{
    TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A child, so that a blocking open fails the test by its alarm, not by hanging.
    const int status = in_child([&] {
        // If an open blocks, SIGALRM kills the child after 10 seconds, and the parent sees a
        // signal instead of exit status 0.
        alarm(10);
        FileHolder holder = closed_holder();
        if (!open_for_read(holder, fifo.c_str()))
            _exit(2);
        char byte;
        // Starts at 1, so the check below shows read_some itself set it to 0.
        std::uint32_t done = 1;
        if (!read_some(holder, &byte, 1, done) || done != 0)
            _exit(3);  // no writer: the FIFO reads as empty
        close_file(holder);
        // Nothing has the FIFO open for reading now.
        if (write_whole_file(fifo.c_str(), "x", 1))
            _exit(4);  // no reader: the output fails
        _exit(0);
    });
    // Distinct exit codes 2, 3 and 4 show which step failed; a signal means an open or read
    // blocked.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// While an output is open the file layer has SIGPIPE ignored, so that a
// FIFO's reader leaving is a failed write; standard output's reader leaving
// still ends a program started with SIGPIPE at its default, by that signal,
// and leaves no temporary file.
TEST(StandardOutput, AReaderGoneEndsTheProgramBySigpipeWhileAnOutputIsOpen)
{
    TempFolder folder;
    write_file(folder / "target", "old");
    const int status = in_child([&] {
        // The child starts with SIGPIPE at its default, as a program normally would.
        std::signal(SIGPIPE, SIG_DFL);
        guard_standard_streams();
        int ends[2];
        // Standard output now goes into the pipe.
        if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
            _exit(2);
        // With the read end closed the pipe has no reader, so any write to standard output raises
        // SIGPIPE.
        close(ends[0]);
        FileHolder holder = closed_holder();
        // An output is open and has "new" written to it but not committed, so the file layer has
        // SIGPIPE ignored at this point.
        if (!open_for_write(holder, (folder / "target").c_str()) || !write_from(holder, "new", 3))
            _exit(3);
        // Must end the child by SIGPIPE despite the open output; reaching the next line is a
        // failure.
        write_output(OutputStream{nullptr}, "x", 1);
        _exit(4);  // not reached
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    // The uncommitted "new" never reached the target, and no temporary file was left behind.
    EXPECT_EQ(read_file(folder / "target"), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"target"});
}

TEST(WholeFile, NewFileGetsTheUmaskModeAndAReplacedFileKeepsItsMode)
{
    TempFolder folder;
    // With mask 027 a new file made with mode 0666 comes out as 0666 & ~027 = 0640.
    const mode_t old_mask = umask(027);
    EXPECT_TRUE(write_whole_file((folder / "new").c_str(), "x", 1));
    // Restored at once, so that the other tests run with the process's own mask.
    umask(old_mask);
    EXPECT_EQ(mode_of(folder / "new"), 0640u);

    write_file(folder / "kept", "old");
    // An unusual mode that the replacement must carry over.
    chmod((folder / "kept").c_str(), 0604);
    EXPECT_TRUE(write_whole_file((folder / "kept").c_str(), "new", 3));
    EXPECT_EQ(mode_of(folder / "kept"), 0604u);
    EXPECT_EQ(read_file(folder / "kept"), "new");
}

TEST(WholeFile, WritesThroughSymbolicLinksAndKeepsThem)
{
    TempFolder folder;
    write_file(folder / "real", "old");
    // A relative link, resolved against the link's own folder, next to an absolute link whose
    // target does not exist yet.
    ASSERT_EQ(symlink("real", (folder / "link").c_str()), 0);
    ASSERT_EQ(symlink((folder / "absent").c_str(), (folder / "dangling").c_str()), 0);
    EXPECT_TRUE(write_whole_file((folder / "link").c_str(), "new", 3));
    // Writing through a dangling link creates the file it points to.
    EXPECT_TRUE(write_whole_file((folder / "dangling").c_str(), "made", 4));
    struct stat st;
    // lstat looks at the link itself, so this checks it was not replaced by a regular file.
    ASSERT_EQ(lstat((folder / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(folder / "real"), "new");
    EXPECT_EQ(read_file(folder / "absent"), "made");
    // No temporary files remain, and both links still exist beside their targets.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"absent", "dangling", "link", "real"}));
}

TEST(WholeFile, DevicesAreWrittenInPlace)
{
    // Success shows the device is written directly rather than replaced by a new file.
    EXPECT_TRUE(write_whole_file("/dev/null", "discarded", 9));
}

TEST(WholeFile, OutputsThatCannotBeCreatedFailAndChangeNothing)
{
    TempFolder folder;
    write_file(folder / "readonly", "keep");
    chmod((folder / "readonly").c_str(), 0444);
    ASSERT_EQ(mkdir((folder / "dir").c_str(), 0755), 0);
    // A folder with mode 0555 lets no one but root create entries in it.
    ASSERT_EQ(mkdir((folder / "closed").c_str(), 0555), 0);
    // Only the two permission cases depend on this; a missing parent or a folder as target fails
    // even for root.
    const bool root = geteuid() == 0;  // root writes anywhere
    EXPECT_FALSE(write_whole_file((folder / "missing/out").c_str(), "x", 1));
    EXPECT_FALSE(write_whole_file((folder / "dir").c_str(), "x", 1));
    if (!root) {
        EXPECT_FALSE(write_whole_file((folder / "readonly").c_str(), "x", 1));
        EXPECT_FALSE(write_whole_file((folder / "closed/out").c_str(), "x", 1));
    }
    EXPECT_EQ(read_file(folder / "readonly"), "keep");
    // None of the failures created a file or left a temporary one.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"closed", "dir", "readonly"}));
}

TEST(WholeFile, AWriteThatFailsPartWayLeavesTheOldFileExactly)
{
    TempFolder folder;
    const std::string path = folder / "target";
    // The old file is 5000 bytes, more than the limit set below, so the limit can only catch
    // writing and not the file as it already is.
    const std::string old(5000, 'o');
    write_file(path, old);
    const int status = in_child([&] {
        // With SIGXFSZ ignored, going past the size limit makes the write fail instead of killing
        // the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {4096, 4096};
        // A 4096-byte file-size limit in the child only, so the 100000-byte write fails after 4096
        // bytes.
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(100000, 'n');
        // The result is reversed: exit 0 means the failure was reported.
        _exit(write_whole_file(path.c_str(), big.data(), static_cast<std::uint32_t>(big.size())) ? 1
                                                                                                 : 0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(read_file(path), old);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"target"});
}

TEST(WholeFile, InterruptDuringAWriteRemovesTheTemporaryFile)
{
    // Each signal gets its own folder and child.
    for (int signal_number : {SIGINT, SIGTERM}) {
        TempFolder folder;
        const std::string path = folder / "target";
        write_file(path, "old");
        const int status = in_child([&] {
            FileHolder holder = closed_holder();
            if (!open_for_write(holder, path.c_str()) || !write_from(holder, "partial", 7))
                _exit(3);
            // Both signals are at their default disposition here, so the process must still end by
            // that signal after the temporary file is gone.
            std::raise(signal_number);
            _exit(4);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        // The partial "partial" never replaced the target.
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(folder.names(), std::vector<std::string>{"target"});
    }
}

// Contents must survive every resize, up and down, across small and large
// blocks and through an empty one, and every byte of each block be usable.
TEST(Buffer, ContentsSurviveResizesAcrossLargeAndSmallBlocks)
{
    // Neighbouring sizes that differ by one byte, a very large size, a shrink to 100, then to 0
    // and a regrowth from empty.
    const std::uint32_t sizes[] = {1, (2u << 20) - 16, (2u << 20) - 15, (3u << 20) + 5,
                                   (64u << 20) + 1, 100, 0, 5u << 20};
    ByteBuffer buffer = {nullptr, 0};
    std::uint32_t filled = 0;
    for (const std::uint32_t size : sizes) {
        ASSERT_TRUE(buffer_resize(buffer, size)) << size;
        ASSERT_EQ(buffer.size, size);
        // Every block, whatever its size, must start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data) % 16, 0u) << size;
        // Only bytes present both before and after a resize must survive: going from 100 to 0
        // keeps none, and from 0 to 5 MiB checks none.
        const std::uint32_t kept = filled < size ? filled : size;
        for (std::uint32_t i = 0; i < kept; ++i)
            if (buffer.data[i] != static_cast<std::uint8_t>(i * 7 + 1))
                FAIL() << "byte " << i << " changed when resizing to " << size;
        for (std::uint32_t i = 0; i < size; ++i)
            buffer.data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        filled = size;
    }
    release_block(buffer.data);
}

TEST(Buffer, ResizeKeepsContentsAndFailureChangesNothing)
{
    ByteBuffer buffer = {nullptr, 0};
    ASSERT_TRUE(buffer_resize(buffer, 12));
    EXPECT_EQ(buffer.size, 12u);
    std::memcpy(buffer.data, "hello world!", 12);
    ASSERT_TRUE(buffer_resize(buffer, 100000));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), 12), "hello world!");
#if !defined(PNGCHUNK_SANITIZED)
    const int status = in_child([&] {
        // Caps the child's address space at 256 MiB, so a request near 4 GiB cannot succeed.
        const rlimit limit = {std::size_t{256} << 20, std::size_t{256} << 20};
        setrlimit(RLIMIT_AS, &limit);
        std::uint8_t* before = buffer.data;
        const bool grew = buffer_resize(buffer, 0xFFFFFF00u);
        // Exit 0 only if the resize reported failure and left the data pointer and the 100000-byte
        // size as they were.
        _exit(!grew && buffer.data == before && buffer.size == 100000 ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
    release_block(buffer.data);
}

}  // namespace
