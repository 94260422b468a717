// Work on many files at once with the output of each gathered apart and
// printed in the order of the files, each as soon as it and all before it
// are done: the output is the same whatever the number of workers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// One file's output and outcome.
struct JobResult {
    std::string text;     // for standard output
    std::string errors;   // lines for standard error, each ended by '\n' (see capture_errors)
    bool failed = false;
    bool refused = false; // refused for a reason --force lifts
    bool unreadable = false; // the input could not be opened or read to its end
};

// The number of processors, the default number of workers (at least 1).
unsigned processor_count();

// Calls work(i, result) for every i from 0 to count - 1 on up to `jobs`
// threads, and emit(i, result) in the order of i, one call at a time: by the
// worker that completed the next result in order (so no thread sleeps and
// wakes for each file), on the calling thread when there is one worker. The
// workers run ahead of the printing by a bounded window of files, so the
// results waiting stay few whatever the count. When emit returns false (its
// output failed) no new file is started and the run ends.
void run_in_order(std::size_t count, unsigned jobs, const std::function<void(std::size_t, JobResult&)>& work,
                  const std::function<bool(std::size_t, JobResult&)>& emit);
