// The lock every open of the file layer takes on POSIX systems: exclusive and
// advisory (flock), never waited for. A file someone else holds locked is one
// that cannot be opened.
#pragma once

#include <sys/file.h>

inline bool lock_exclusively(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}
