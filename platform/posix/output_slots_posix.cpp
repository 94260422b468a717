// The table of open outputs on POSIX systems, and the signal handling around
// their temporary files and commits.
#include "platform/posix/output_slots.h"

#include "platform/file_primitives.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace {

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

sigset_t terminating_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kTerminatingSignals)
        sigaddset(&set, s);
    return set;
}

}  // namespace

SignalBlock::SignalBlock()
{
    const sigset_t set = terminating_signals();
    pthread_sigmask(SIG_BLOCK, &set, &saved);
}

SignalBlock::~SignalBlock()
{
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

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

bool begin_commit()
{
    g_commits.fetch_add(1);
    return g_deferred_signal == 0;
}

void end_commit()
{
    g_commits.fetch_sub(1);
}

void end_if_signalled()
{
    if (g_deferred_signal != 0 && g_commits.load() == 0)
        remove_temps_and_die(g_deferred_signal);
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

void enter_worker_thread()
{
    const sigset_t set = terminating_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void native_end_output(FileHolder& holder)
{
    if (holder.slot >= 0)
        release_output_slot(holder);
}
