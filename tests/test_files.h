// Files and folders for the tests that run on the host.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "png_fixtures.h"

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

// The regular files named *.png below `root` (symbolic links left out), by
// whole path in byte order: the same list, and so the same samples of it, on
// every run.
std::vector<std::string> pngs_under(const std::string& root);

// A fresh empty folder below the system's temporary folder, removed by the
// returned object's destructor.
struct TempFolder {
    std::string path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Names in the folder, sorted, without "." and "..".
    std::vector<std::string> names() const;
};

// A second process that holds `path` locked (flock, exclusive) for the
// object's lifetime, as another copy of the program would.
struct LockHolder {
    pid_t pid = -1;
    int release_fd = -1;
    explicit LockHolder(const std::string& path);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
};
