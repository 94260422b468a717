// Where an output to a path goes, found by the kernel so that its protections
// against planted links apply, and the folder that holds a path.
#pragma once

// The folder that holds `path` (at most kOutputPathCapacity bytes): "." for a
// bare name, "/" for the root.
bool folder_of(const char* path, char* folder);

// True when /proc tells the path of an open descriptor.
bool proc_available();

// Resolves the target of an output to `path` (kOutputPathCapacity bytes each).
// In a sticky world-writable folder (/tmp) Linux does not follow a link that
// another user planted (fs.protected_symlinks), and neither does this. An
// existing target is opened with O_PATH (following links as any open does)
// and its real path read back from /proc; `target` is then that path and
// `found` the open descriptor, which the caller closes. A missing target (or
// a link to one) goes into its folder, which the kernel resolves the same
// way; `found` is then -1. False when the kernel refuses, or the path cannot
// be resolved safely.
bool resolve_target(const char* path, char* target, int& found);

// Reopens the file `found` stands for with `flags`, through /proc, so that no
// name is looked up again; without /proc, by its `path`, which is then no link.
int reopen(int found, const char* path, int flags);
