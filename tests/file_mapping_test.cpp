// The file blocks of pngchunk, as file_mapping.h states them, with real files
// on every system (on Windows under Wine): mapped regular files held against
// writers, the limits, streams read into memory as they arrive, ranges
// written out, outputs that replace a mapped file, and (POSIX) a file
// shortened under its mapping.
#include "platform/file_access.h"
#include "platform/file_mapping.h"
#include "platform/stream_access.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Names of this process's own: ctest runs the cases side by side.
std::string scratch_name(const char* ending)
{
#ifdef _WIN32
    const unsigned long id = GetCurrentProcessId();
#else
    const auto id = static_cast<unsigned long>(getpid());
#endif
    return "file_mapping_test-" + std::to_string(id) + ending;
}
const std::string kPathName = scratch_name(".tmp");
const std::string kOtherName = scratch_name(".out");
const char* const kPath = kPathName.c_str();
const char* const kOther = kOtherName.c_str();

constexpr std::uint64_t kMiB = 1 << 20;
const std::uint8_t kStart[] = {'P', 'N', 'G', '!'};
const InputLimits kAnySize = {UINT32_MAX, nullptr, 0};

// Bytes that differ from page to page and from one offset to the next.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

void write_text(const char* path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string read_text(const char* path)
{
    std::string bytes;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return "<missing>";
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

std::string bytes_of(const FileBlock& block)
{
    return block.size == 0 ? std::string()
                           : std::string(reinterpret_cast<const char*>(block.data), block.size);
}

struct Files {
    ~Files()
    {
        std::remove(kPath);
        std::remove(kOther);
    }
};

// The output holds the pieces of blocks given, one after the other.
struct Piece {
    const FileBlock* block;
    std::uint32_t offset, count;
};
bool write_pieces(const char* path, std::initializer_list<Piece> pieces)
{
    FileHolder holder = closed_holder();
    bool written = open_for_write(holder, path);
    for (const Piece& p : pieces)
        written = written && write_block_range(holder, *p.block, p.offset, p.count);
    written = written && commit_write(holder);
    close_file(holder);
    return written;
}

#ifndef _WIN32

// A stream through a pipe, offered as /dev/fd/N: `bytes` are written, and the
// pipe is closed only when `close_after` says so or the object goes.
struct PipeStream {
    int ends[2] = {-1, -1};
    std::thread writer;
    std::string path;
    PipeStream(const std::string& bytes, bool close_after)
    {
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        path = "/dev/fd/" + std::to_string(ends[0]);
        writer = std::thread([this, bytes, close_after] {
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;  // the reader has gone
                done += static_cast<std::size_t>(n);
            }
            if (close_after)
                close_writer();
        });
    }
    void close_writer()
    {
        if (ends[1] >= 0)
            close(ends[1]);
        ends[1] = -1;
    }
    ~PipeStream()
    {
        close(ends[0]);
        writer.join();
        close_writer();
    }
};

#endif

TEST(FileBlock, ARegularFileIsMappedAndHeldAgainstWriters)
{
    Files files;
    const std::string bytes = pattern(3 * kMiB + 5);
    write_text(kPath, bytes);
    FileBlock block = empty_block();
    ASSERT_TRUE(load_file_block(kPath, kAnySize, block));
    EXPECT_TRUE(block.mapped);
    EXPECT_TRUE(bytes_of(block) == bytes);

    // Other readers are welcome; a writer, or a program that wants the file
    // for itself alone, is kept out until the block lets the file go.
    InputStream reader = closed_input();
    StreamError why = {StreamFailure::none, 0};
    EXPECT_TRUE(open_input(reader, kPath, kAnySize, why));
    close_input(reader);
    FileHolder exclusive = closed_holder();
    EXPECT_FALSE(open_for_read(exclusive, kPath));
    EXPECT_FALSE(write_pieces(kPath, {}));
    release_file_block(block);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_TRUE(open_for_read(exclusive, kPath));
    close_file(exclusive);
}

TEST(FileBlock, SizesAgainstTheLimit)
{
    struct Case {
        const char* name;
        std::string bytes;
        InputLimits limits;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"an empty file is an empty block", "", kAnySize, true},
        {"exactly at the limit", "12345", {5, nullptr, 0}, true},
        {"one byte over the limit is refused", "123456", {5, nullptr, 0}, false},
        {"a mapped file's start is not checked here", "hello", {UINT32_MAX, kStart, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        write_text(kPath, c.bytes);
        FileBlock block = empty_block();
        EXPECT_EQ(load_file_block(kPath, c.limits, block), c.loads);
        EXPECT_EQ(bytes_of(block), c.loads ? c.bytes : "");
        EXPECT_EQ(block.data == nullptr, c.bytes.empty() || !c.loads);
        release_file_block(block);
    }
    FileBlock block = empty_block();
    EXPECT_FALSE(load_file_block("no-such-file.png", kAnySize, block));
    EXPECT_FALSE(load_file_block(".", kAnySize, block)) << "a folder";
    EXPECT_EQ(block.data, nullptr);
}

TEST(FileBlock, RangesGoOutFromMappedAndReadBlocksAlike)
{
    Files files;
    const std::string bytes = pattern(2 * kMiB + 3);
    write_text(kPath, bytes);
    std::vector<FileBlock> blocks(1, empty_block());
    ASSERT_TRUE(load_file_block(kPath, kAnySize, blocks[0]));
#ifndef _WIN32
    // The same bytes through a pipe: a block of the program's own memory.
    std::signal(SIGPIPE, SIG_IGN);
    PipeStream stream(bytes, true);
    blocks.push_back(empty_block());
    ASSERT_TRUE(load_file_block(stream.path.c_str(), kAnySize, blocks[1]));
#endif
    const FileBlock empty = empty_block();
    for (FileBlock& block : blocks) {
        SCOPED_TRACE(block.mapped ? "mapped" : "read");
        ASSERT_TRUE(write_pieces(kOther, {{&block, 0, block.size}, {&empty, 0, 0}}));
        EXPECT_TRUE(read_text(kOther) == bytes);

        ASSERT_TRUE(write_pieces(kOther, {{&block, 7, 100}, {&block, block.size - 3, 3},
                                          {&block, block.size, 0}}));
        EXPECT_EQ(read_text(kOther), bytes.substr(7, 100) + bytes.substr(bytes.size() - 3));

        // A range past the end fails the output, which then leaves nothing.
        std::remove(kOther);
        EXPECT_FALSE(write_pieces(kOther, {{&block, 1, block.size}}));
        EXPECT_FALSE(write_pieces(kOther, {{&block, block.size + 1, 0}}));
        EXPECT_EQ(read_text(kOther), "<missing>");
        release_file_block(block);
    }
}

TEST(FileBlock, AnOutputMayReplaceTheMappedFileItself)
{
    Files files;
    const std::string old_bytes = pattern(kMiB + 1);
    write_text(kPath, old_bytes);
    FileBlock block = empty_block();
    ASSERT_TRUE(load_file_block(kPath, kAnySize, block));
    const std::uint8_t* address = block.data;

    // Another file: nothing to make way for, the file stays held.
    FileIdentity replaced = unknown_identity();
    ASSERT_TRUE(make_way_for_output(block, kOther, replaced));
    EXPECT_FALSE(replaced.known);
    FileHolder exclusive = closed_holder();
    EXPECT_FALSE(open_for_read(exclusive, kPath));

    // The block's own file: the output replaces it, while the block keeps
    // its address and its old bytes, and writes them out again.
    ASSERT_TRUE(make_way_for_output(block, kPath, replaced));
    EXPECT_TRUE(replaced.known) << "the output must find the file as it was loaded";
    EXPECT_EQ(block.data, address);
    ASSERT_TRUE(write_pieces(kPath, {{&block, 1, 10}, {&block, 0, 1}}));
    EXPECT_EQ(read_text(kPath), old_bytes.substr(1, 10) + old_bytes.substr(0, 1));
    EXPECT_TRUE(bytes_of(block) == old_bytes);
    release_file_block(block);
}

#ifndef _WIN32

TEST(FileBlock, StreamsAreReadAsTheyArriveAndStoppedAtOnce)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string png_start = "PNG!and more";
    struct Case {
        const char* name;
        std::string bytes;
        InputLimits limits;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"several steps of memory", pattern(3 * kMiB + 5), kAnySize, true},
        {"exactly at the limit", pattern(kMiB + 1), {kMiB + 1, nullptr, 0}, true},
        {"one byte over the limit", pattern(kMiB + 2), {kMiB + 1, nullptr, 0}, false},
        {"the start it must have", png_start, {UINT32_MAX, kStart, 4}, true},
        {"a start that is wrong", "PNG?and more", {UINT32_MAX, kStart, 4}, false},
        {"a stream that ends before its start is whole", "PNG", {UINT32_MAX, kStart, 4}, false},
        {"an empty stream", "", kAnySize, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeStream stream(c.bytes, true);
        FileBlock block = empty_block();
        EXPECT_EQ(load_file_block(stream.path.c_str(), c.limits, block), c.loads);
        EXPECT_FALSE(block.mapped);
        EXPECT_TRUE(bytes_of(block) == (c.loads ? c.bytes : ""));
        release_file_block(block);
    }

    // Refused without waiting for the rest: the writer still holds its end
    // open (a wait for the end of the stream would never return).
    PipeStream wrong_start("\x89PNG\r\n\x1a\x0b", false);
    FileBlock block = empty_block();
    const InputLimits png = {UINT32_MAX, reinterpret_cast<const std::uint8_t*>("\x89PNG\r\n\x1a\n"), 8};
    EXPECT_FALSE(load_file_block(wrong_start.path.c_str(), png, block));
    PipeStream too_long(pattern(kMiB + 2), false);
    EXPECT_FALSE(load_file_block(too_long.path.c_str(), {kMiB + 1, nullptr, 0}, block));

    // An endless device: refused at its limit, or at its start.
    EXPECT_FALSE(load_file_block("/dev/zero", {5 * kMiB, nullptr, 0}, block));
    EXPECT_FALSE(load_file_block("/dev/zero", png, block));
    EXPECT_EQ(block.data, nullptr);
}

void shorten(const char* path, off_t size)
{
    const int fd = open(path, O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

TEST(FileBlock, AFileShortenedUnderItsMappingIsAFailedRead)
{
    Files files;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    write_text(kPath, pattern(4 * page));
    FileBlock block = empty_block();
    ASSERT_TRUE(load_file_block(kPath, kAnySize, block));
    shorten(kPath, static_cast<off_t>(page));
    struct sigaction before;
    sigaction(SIGBUS, nullptr, &before);

    volatile std::uint8_t sum = 0;
    auto touch = [&](std::size_t offset) {
        return read_guarded([&] { sum = static_cast<std::uint8_t>(sum + block.data[offset]); });
    };
    EXPECT_TRUE(touch(page - 1)) << "the page that is left";
    EXPECT_FALSE(touch(2 * page)) << "a page past the new end";
    EXPECT_FALSE(touch(page)) << "again";
    EXPECT_TRUE(touch(0));

    // The handler is there only around a guarded read.
    struct sigaction now;
    sigaction(SIGBUS, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler);

    // Writing the lost range out fails too, and leaves nothing.
    std::remove(kOther);
    EXPECT_FALSE(write_pieces(kOther, {{&block, 0, block.size}}));
    EXPECT_EQ(read_text(kOther), "<missing>");
    release_file_block(block);
}

TEST(FileBlockDeathTest, ASigbusThatIsNoShortenedFileStillEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(read_guarded([] { std::raise(SIGBUS); }), testing::KilledBySignal(SIGBUS), "");
}

#endif

}  // namespace
