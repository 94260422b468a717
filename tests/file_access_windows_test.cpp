// The file layer on Windows (run under Wine here): no sharing, whole files,
// outputs that replace their target in one step or leave it as it was.
#include "platform/file_access.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A fresh temporary folder for each test, named by process id and tick count, and emptied and
// removed again when the test ends.
struct Folder {
    std::string path;
    Folder()
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        path = std::string(base) + "pngchunk-test-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount());
        CreateDirectoryA(path.c_str(), nullptr);
    }
    ~Folder()
    {
        // Deletes only files; a test that makes a subfolder removes it itself, otherwise
        // RemoveDirectoryA fails on the non-empty folder.
        for (const std::string& name : names())
            DeleteFileA((path + "\\" + name).c_str());
        RemoveDirectoryA(path.c_str());
    }
    std::string operator/(const std::string& name) const { return path + "\\" + name; }
    // Entry names in the order FindFirstFileA/FindNextFileA return them, without "." and ".."; an
    // unreadable folder gives an empty list.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        WIN32_FIND_DATAA entry;
        const HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            return found;
        do {
            const std::string name = entry.cFileName;
            if (name != "." && name != "..")
                found.push_back(name);
        } while (FindNextFileA(find, &entry));
        FindClose(find);
        return found;
    }
};

// Reads a whole file through the file layer itself, or returns "<unreadable>" if it cannot be
// opened, sized or read.
std::string contents(const std::string& path)
{
    FileHolder holder = closed_holder();
    std::uint32_t size = 0;
    if (!open_for_read(holder, path.c_str()) || !file_size(holder, size))
        return "<unreadable>";
    std::string text(size, '\0');
    // An empty file skips the read, as there is nothing to read into.
    const bool read = size == 0 || read_into(holder, &text[0], size);
    close_file(holder);
    return read ? text : "<unreadable>";
}

TEST(WindowsFiles, WholeFilesAreCreatedAndReplacedWithNothingLeftBehind)
{
    Folder folder;
    const std::string path = folder / "out.bin";
    EXPECT_TRUE(write_whole_file(path.c_str(), "first", 5));
    EXPECT_EQ(contents(path), "first");
    EXPECT_TRUE(write_whole_file(path.c_str(), "2nd", 3));
    EXPECT_EQ(contents(path), "2nd");
    // A zero-length write still replaces the file, leaving it empty.
    EXPECT_TRUE(write_whole_file(path.c_str(), "", 0));
    EXPECT_EQ(contents(path), "");
    // The replacements left no temporary files beside the target.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.bin"});
}

TEST(WindowsFiles, AFileHeldByAnotherHandleIsNeitherReadNorReplaced)
{
    Folder folder;
    const std::string path = folder / "held.png";
    ASSERT_TRUE(write_whole_file(path.c_str(), "data", 4));
    // Share mode 0 keeps every other handle out while this one is open.
    const HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    FileHolder holder = closed_holder();
    EXPECT_FALSE(open_for_read(holder, path.c_str()));
    // The held file must stay exactly as it was.
    EXPECT_FALSE(write_whole_file(path.c_str(), "new", 3));
    CloseHandle(other);
    EXPECT_EQ(contents(path), "data");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"held.png"});
}

TEST(WindowsFiles, OutputsThatCannotBeMadeFail)
{
    Folder folder;
    // A path whose parent folder does not exist.
    EXPECT_FALSE(write_whole_file((folder / "missing\\out.bin").c_str(), "x", 1));
    CreateDirectoryA((folder / "dir").c_str(), nullptr);
    // An existing folder cannot be replaced by a file.
    EXPECT_FALSE(write_whole_file((folder / "dir").c_str(), "x", 1));
    RemoveDirectoryA((folder / "dir").c_str());
    EXPECT_TRUE(folder.names().empty());
}

TEST(WindowsFiles, ClosingWithoutCommitLeavesTheTargetAsItWas)
{
    Folder folder;
    const std::string path = folder / "target";
    ASSERT_TRUE(write_whole_file(path.c_str(), "old", 3));
    FileHolder holder = closed_holder();
    ASSERT_TRUE(open_for_write(holder, path.c_str()));
    ASSERT_TRUE(write_from(holder, "new contents", 12));
    // Closing without commit_write discards the written bytes; the close itself still reports
    // success.
    EXPECT_TRUE(close_file(holder));
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"target"});
}

TEST(WindowsFiles, ReadingStopsAtTheEndOfTheFile)
{
    Folder folder;
    const std::string path = folder / "ten";
    ASSERT_TRUE(write_whole_file(path.c_str(), "0123456789", 10));
    FileHolder holder = closed_holder();
    ASSERT_TRUE(open_for_read(holder, path.c_str()));
    std::uint32_t size = 0;
    ASSERT_TRUE(file_size(holder, size));
    EXPECT_EQ(size, 10u);
    char buffer[20];
    EXPECT_TRUE(read_into(holder, buffer, 4));
    // Only 6 of the 10 bytes remain after the first 4, so a read of 7 fails.
    EXPECT_FALSE(read_into(holder, buffer, 7));
    EXPECT_TRUE(close_file(holder));
    // Closing an already closed holder also succeeds.
    EXPECT_TRUE(close_file(holder));
}

TEST(WindowsFiles, HeapBlocksGrowKeepingTheirContents)
{
    ByteBuffer buffer = {nullptr, 0};
    ASSERT_TRUE(buffer_resize(buffer, 12));
    EXPECT_EQ(buffer.size, 12u);
    std::memcpy(buffer.data, "hello world!", 12);
    // Grows 12 bytes to 1 MiB; the first 12 bytes must come through unchanged.
    ASSERT_TRUE(buffer_resize(buffer, 1 << 20));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), 12), "hello world!");
    release_block(buffer.data);
}

}  // namespace
