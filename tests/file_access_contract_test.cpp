// The file layer's contracts, as file_access.h states them, checked on every
// system with real files (on Windows under Wine). Faults the system cannot be
// made to produce on demand come through the read and write seam.
#include "platform/file_access.h"
#include "platform/file_faults.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#else
#include "test_files.h"
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A new empty folder, removed with everything in it afterwards.
struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        // The counter keeps names distinct within the process even when rand() repeats.
        static int counter = 0;
        const fs::path base = fs::temp_directory_path();
        for (;;) {
            path = base / ("pngchunk-contract-" + std::to_string(std::rand()) + "-" +
                           std::to_string(++counter));
            // create_directory returns false when the name is already taken, so the loop draws
            // another name.
            if (fs::create_directory(path))
                break;
        }
    }
    ~ScratchFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // Copies are deleted, since each copy would remove the same folder when destroyed.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path))
            found.push_back(entry.path().filename().string());
        // Sorted, so the comparisons with a vector do not depend on the order the directory is
        // listed in.
        std::sort(found.begin(), found.end());
        return found;
    }
};

std::string contents(const std::string& path)
{
    FileHolder holder = closed_holder();
    std::uint32_t size = 0;
    // Any failure to open or size the file, or a short read, gives "<unreadable>", which no test
    // writes as contents.
    if (!open_for_read(holder, path.c_str()) || !file_size(holder, size))
        return "<unreadable>";
    std::string text(size, '\0');
    // An empty file skips read_into, so no zero-byte read is asked for.
    const bool read = size == 0 || read_into(holder, &text[0], size);
    close_file(holder);
    return read ? text : "<unreadable>";
}

bool write_text(const std::string& path, const std::string& text)
{
    // The whole text goes through write_whole_file, the path the file layer uses for complete
    // outputs.
    return write_whole_file(path.c_str(), text.data(), static_cast<std::uint32_t>(text.size()));
}

// Replaces the system's reads and writes for the object's lifetime.
struct Seam {
    Seam(ReadCall read, WriteCall write)
    {
        // Sets the global read and write calls the file layer goes through.
        g_read_call = read;
        g_write_call = write;
    }
    ~Seam()
    {
        // Restores the system calls, not the values in force before, so seams must not nest; the
        // test below closes its first seam before opening the second.
        g_read_call = system_read;
        g_write_call = system_write;
    }
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;
};

long read_three_at_most(NativeFile file, void* destination, std::uint32_t count)
{
    // At most 3 bytes a call, so a reader that does not repeat short reads gets only part of the
    // file.
    return system_read(file, destination, std::min<std::uint32_t>(count, 3));
}

long write_seven_at_most(NativeFile file, const void* source, std::uint32_t count)
{
    return system_write(file, source, std::min<std::uint32_t>(count, 7));
}

// The disk fills after 4 KiB.
std::uint32_t g_room = 0;
long write_until_full(NativeFile file, const void* source, std::uint32_t count)
{
    // Once the room is spent every write fails with -1; e.g. with 4096 bytes left, a 100000-byte
    // request moves at most 4096 and the next call fails.
    if (g_room == 0)
        return -1;
    const long n = system_write(file, source, std::min(count, g_room));
    if (n > 0)
        g_room -= static_cast<std::uint32_t>(n);
    return n;
}

// Another program holding `path` for itself while the object lives.
struct HeldElsewhere {
#ifdef _WIN32
    HANDLE handle;
    // Share mode 0 lets no other open of the file succeed while this handle lives.
    explicit HeldElsewhere(const std::string& path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldElsewhere() { CloseHandle(handle); }
#else
    // On POSIX a LockHolder on the path stands for the other program.
    LockHolder lock;
    explicit HeldElsewhere(const std::string& path) : lock(path) {}
#endif
};

TEST(FileContract, WholeFilesAreCreatedAndReplacedWithNothingLeftBehind)
{
    ScratchFolder folder;
    const std::string path = folder / "out.bin";
    EXPECT_TRUE(write_text(path, "first"));
    EXPECT_EQ(contents(path), "first");
    // A shorter text after a longer one checks that a replacement leaves none of the old bytes
    // behind.
    EXPECT_TRUE(write_text(path, "2nd"));
    EXPECT_EQ(contents(path), "2nd");
    EXPECT_TRUE(write_text(path, ""));
    EXPECT_EQ(contents(path), "");
    // Only the target remains, so no temporary file outlives a write.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.bin"});
}

// In code page 932 the second byte of 表, ソ, 予 and 能 is 0x5C, the byte of
// '\\'. Such names are saved, and replaced, like any other; on POSIX the same
// bytes are an ordinary name.
TEST(FileContract, NamesWhoseCharactersEndInTheByteOfABackslash)
{
#ifdef _WIN32
    // The names below only mean what the comment above says under code page 932.
    if (GetACP() != 932)
        GTEST_SKIP() << "the process code page is " << GetACP() << ", not 932";
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    ScratchFolder folder;
    // The third name has no extension, so the 0x5C byte is the last byte of the name.
    const char* names[] = {"\x95\x5c.png", "\x83\x5c\x83\x74\x83\x67.png", "\x97\x5c\x94\x5c"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = folder.path.string() + separator + name;
        EXPECT_TRUE(write_text(path, "first"));
        EXPECT_TRUE(write_text(path, "second"));
        EXPECT_EQ(contents(path), "second");
    }
    // Nothing else is left in the folder (counted, since the names are not
    // in the encoding the C++ library would convert them to).
    std::size_t entries = 0;
    for (auto it = fs::directory_iterator(folder.path); it != fs::directory_iterator(); ++it)
        ++entries;
    // Three entries: each name was written twice, and the second write replaced the first in
    // place.
    EXPECT_EQ(entries, 3u);
}

TEST(FileContract, ShortReadsAndWritesAreRepeatedUntilEveryByteMoved)
{
    ScratchFolder folder;
    const std::string path = folder / "f";
    const std::string text = "a text longer than one short transfer";
    {
        Seam seam(system_read, write_seven_at_most);
        // The 37-byte text takes six writes of at most 7 bytes: five of 7 and one of 2.
        ASSERT_TRUE(write_text(path, text));
    }
    Seam seam(read_three_at_most, system_write);
    // Reading it back takes thirteen reads of at most 3 bytes: twelve of 3 and one of 1.
    EXPECT_EQ(contents(path), text);
}

TEST(FileContract, AWriteThatFailsPartWayLeavesTheOldFileAndNothingElse)
{
    ScratchFolder folder;
    const std::string old_path = folder / "old";
    const std::string new_path = folder / "new";
    ASSERT_TRUE(write_text(old_path, "old contents"));
    const std::string big(100000, 'n');
    Seam seam(system_read, write_until_full);
    // The room is set again before each write, since the failed write above spent it.
    g_room = 4096;
    EXPECT_FALSE(write_text(old_path, big));
    g_room = 4096;
    EXPECT_FALSE(write_text(new_path, big));
    EXPECT_EQ(contents(old_path), "old contents");
    // Neither the replaced file nor the new one was left half written, and no other file remains.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"old"});
}

TEST(FileContract, ClosingWithoutCommitDiscardsTheOutput)
{
    ScratchFolder folder;
    const std::string path = folder / "target";
    ASSERT_TRUE(write_text(path, "old"));
    for (const char* target : {"target", "new"}) {
        FileHolder holder = closed_holder();
        ASSERT_TRUE(open_for_write(holder, (folder / target).c_str()));
        ASSERT_TRUE(write_from(holder, "new contents", 12));
        // Closing without commit_write still succeeds and leaves the holder closed, but the
        // written bytes never reach the target, whether it existed or not.
        EXPECT_TRUE(close_file(holder));
        EXPECT_EQ(holder.handle, kClosedFile);
    }
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"target"});
}

TEST(FileContract, AHolderIsClosedAfterEveryCommitAndClose)
{
    ScratchFolder folder;
    FileHolder holder = closed_holder();
    EXPECT_TRUE(close_file(holder));
    // A closed holder has nothing to commit, so commit_write fails.
    EXPECT_FALSE(commit_write(holder));  // nothing to commit
    ASSERT_TRUE(open_for_write(holder, (folder / "out").c_str()));
    ASSERT_TRUE(write_from(holder, "x", 1));
    EXPECT_TRUE(commit_write(holder));
    EXPECT_EQ(holder.handle, kClosedFile);
    // Once committed the holder is closed, so a second commit fails, while closing again succeeds.
    EXPECT_FALSE(commit_write(holder));  // committed once only
    EXPECT_TRUE(close_file(holder));
    EXPECT_EQ(contents(folder / "out"), "x");
}

// The file at `path` as a reader finds it now.
FileIdentity identity_now(const std::string& path)
{
    FileHolder holder = closed_holder();
    // A file that cannot be opened gives unknown_identity; the close result is not needed.
    const FileIdentity identity = open_for_read(holder, path.c_str()) ? identify_open_file(holder.handle)
                                                                      : unknown_identity();
    close_file(holder);
    return identity;
}

TEST(FileContract, AReplacementOfAFileReadBeforeWantsItUnchanged)
{
    struct Case {
        const char* name;
        // A null change removes the file and an empty one leaves it as it was.
        const char* change;  // the file's new contents, or null: removed; "" as it was
        bool replaced;
    };
    const Case cases[] = {
        {"unchanged", "", true},
        {"written again", "another program's contents", false},
        {"removed", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder / "target";
        ASSERT_TRUE(write_text(path, "as read"));
        const FileIdentity read = identity_now(path);
        ASSERT_TRUE(read.known);
        if (c.change == nullptr) {
            fs::remove(path);
        } else if (*c.change != '\0') {
            ASSERT_TRUE(write_text(path, c.change));
        }
        FileHolder holder = closed_holder();
        ASSERT_TRUE(open_for_write(holder, path.c_str()));
        // Tells the holder which file the replacement expects to find at commit time.
        expect_target(holder, read);
        ASSERT_TRUE(write_from(holder, "edited", 6));
        EXPECT_EQ(commit_write(holder), c.replaced);
        // A successful commit leaves failure at other; a refused one reports target_changed.
        EXPECT_EQ(holder.failure, c.replaced ? OutputFailure::other : OutputFailure::target_changed);
        // When the file was removed, the refused commit creates nothing, so it reads as unreadable
        // and the folder stays empty.
        EXPECT_EQ(contents(path), c.replaced ? "edited" : c.change != nullptr ? c.change : "<unreadable>");
        EXPECT_EQ(folder.names(), c.change != nullptr ? std::vector<std::string>{"target"} : std::vector<std::string>{});
    }
}

#ifdef _WIN32
// The DACL of `path` in SDDL, or "<none>".
std::string dacl_of(const std::string& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return "<none>";
    char* text = nullptr;
    std::string sddl = "<none>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        sddl = text;
        LocalFree(text);
    }
    // Both buffers come from the system and are released with LocalFree.
    LocalFree(descriptor);
    return sddl;
}

bool set_dacl(const std::string& path, const char* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // PROTECTED_DACL_SECURITY_INFORMATION keeps the folder's inheritable entries from being added,
    // so the file holds exactly the two entries given.
    const bool set = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
                     SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return set;
}

TEST(FileContract, AReplacedFileKeepsItsAccessControlList)
{
    ScratchFolder folder;
    const std::string path = folder / "target";
    ASSERT_TRUE(write_text(path, "old"));
    // Only the owner and the administrators, nobody else.
    ASSERT_TRUE(set_dacl(path, "D:P(A;;FA;;;OW)(A;;FA;;;BA)"));
    const std::string dacl = dacl_of(path);
    // A DACL that no longer starts with "D:P(" was not kept as set, so there is nothing to compare
    // after the replacement.
    if (dacl.rfind("D:P(", 0) != 0)
        GTEST_SKIP() << "this system does not keep the list a file is given (Wine makes one from the mode): " << dacl;
    ASSERT_TRUE(write_text(path, "new"));
    EXPECT_EQ(contents(path), "new");
    // The replacement must carry the same list over to the new file.
    EXPECT_EQ(dacl_of(path), dacl);
}
#endif

TEST(FileContract, AFileHeldByAnotherProgramIsNeitherReadNorReplaced)
{
    ScratchFolder folder;
    const std::string path = folder / "held.png";
    ASSERT_TRUE(write_text(path, "data"));
    {
        HeldElsewhere other(path);
        FileHolder holder = closed_holder();
        EXPECT_FALSE(open_for_read(holder, path.c_str()));
        // Neither reading nor replacing succeeds while the other program holds the file.
        EXPECT_FALSE(write_text(path, "new"));
    }
    // Once the holder is gone, the file still has its first contents and nothing else was created.
    EXPECT_EQ(contents(path), "data");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"held.png"});
}

TEST(FileContract, OutputsThatCannotBeMadeFailAndLeaveNothing)
{
    ScratchFolder folder;
    fs::create_directory(folder.path / "dir");
    // A missing parent folder and a target that is a directory both fail.
    EXPECT_FALSE(write_text((folder.path / "missing" / "out.bin").string(), "x"));
    EXPECT_FALSE(write_text(folder / "dir", "x"));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"dir"});
}

TEST(FileContract, ReadingStopsAtTheEndOfTheFile)
{
    ScratchFolder folder;
    const std::string path = folder / "ten";
    ASSERT_TRUE(write_text(path, "0123456789"));
    FileHolder holder = closed_holder();
    ASSERT_TRUE(open_for_read(holder, path.c_str()));
    EXPECT_TRUE(size_is_known(holder));
    std::uint32_t size = 0;
    ASSERT_TRUE(file_size(holder, size));
    EXPECT_EQ(size, 10u);
    char buffer[20];
    EXPECT_TRUE(read_into(holder, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Asking for 7 bytes with 6 left fails instead of returning a short read.
    EXPECT_FALSE(read_into(holder, buffer, 7));  // only six bytes are left
    // done starts at 1 so the check shows read_some wrote 0; at the end of the file that is still
    // a success, so the failed read_into above left the position at the end.
    std::uint32_t done = 1;
    EXPECT_TRUE(read_some(holder, buffer, 20, done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(close_file(holder));
    // Closing a closed holder succeeds again.
    EXPECT_TRUE(close_file(holder));
}

TEST(FileContract, HeapBlocksGrowKeepingTheirContents)
{
    // Growing from a null block with size 0 allocates it.
    ByteBuffer buffer = {nullptr, 0};
    ASSERT_TRUE(buffer_resize(buffer, 12));
    EXPECT_EQ(buffer.size, 12u);
    std::memcpy(buffer.data, "hello world!", 12);
    ASSERT_TRUE(buffer_resize(buffer, 1 << 20));
    EXPECT_EQ(buffer.size, 1u << 20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), 12), "hello world!");
    // Shrinking keeps the first bytes; the block is then freed with release_block.
    ASSERT_TRUE(buffer_resize(buffer, 5));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), 5), "hello");
    release_block(buffer.data);
}

}  // namespace
