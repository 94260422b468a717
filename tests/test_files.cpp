/*
 * Helpers for the host tests: they read and write whole files, make a scratch folder that removes
 * itself, list its entries and the PNGs under a tree in sorted order, and hold a file locked from
 * a separate process. TempFolder and LockHolder tie what they hold to the object's lifetime. The
 * folder is removed, and the child process reaped, in their destructors, so a test only has to let
 * the object go out of scope.
 */
#include "test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives a stream with nothing to read, so a missing path yields
    // empty Bytes rather than an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so both a failed open and a short write throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path)
{
    struct stat st;
    // lstat rather than stat, so a symbolic link whose target is gone still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/pngchunk-test-XXXXXX";
    // mkdtemp overwrites the six X's in place, which is why the string's own buffer is passed.
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempFolder::~TempFolder()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Tests make folders read-only; give them back before removing everything.
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    // Failure is printed rather than thrown, because a destructor must not throw.
    fs::remove_all(path, error);
    if (error)
        std::fprintf(stderr, "could not remove %s: %s\n", path.c_str(), error.message().c_str());
}

std::vector<std::string> TempFolder::names() const
{
    std::vector<std::string> result;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                result.push_back(name);
        }
        closedir(dir);
    }
    // readdir returns entries in no set order, and sorting makes comparisons with expected lists
    // stable.
    std::sort(result.begin(), result.end());
    return result;
}

LockHolder::LockHolder(const std::string& path)
{
    // Two pipes: the child writes one byte on ready once it holds the lock, and it waits on
    // to_child until the parent closes the write end, which ends the child's read with
    // end-of-file.
    int to_child[2], ready[2];
    if (pipe(to_child) != 0 || pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid == 0) {
        close(to_child[1]);  // so that the parent's close ends the read below
        close(ready[0]);
        const int fd = open(path.c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        (void)!read(to_child[0], &c, 1);
        // _exit keeps the child from running the exit handlers and stream flushes it inherited
        // through fork.
        _exit(0);
    }
    close(to_child[0]);
    close(ready[1]);
    char c;
    // Blocks until the child has taken the lock, so the lock is held when the constructor returns;
    // reading no byte means the child ended without writing.
    if (read(ready[0], &c, 1) != 1)
        throw std::runtime_error("lock holder did not start");
    close(ready[0]);
    release_fd = to_child[1];
}

LockHolder::~LockHolder()
{
    close(release_fd);
    // Closing release_fd ends the child's read, so it exits and its lock goes with it; waitpid
    // waits for that, so the file is unlocked once the destructor returns.
    waitpid(pid, nullptr, 0);
}

std::vector<std::string> pngs_under(const std::string& root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
        // The walk stops at the first error rather than skipping past it.
        if (error)
            break;
        // The extension comparison is exact, so a name ending in ".PNG" is left out.
        if (it->is_regular_file(error) && !it->is_symlink(error) && it->path().extension() == ".png")
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}
