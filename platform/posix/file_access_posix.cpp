// The file layer's calls on POSIX systems, with Linux's unnamed temporary
// files where the file system offers them.
#include "platform/file_access.h"
#include "platform/file_primitives.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const NativeFile kClosedFile = -1;

namespace {

// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;

const char kTempName[] = "/.pngchunk-XXXXXX";

// Signals that end the process unless caught. While a named temporary output
// exists, those still at their default action remove it first; from the start
// of a commit to its end they wait, so that a replacement that has begun
// either completes or never starts.
const int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int kTerminatingSignalCount = sizeof kTerminatingSignals / sizeof kTerminatingSignals[0];

// Signals ignored while an output is open, so that a file-size limit
// (SIGXFSZ) or a reader that went away (SIGPIPE) shows as a failed write.
const int kQuietSignals[] = {SIGXFSZ, SIGPIPE};

// The outputs open at once: one for pngchunk, one per worker for
// pngchunk-cli working on several files. Each holder has a slot here; the
// clean-up handler reads the slots, so a slot's path is written before the
// slot is marked as holding one, and its state is a lock-free atomic.
constexpr int kMostOutputs = 256;
enum SlotState : int { kSlotFree = 0, kSlotOpen = 1, kSlotWithTemp = 2 };
// Every member initialised, so that the table is constant-initialised and
// stays in untouched zero pages: a constructor run at start-up would fault
// in the whole megabyte for a run that never writes.
struct OutputSlot {
    std::atomic<int> state{kSlotFree};
    char temp_path[kOutputPathCapacity] = {};
};
OutputSlot g_slots[kMostOutputs];

// What is installed for the open outputs as a whole, under g_slots_mutex.
struct OutputSignals {
    int open = 0;          // slots in use
    int named_temps = 0;   // slots with a named temporary file
    struct sigaction quiet_saved[2];
    bool cleanup_installed[kTerminatingSignalCount] = {};
    struct sigaction cleanup_saved[kTerminatingSignalCount];
};
OutputSignals g_signals;
std::mutex g_slots_mutex;

// Commits under way, and a terminating signal that arrived during one: the
// process then dies when the last of them ends.
std::atomic<int> g_commits{0};
volatile std::sig_atomic_t g_deferred_signal = 0;

// Removes every named temporary output and dies of `signal_number`, so that
// the parent sees what happened.
void remove_temps_and_die(int signal_number)
{
    for (OutputSlot& slot : g_slots)
        if (slot.state.load() == kSlotWithTemp)
            unlink(slot.temp_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

extern "C" void on_terminating_signal(int signal_number)
{
    g_deferred_signal = signal_number;
    // A commit under way ends the process itself once it is complete.
    if (g_commits.load() > 0)
        return;
    remove_temps_and_die(signal_number);
}

// Blocks the terminating signals in this thread for its lifetime.
struct SignalBlock {
    sigset_t saved;
    SignalBlock()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kTerminatingSignals)
            sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &saved);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;
};

// Takes a slot for a new output; the first open output quiets SIGPIPE and
// SIGXFSZ. False when every slot is taken.
bool take_output_slot(FileHolder& holder)
{
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    for (int i = 0; i < kMostOutputs; ++i) {
        if (g_slots[i].state.load() != kSlotFree)
            continue;
        g_slots[i].state.store(kSlotOpen);
        holder.slot = i;
        if (g_signals.open++ == 0) {
            struct sigaction ignore;
            std::memset(&ignore, 0, sizeof ignore);
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            for (int q = 0; q < 2; ++q)
                sigaction(kQuietSignals[q], &ignore, &g_signals.quiet_saved[q]);
        }
        return true;
    }
    return false;
}

// Call with the terminating signals blocked. A signal the program was started
// with ignored (nohup, a background job) stays ignored.
void register_pending_temp(FileHolder& holder, const char* temp_path)
{
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    OutputSlot& slot = g_slots[holder.slot];
    std::strcpy(slot.temp_path, temp_path);
    slot.state.store(kSlotWithTemp);
    if (g_signals.named_temps++ > 0)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_terminating_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kTerminatingSignalCount; ++i) {
        struct sigaction current;
        if (sigaction(kTerminatingSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0)
            continue;
        g_signals.cleanup_installed[i] =
            sigaction(kTerminatingSignals[i], &action, &g_signals.cleanup_saved[i]) == 0;
    }
}

// Call with the terminating signals blocked.
void forget_pending_temp(FileHolder& holder)
{
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    OutputSlot& slot = g_slots[holder.slot];
    if (slot.state.load() != kSlotWithTemp)
        return;
    slot.state.store(kSlotOpen);
    if (--g_signals.named_temps > 0)
        return;
    for (int i = 0; i < kTerminatingSignalCount; ++i) {
        if (g_signals.cleanup_installed[i])
            sigaction(kTerminatingSignals[i], &g_signals.cleanup_saved[i], nullptr);
        g_signals.cleanup_installed[i] = false;
    }
}

// Gives the slot back; the last open output puts SIGPIPE and SIGXFSZ back.
void release_output_slot(FileHolder& holder)
{
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    g_slots[holder.slot].state.store(kSlotFree);
    holder.slot = -1;
    if (--g_signals.open == 0)
        for (int q = 0; q < 2; ++q)
            sigaction(kQuietSignals[q], &g_signals.quiet_saved[q], nullptr);
}

bool copy_path(char* destination, const char* source, std::size_t source_length)
{
    if (source_length >= kOutputPathCapacity)
        return false;
    std::memcpy(destination, source, source_length);
    destination[source_length] = '\0';
    return true;
}

// Length of the folder part of `path`, without the last slash; 0 for none.
std::size_t folder_length(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path);
}

// The folder that holds `path`: "." for a bare name, "/" for the root.
bool folder_of(const char* path, char* folder)
{
    const std::size_t length = folder_length(path);
    if (length == 0) {
        std::strcpy(folder, path[0] == '/' ? "/" : ".");
        return true;
    }
    return copy_path(folder, path, length);
}

// The path the kernel gives for an open descriptor, from /proc.
bool path_of_descriptor(int fd, char* path)
{
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(proc_path, path, kOutputPathCapacity - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= kOutputPathCapacity - 1 || path[0] != '/')
        return false;  // cut short, or no file with a path (a pipe, a socket)
    path[n] = '\0';
    return true;
}

bool proc_available()
{
    return access("/proc/self/fd", X_OK) == 0;
}

// Reads the links at the end of `path` one by one. Only called once the
// kernel has followed them itself (an open that got as far as a missing
// name), so reading them here follows no link the kernel would refuse.
bool read_links(const char* path, char* resolved)
{
    if (!copy_path(resolved, path, std::strlen(path)))
        return false;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(resolved, &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[kOutputPathCapacity];
        const ssize_t n = readlink(resolved, link, sizeof link - 1);
        if (n < 0)
            return false;
        const auto link_length = static_cast<std::size_t>(n);
        if (link[0] == '/' || std::strchr(resolved, '/') == nullptr) {
            if (!copy_path(resolved, link, link_length))
                return false;
            continue;
        }
        // A relative link is relative to the folder that holds it.
        const std::size_t folder = folder_length(resolved);
        if (link_length >= kOutputPathCapacity - folder - 1)
            return false;
        resolved[folder] = '/';
        std::memcpy(resolved + folder + 1, link, link_length);
        resolved[folder + 1 + link_length] = '\0';
    }
    return false;  // a loop of links
}

// Where an output to `path` goes, found by the kernel so that its protections
// apply: in a sticky world-writable folder (/tmp) Linux does not follow a link
// that another user planted (fs.protected_symlinks), and neither does this.
// An existing target is opened with O_PATH (following links as any open does)
// and its real path read back from /proc; `target` is then that path and
// `found` the open descriptor. A missing target (or a link to one) goes into
// its folder, which the kernel resolves the same way. False when the kernel
// refuses, or the path cannot be resolved safely.
bool resolve_target(const char* path, char* target, int& found)
{
    found = open(path, O_PATH | O_CLOEXEC);
    if (found >= 0) {
        if (path_of_descriptor(found, target))
            return true;
        // Not a file with a path (a pipe, written in place), or no /proc to
        // ask: then only a path that is no link is taken as it is.
        struct stat st;
        if (!proc_available() && (lstat(path, &st) != 0 || S_ISLNK(st.st_mode)))
            return false;
        return copy_path(target, path, std::strlen(path));
    }
    if (errno != ENOENT || !proc_available())
        return false;  // EACCES from a protected link among them
    // The name is missing. The kernel got as far as that, following every
    // link on the way, so the links may be read to the name they lead to.
    char name[kOutputPathCapacity];
    if (!read_links(path, name))
        return false;
    char folder[kOutputPathCapacity];
    if (!folder_of(name, folder))
        return false;
    const int folder_fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return false;
    char real_folder[kOutputPathCapacity];
    const bool resolved = path_of_descriptor(folder_fd, real_folder);
    close(folder_fd);
    if (!resolved)
        return false;
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const int length = std::snprintf(target, kOutputPathCapacity, "%s/%s",
                                     std::strcmp(real_folder, "/") == 0 ? "" : real_folder, base);
    return length > 0 && static_cast<std::size_t>(length) < kOutputPathCapacity;
}

// Reopens the file `found` stands for, through /proc, so that no name is
// looked up again; without /proc, by its `path`, which is then no link.
int reopen(int found, const char* path, int flags)
{
    if (!proc_available())
        return open(path, flags | O_NOFOLLOW | O_CLOEXEC);
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", found);
    return open(proc_path, flags | O_CLOEXEC);
}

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

bool lock_exclusively(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Opens without waiting for a peer, then makes the descriptor blocking again
// so that reads and writes behave as on any file.
int open_without_waiting(const char* path, int flags)
{
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fd;
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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
    if (access("/proc/self/fd", X_OK) != 0)
        return -1;
    return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
    return -1;
#endif
}

// The access control list as Linux keeps it, one extended attribute.
const char kAccessAcl[] = "system.posix_acl_access";

// Reads the extended attribute `name` of `fd` whole; false when it cannot.
bool read_attribute(int fd, const char* name, std::string& value)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = fgetxattr(fd, name, &value[0], value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)  // grown meanwhile: asked again
            return false;
    }
    return false;
}

// The names of the extended attributes of `fd`, each ended by a zero byte.
bool list_attributes(int fd, std::string& names)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;  // a file system without them: none
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : flistxattr(fd, &names[0], names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// Gives the new file `to` the extended attributes of the file `from` that it
// replaces: its access control list, which must be kept, and the others
// where the file system and the user's rights allow (security labels,
// trusted.* and such may be refused). A list the new file inherited from its
// folder's default goes when the replaced file had none. False when the
// access control list cannot be made the replaced file's: the new file would
// then be open to other users than the old one was.
bool copy_extended_attributes(int from, int to)
{
    std::string names;
    if (!list_attributes(from, names))
        return false;
    bool has_acl = false;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        const bool acl = std::strcmp(name, kAccessAcl) == 0;
        std::string value;
        const bool copied = read_attribute(from, name, value) && fsetxattr(to, name, value.data(), value.size(), 0) == 0;
        if (acl && !copied)
            return false;
        has_acl = has_acl || acl;
    }
    return has_acl || fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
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

}  // namespace

bool native_open_for_read(const char* path, NativeFile& file)
{
    const int fd = open_without_waiting(path, O_RDONLY);
    if (fd < 0)
        return false;
    if (!lock_exclusively(fd)) {
        close(fd);
        return false;
    }
    file = fd;
    return true;
}

namespace {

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

bool native_close(NativeFile file)
{
    // Linux releases the descriptor even when close reports an error.
    return close(file) == 0;
}

bool native_size(NativeFile file, std::uint64_t& size, bool& known)
{
    struct stat st;
    if (fstat(file, &st) != 0 || st.st_size < 0)
        return false;
    known = S_ISREG(st.st_mode);
    size = known ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

long native_read(NativeFile file, void* destination, std::uint32_t count)
{
    for (;;) {
        const ssize_t n = read(file, destination, count);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

long native_write(NativeFile file, const void* source, std::uint32_t count)
{
    for (;;) {
        const ssize_t n = write(file, source, count);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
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

bool native_sync(NativeFile file)
{
    return fsync(file) == 0;
}

bool native_publish_output(FileHolder& holder)
{
    bool published = false;
    {
        // From here to the end the replacement either completes or never
        // starts: this thread's signals wait, and a signal another thread
        // takes meanwhile waits for the commits under way to end.
        SignalBlock block;
        g_commits.fetch_add(1);
        if (g_deferred_signal == 0)
            published = holder.output == OutputKind::unnamed_temp ? publish_unnamed(holder)
                                                                  : publish_named(holder);
        if (published) {
            char folder[kOutputPathCapacity];
            if (folder_of(holder.target_path, folder))
                sync_folder(folder);
        }
        g_commits.fetch_sub(1);
    }
    if (g_deferred_signal != 0 && g_commits.load() == 0)
        remove_temps_and_die(g_deferred_signal);
    return published;
}

void native_end_by_signal(int signal_number)
{
    // A commit under way sees the signal when it ends, and ends the process then.
    g_deferred_signal = signal_number;
    if (g_commits.load() == 0)
        remove_temps_and_die(signal_number);
    for (;;)
        pause();
}

void native_remove_temp(FileHolder& holder)
{
    SignalBlock block;
    unlink(holder.temp_path);
    forget_pending_temp(holder);
    holder.temp_path[0] = '\0';
}

void enter_worker_thread()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kTerminatingSignals)
        sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void native_end_output(FileHolder& holder)
{
    if (holder.slot >= 0)
        release_output_slot(holder);
}

#if defined(PNGCHUNK_SANITIZED)

// Sanitizer builds keep to malloc, whose block bounds AddressSanitizer checks.
bool buffer_resize(ByteBuffer& buffer, std::uint32_t count)
{
    // A zero-byte request still gets a block, so that success never looks like failure.
    const std::size_t bytes = count == 0 ? 1 : count;
    void* block = buffer.data == nullptr ? std::malloc(bytes) : std::realloc(buffer.data, bytes);
    if (block == nullptr)
        return false;
    buffer.data = static_cast<std::uint8_t*>(block);
    buffer.size = count;
    return true;
}

void release_block(void* block)
{
    std::free(block);
}

#else

namespace {

// Blocks are mapped with MAP_POPULATE: the kernel provides every page at once,
// which costs a fraction of faulting them in one at a time as the read of a
// large file, or the first pass over it, would otherwise do. The mapping's
// length is kept in a header in front of the block.
//
// Transparent huge pages (an aligned mapping advised MADV_HUGEPAGE, populated
// before the read) were measured as the alternative and are not used: on the
// virtual machines we build on, which hand free memory back to their host in
// large blocks, blocks of 512 MiB and more, and any block in a run after a
// pause, took two to three times as long with them; only blocks of up to
// 256 MiB in back-to-back runs gained (about a third).
constexpr std::size_t kBlockHeader = 16;  // keeps the block 16-byte aligned

std::uint8_t* map_block(std::size_t bytes)
{
    const std::size_t length = kBlockHeader + bytes;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    std::memcpy(mapping, &length, sizeof length);
    return static_cast<std::uint8_t*>(mapping) + kBlockHeader;
}

std::size_t mapped_length(const void* block)
{
    std::size_t length = 0;
    std::memcpy(&length, static_cast<const std::uint8_t*>(block) - kBlockHeader, sizeof length);
    return length;
}

}  // namespace

bool buffer_resize(ByteBuffer& buffer, std::uint32_t count)
{
    std::uint8_t* block = map_block(count);
    if (block == nullptr)
        return false;
    if (buffer.data != nullptr) {
        std::memcpy(block, buffer.data, count < buffer.size ? count : buffer.size);
        release_block(buffer.data);
    }
    buffer.data = block;
    buffer.size = count;
    return true;
}

void release_block(void* block)
{
    if (block != nullptr)
        munmap(static_cast<std::uint8_t*>(block) - kBlockHeader, mapped_length(block));
}

#endif
