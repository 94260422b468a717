// Outputs on POSIX systems: a temporary file beside the target (with no name
// at all where Linux's O_TMPFILE allows), given the target's mode, owner and
// attributes, and published over it by the commit once the target is still
// the file that was read.
#include "platform/file_access.h"
#include "platform/file_primitives.h"
#include "platform/posix/extended_attributes.h"
#include "platform/posix/file_lock.h"
#include "platform/posix/link_resolution.h"
#include "platform/posix/output_slots.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kTempName[] = "/.pngchunk-XXXXXX";

// "folder/.pngchunk-XXXXXX" beside `target`.
bool make_temp_template(const char* target, char* temp)
{
    char folder[kOutputPathCapacity];
    if (!folder_of(target, folder))
        return false;
    const std::size_t length = std::strlen(folder);
    if (length > kOutputPathCapacity - sizeof kTempName)
        return false;
    std::memcpy(temp, folder, length);
    std::memcpy(temp + length, kTempName, sizeof kTempName);
    return true;
}

mode_t current_umask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

void sync_folder(const char* folder)
{
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// A folder marked append-only or immutable lets names be added but never
// removed: a file there can be created but not replaced.
bool folder_forbids_replacing(const char* folder)
{
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
    (void)folder;
    return false;
#endif
}

// A file with no name in `folder`, which a crash or a kill cannot leave
// behind. -1 where the file system does not offer it (or on failure).
int open_unnamed_output(const char* folder, mode_t mode)
{
#if defined(O_TMPFILE)
    // The unnamed file is named later through /proc; without /proc it never could be.
    if (!proc_available())
        return -1;
    return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
    return -1;
#endif
}

bool open_named_output(FileHolder& holder)
{
    char temp[kOutputPathCapacity];
    if (!make_temp_template(holder.target_path, temp))
        return false;
    SignalBlock block;
    const int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0)
        return false;
    holder.handle = fd;
    holder.output = OutputKind::named_temp;
    std::strcpy(holder.temp_path, temp);
    register_pending_temp(holder, temp);
    return true;
}

// Links the unnamed output into the folder as `name`. Call with the
// terminating signals blocked.
bool link_unnamed(int fd, const char* name)
{
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc_path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

// "folder/.pngchunk-PID-N" beside `target`: a name for the moment between
// linking the unnamed output and renaming it over the target.
bool make_link_name(const char* target, unsigned attempt, char* name)
{
    char folder[kOutputPathCapacity];
    if (!folder_of(target, folder))
        return false;
    const int length = std::snprintf(name, kOutputPathCapacity, "%s/.pngchunk-%ld-%u", folder,
                                     static_cast<long>(getpid()), attempt);
    return length > 0 && static_cast<std::size_t>(length) < kOutputPathCapacity;
}

// Gives the unnamed output the target's name. A new target is linked to
// directly; an existing one is replaced through a temporary name and a
// rename, the one step that swaps a file's contents as a whole. Call with
// the terminating signals blocked.
bool publish_unnamed(FileHolder& holder)
{
    const int fd = holder.handle;
    bool published = false;
    if (!holder.target_existed && link_unnamed(fd, holder.target_path)) {
        published = true;
    }
    else if (holder.target_existed || errno == EEXIST) {
        // Replaced, or made by someone else since the output was prepared.
        char temp[kOutputPathCapacity];
        bool linked = false;
        for (unsigned attempt = 0; attempt < 100 && !linked; ++attempt) {
            if (!make_link_name(holder.target_path, attempt, temp))
                break;
            linked = link_unnamed(fd, temp);
            if (!linked && errno != EEXIST)
                break;
        }
        if (linked) {
            published = std::rename(temp, holder.target_path) == 0;
            if (!published)
                unlink(temp);
        }
    }
    const bool closed = close(fd) == 0;
    return published && closed;
}

// Call with the terminating signals blocked.
bool publish_named(FileHolder& holder)
{
    const bool closed = close(holder.handle) == 0;
    if (!closed)
        return false;
    if (std::rename(holder.temp_path, holder.target_path) != 0)
        return false;
    // The temporary name is gone now; nothing is left to remove.
    holder.temp_path[0] = '\0';
    forget_pending_temp(holder);
    return true;
}

// Prepares the output once its target is resolved; `found` is the target's
// O_PATH descriptor when it exists, -1 when it does not.
bool prepare_resolved_output(FileHolder& holder, int found)
{
    struct stat st;
    holder.target_existed = found >= 0 && fstat(found, &st) == 0;
    if (found >= 0 && !holder.target_existed)
        return false;
    if (holder.target_existed && S_ISDIR(st.st_mode))
        return false;
    if (holder.target_existed && !S_ISREG(st.st_mode)) {
        // A pipe, a FIFO or a device (/dev/stdout into a pipe, >(command))
        // cannot be replaced; it is written directly, as cp does. A FIFO with
        // no reader fails here instead of waiting for one.
        holder.handle = reopen(found, holder.target_path, O_WRONLY | O_TRUNC | O_NONBLOCK);
        holder.output = OutputKind::in_place;
        holder.target_path[0] = '\0';
        const int flags = holder.handle >= 0 ? fcntl(holder.handle, F_GETFL) : -1;
        return flags >= 0 && fcntl(holder.handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }

    char folder[kOutputPathCapacity];
    if (!folder_of(holder.target_path, folder))
        return false;
    mode_t mode = 0666 & ~current_umask();
    if (holder.target_existed) {
        // Opening for writing (without truncating) checks that the user may
        // write it, and the lock keeps other users of this program off it.
        holder.target_lock = reopen(found, holder.target_path, O_WRONLY);
        if (holder.target_lock < 0 || !lock_exclusively(holder.target_lock) ||
            folder_forbids_replacing(folder))
            return false;
        mode = st.st_mode & 07777;
    }

    holder.handle = open_unnamed_output(folder, mode);
    if (holder.handle != kClosedFile)
        holder.output = OutputKind::unnamed_temp;
    else if (!open_named_output(holder) || !lock_exclusively(holder.handle))
        return false;
    // The replaced file's owner and group are kept where the user may set
    // them (the owner: only the superuser); its mode always.
    if (holder.target_existed && fchown(holder.handle, st.st_uid, st.st_gid) != 0 &&
        fchown(holder.handle, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Not permitted: the new file stays the user's, as any new file would.
    }
    if (holder.target_existed && !copy_extended_attributes(holder.target_lock, holder.handle)) {
        holder.failure = OutputFailure::access_not_kept;
        return false;
    }
    // After the access control list, whose mask follows the group bits.
    return fchmod(holder.handle, mode) == 0;
}

std::int64_t nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool identity_of(const struct stat& st, FileIdentity& identity)
{
    if (!S_ISREG(st.st_mode))
        return false;
    identity.known = true;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.index = static_cast<std::uint64_t>(st.st_ino);
    identity.size = static_cast<std::uint64_t>(st.st_size);
    identity.modified = nanoseconds(st.st_mtim);
    identity.changed = nanoseconds(st.st_ctim);
    return true;
}

}  // namespace

bool native_identify(NativeFile file, FileIdentity& identity)
{
    struct stat st;
    return fstat(file, &st) == 0 && identity_of(st, identity);
}

bool native_file_times(NativeFile file, FileTimes& times)
{
    struct stat st;
    if (fstat(file, &st) != 0)
        return false;
    times = FileTimes{true, st.st_atim.tv_sec, st.st_atim.tv_nsec, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return true;
}

bool native_set_file_times(NativeFile file, const FileTimes& times)
{
    struct timespec both[2];
    both[0].tv_sec = static_cast<time_t>(times.accessed);
    both[0].tv_nsec = static_cast<long>(times.accessed_fraction);
    both[1].tv_sec = static_cast<time_t>(times.modified);
    both[1].tv_nsec = static_cast<long>(times.modified_fraction);
    return futimens(file, both) == 0;
}

bool native_identify_path(const char* path, FileIdentity& identity)
{
    struct stat st;
    return stat(path, &st) == 0 && identity_of(st, identity);
}

bool native_identify_target(const FileHolder& holder, FileIdentity& identity)
{
    // By name: a file renamed over the target since it was prepared counts.
    struct stat st;
    return holder.target_path[0] != '\0' && stat(holder.target_path, &st) == 0 && identity_of(st, identity);
}

bool native_prepare_output(FileHolder& holder, const char* path)
{
    if (!take_output_slot(holder))
        return false;
    int found = -1;
    if (!resolve_target(path, holder.target_path, found))
        return false;
    const bool prepared = prepare_resolved_output(holder, found);
    if (found >= 0)
        close(found);
    return prepared;
}

bool native_publish_output(FileHolder& holder)
{
    bool published = false;
    {
        // From here to the end the replacement either completes or never
        // starts: this thread's signals wait, and a signal another thread
        // takes meanwhile waits for the commits under way to end.
        SignalBlock block;
        if (begin_commit())
            published = holder.output == OutputKind::unnamed_temp ? publish_unnamed(holder)
                                                                  : publish_named(holder);
        if (published) {
            char folder[kOutputPathCapacity];
            if (folder_of(holder.target_path, folder))
                sync_folder(folder);
        }
        end_commit();
    }
    end_if_signalled();
    return published;
}

void native_remove_temp(FileHolder& holder)
{
    SignalBlock block;
    unlink(holder.temp_path);
    forget_pending_temp(holder);
    holder.temp_path[0] = '\0';
}
