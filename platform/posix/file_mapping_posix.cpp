// File blocks on POSIX systems: mmap, reserved address space, and SIGBUS on a
// shortened mapped file turned into a failed read.
#include "platform/mapping_primitives.h"

#include <setjmp.h>
#include <sys/mman.h>

#include <csignal>
#include <cstring>

namespace {

// The mapped files, so that the fault handler takes only their pages for a
// shortened file. A run maps two at a time (the image and the file to
// insert); a mapping the table has no room for is used all the same, unguarded.
struct MappedRange {
    std::uintptr_t start;
    std::size_t length;  // 0: a free entry
};
constexpr int kMostRanges = 8;
MappedRange g_ranges[kMostRanges];

// Where a guarded read goes when it touches a page past the end of its file.
sigjmp_buf g_read_fault;
volatile std::sig_atomic_t g_guarding = 0;

void remember_range(const void* start, std::size_t length)
{
    for (MappedRange& range : g_ranges) {
        if (range.length == 0) {
            range = {reinterpret_cast<std::uintptr_t>(start), length};
            return;
        }
    }
}

void forget_range(const void* start)
{
    for (MappedRange& range : g_ranges)
        if (range.length != 0 && range.start == reinterpret_cast<std::uintptr_t>(start))
            range = {0, 0};
}

bool in_mapped_file(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const MappedRange& range : g_ranges)
        if (range.length != 0 && at >= range.start && at - range.start < range.length)
            return true;
    return false;
}

extern "C" void on_bus_error(int signal_number, siginfo_t* info, void* /*context*/)
{
    // A page of a mapped file past its end: the file was shortened under the
    // mapping, and the guarded read ends here as a failed read.
    if (g_guarding != 0 && info->si_code == BUS_ADRERR && in_mapped_file(info->si_addr))
        siglongjmp(g_read_fault, 1);
    // Anything else (a fault elsewhere, a kill -BUS) ends the process as it
    // would without this handler.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

bool native_map_file(NativeFile file, std::uint32_t size, FileBlock& block)
{
    // No MAP_POPULATE: a listing touches one page per chunk, and a page that
    // is never touched costs nothing.
    void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    if (view == MAP_FAILED)
        return false;
    remember_range(view, size);
    block.data = static_cast<const std::uint8_t*>(view);
    block.size = size;
    block.mapped = true;
    block.reserved = size;
    return true;
}

bool native_reserve_memory(std::size_t wanted, std::uint8_t*& base, std::size_t& reserved)
{
    // Halved, in whole steps, until the address space has room.
    for (std::size_t length = wanted; length >= kMemoryStep;
         length = length / 2 / kMemoryStep * kMemoryStep) {
        void* start = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (start != MAP_FAILED) {
            base = static_cast<std::uint8_t*>(start);
            reserved = length;
            return true;
        }
    }
    return false;
}

bool native_commit_memory(std::uint8_t* base, std::size_t from, std::size_t to)
{
    return mprotect(base + from, to - from, PROT_READ | PROT_WRITE) == 0;
}

void native_release_block(const FileBlock& block)
{
    if (block.mapped)
        forget_range(block.data);
    munmap(const_cast<std::uint8_t*>(block.data), block.reserved);
}

bool native_copy_mapping(FileBlock& /*block*/)
{
    return false;  // never needed: a mapped file's name can be replaced here
}

bool read_guarded(void (*read)(void* context), void* context)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    struct sigaction saved;
    sigaction(SIGBUS, &action, &saved);
    if (sigsetjmp(g_read_fault, 1) != 0) {
        g_guarding = 0;
        sigaction(SIGBUS, &saved, nullptr);
        return false;
    }
    g_guarding = 1;
    read(context);
    g_guarding = 0;
    sigaction(SIGBUS, &saved, nullptr);
    return true;
}
