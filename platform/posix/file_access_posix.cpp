#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const NativeFile kClosedFile = -1;

namespace {

// Largest single read or write request; Linux moves at most about 2 GiB per call.
constexpr std::size_t kMaxRequest = std::size_t{1} << 30;

// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;

const char kTempName[] = "/.pngchunk-XXXXXX";

// The temporary output being written, so that Ctrl-C or a kill removes it
// instead of leaving it behind. Signals are blocked whenever it changes.
char g_pending_temp[kOutputPathCapacity];
volatile std::sig_atomic_t g_have_pending_temp = 0;
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_saved_actions[3];

extern "C" void remove_temp_and_die(int signal_number)
{
    if (g_have_pending_temp)
        unlink(g_pending_temp);
    // Die of the same signal, so the parent sees what happened.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

sigset_t cleanup_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals)
        sigaddset(&set, s);
    return set;
}

// Blocks the cleanup signals for its lifetime.
struct SignalBlock {
    sigset_t saved;
    SignalBlock()
    {
        const sigset_t set = cleanup_signal_set();
        sigprocmask(SIG_BLOCK, &set, &saved);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;
};

// Call with the cleanup signals blocked.
void register_pending_temp(const char* temp_path)
{
    std::strcpy(g_pending_temp, temp_path);
    g_have_pending_temp = 1;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temp_and_die;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(kCleanupSignals[i], &action, &g_saved_actions[i]);
}

// Call with the cleanup signals blocked.
void forget_pending_temp()
{
    g_have_pending_temp = 0;
    g_pending_temp[0] = '\0';
    for (int i = 0; i < 3; ++i)
        sigaction(kCleanupSignals[i], &g_saved_actions[i], nullptr);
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

// Follows symbolic links at the end of `path` (also a dangling one, whose
// file an output then creates) so that the output replaces the file a link
// names and keeps the link.
bool resolve_links(const char* path, char* resolved)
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

// "folder/.pngchunk-XXXXXX" beside `target`.
bool make_temp_template(const char* target, char* temp)
{
    const std::size_t folder = folder_length(target);
    const char* folder_text = folder == 0 && target[0] != '/' ? "." : target;
    const std::size_t folder_text_length = folder == 0 && target[0] != '/' ? 1 : folder;
    if (folder_text_length + sizeof kTempName > kOutputPathCapacity)
        return false;
    std::memcpy(temp, folder_text, folder_text_length);
    std::memcpy(temp + folder_text_length, kTempName, sizeof kTempName);
    return true;
}

bool lock_exclusively(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void close_if_open(NativeFile& fd)
{
    if (fd != kClosedFile)
        close(fd);
    fd = kClosedFile;
}

// Removes an uncommitted temporary file.
void discard_temp(FileHolder& holder)
{
    if (holder.temp_path[0] == '\0')
        return;
    SignalBlock block;
    unlink(holder.temp_path);
    forget_pending_temp();
    holder.temp_path[0] = '\0';
}

void end_output(FileHolder& holder)
{
    discard_temp(holder);
    close_if_open(holder.target_lock);
    holder.target_path[0] = '\0';
}

// Gives up an output being prepared; always false, for the caller to return.
bool abandon_output(FileHolder& holder)
{
    end_output(holder);
    return false;
}

mode_t current_umask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

void sync_folder_of(const char* path)
{
    char folder[kOutputPathCapacity];
    const std::size_t length = folder_length(path);
    if (length == 0)
        std::strcpy(folder, path[0] == '/' ? "/" : ".");
    else if (!copy_path(folder, path, length))
        return;
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool close_file(FileHolder& holder)
{
    bool closed = true;
    if (holder.handle != kClosedFile) {
        // Linux releases the descriptor even when close reports an error, so the
        // holder is marked closed either way; retrying could close another file.
        closed = close(holder.handle) == 0;
        holder.handle = kClosedFile;
    }
    end_output(holder);
    return closed;
}

bool open_for_read(FileHolder& holder, const char* path)
{
    if (!close_file(holder))
        return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!lock_exclusively(fd)) {
        close(fd);
        return false;
    }
    holder.handle = fd;
    return true;
}

bool file_size(FileHolder& holder, std::uint32_t& size)
{
    struct stat st;
    if (fstat(holder.handle, &st) != 0 || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > UINT32_MAX)
        return false;
    size = static_cast<std::uint32_t>(st.st_size);
    return true;
}

bool read_into(FileHolder& holder, void* destination, std::uint32_t count)
{
    auto* p = static_cast<std::uint8_t*>(destination);
    std::size_t left = count;
    while (left > 0) {
        const ssize_t n = read(holder.handle, p, left < kMaxRequest ? left : kMaxRequest);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;  // an error, or the file ended before `count` bytes
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool open_for_write(FileHolder& holder, const char* path)
{
    if (!close_file(holder))
        return false;
    if (!resolve_links(path, holder.target_path))
        return false;
    const char* target = holder.target_path;

    struct stat st;
    const bool exists = stat(target, &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return abandon_output(holder);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO cannot be replaced; it is written in place.
        holder.handle = open(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
        holder.target_path[0] = '\0';
        return holder.handle != kClosedFile;
    }

    mode_t mode = 0666 & ~current_umask();
    if (exists) {
        // Opening for writing (without truncating) checks that the user may
        // write it, and the lock keeps other users of this program off it.
        holder.target_lock = open(target, O_WRONLY | O_CLOEXEC);
        if (holder.target_lock < 0 || !lock_exclusively(holder.target_lock))
            return abandon_output(holder);
        mode = st.st_mode & 07777;
    }

    char temp[kOutputPathCapacity];
    if (!make_temp_template(target, temp))
        return abandon_output(holder);
    {
        SignalBlock block;
        const int fd = mkostemp(temp, O_CLOEXEC);
        if (fd < 0)
            return abandon_output(holder);
        holder.handle = fd;
        std::strcpy(holder.temp_path, temp);
        register_pending_temp(temp);
    }
    if (fchmod(holder.handle, mode) != 0 || !lock_exclusively(holder.handle)) {
        close_file(holder);
        return false;
    }
    return true;
}

bool write_from(FileHolder& holder, const void* source, std::uint32_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    std::size_t left = count;
    while (left > 0) {
        const ssize_t n = write(holder.handle, p, left < kMaxRequest ? left : kMaxRequest);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool commit_write(FileHolder& holder)
{
    if (holder.handle == kClosedFile)
        return false;
    if (holder.temp_path[0] == '\0') {
        // Written in place (a device or a FIFO): nothing to move.
        const bool closed = close(holder.handle) == 0;
        holder.handle = kClosedFile;
        end_output(holder);
        return closed;
    }
    const bool synced = fsync(holder.handle) == 0;
    const bool closed = close(holder.handle) == 0;
    holder.handle = kClosedFile;
    if (!synced || !closed) {
        end_output(holder);
        return false;
    }
    bool moved = false;
    {
        SignalBlock block;
        moved = std::rename(holder.temp_path, holder.target_path) == 0;
        if (moved) {
            // The temporary name is gone now; nothing is left to remove.
            holder.temp_path[0] = '\0';
            forget_pending_temp();
        }
    }
    if (moved)
        sync_folder_of(holder.target_path);
    end_output(holder);
    return moved;
}

#if defined(__SANITIZE_ADDRESS__)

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
