#include "cli/parallel.h"

#include "platform/file_access.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// How many files the workers may run ahead of the printing, per worker: a
// large file holds up the printing, not the workers, while the results
// waiting stay small (a report is at most a hundred lines).
constexpr std::size_t kAheadPerWorker = 64;

struct Slot {
    JobResult result;
    bool done = false;
};

struct Shared {
    std::mutex mutex;
    std::condition_variable room;   // a result was printed, or the run stops
    std::vector<Slot> slots;        // result i in slots[i % window]
    std::size_t window = 0;
    std::size_t count = 0;
    std::size_t next_job = 0;
    std::size_t printed = 0;
    bool printing = false;           // a worker is handing results to emit
    bool stop = false;
};

// Hands the results that are next in order to emit, one at a time, while
// they are there; called by the worker that holds the printing.
void print_ready(Shared& shared, const std::function<bool(std::size_t, JobResult&)>& emit)
{
    for (;;) {
        JobResult result;
        std::size_t i = 0;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            Slot& slot = shared.slots[shared.printed % shared.window];
            if (shared.stop || shared.printed >= shared.count || !slot.done) {
                shared.printing = false;
                return;
            }
            result = std::move(slot.result);
            slot = Slot{};
            i = shared.printed++;
        }
        shared.room.notify_all();
        if (!emit(i, result)) {
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                shared.stop = true;
                shared.printing = false;
            }
            shared.room.notify_all();
            return;
        }
    }
}

void work_loop(Shared& shared, const std::function<void(std::size_t, JobResult&)>& work,
               const std::function<bool(std::size_t, JobResult&)>& emit)
{
    // A worker may write files: terminating signals are the main thread's.
    enter_worker_thread();
    for (;;) {
        std::size_t i = 0;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.room.wait(lock, [&] {
                return shared.stop || shared.next_job >= shared.count ||
                       shared.next_job < shared.printed + shared.window;
            });
            if (shared.stop || shared.next_job >= shared.count)
                return;
            i = shared.next_job++;
        }
        JobResult result;
        work(i, result);
        bool print = false;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            Slot& slot = shared.slots[i % shared.window];
            slot.result = std::move(result);
            slot.done = true;
            // The worker that completes the next result in order prints:
            // no thread waits to be woken for each file.
            print = !shared.printing && i == shared.printed;
            shared.printing = shared.printing || print;
        }
        if (print)
            print_ready(shared, emit);
    }
}

}  // namespace

unsigned processor_count()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

void run_in_order(std::size_t count, unsigned jobs, const std::function<void(std::size_t, JobResult&)>& work,
                  const std::function<bool(std::size_t, JobResult&)>& emit)
{
    const std::size_t workers = jobs < count ? jobs : count;
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            JobResult result;
            work(i, result);
            if (!emit(i, result))
                return;
        }
        return;
    }
    Shared shared;
    shared.window = workers * kAheadPerWorker;
    shared.slots.resize(shared.window);
    shared.count = count;
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t)
        threads.emplace_back(work_loop, std::ref(shared), std::cref(work), std::cref(emit));
    for (std::thread& thread : threads)
        thread.join();
}
