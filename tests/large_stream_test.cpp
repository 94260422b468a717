// pngchunk reading a PNG stream of more than 4 GiB - 1 bytes: it holds the
// stream up to that limit (it cannot tell before that more follows), then
// refuses it like a file that is too large, at once, never holding more than
// that block and a small margin. Slow (it fills 4 GiB of memory, which takes
// seconds to tens of seconds on a virtual machine) and big: skipped where the
// memory is not free.
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// Free memory as the system counts it, in KiB.
long available_kib()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);)
        if (line.rfind("MemAvailable:", 0) == 0)
            return std::stol(line.substr(13));
    return 0;
}

TEST(LargeStream, APngStreamIsStoppedAtItsLimit)
{
    // The program holds the stream up to its limit, 4 GiB - 1 bytes, before
    // it can tell that more follows.
    constexpr std::uint64_t kLimit = 0xFFFFFFFFu;
    if (programs_are_sanitized())
        GTEST_SKIP() << "four gigabytes that pass through no instrumented code: the plain build's "
                        "run covers this case";
    if (available_kib() < 6L * 1024 * 1024)
        GTEST_SKIP() << "needs 6 GiB of free memory to hold a 4 GiB stream";
    std::signal(SIGPIPE, SIG_IGN);
    TempFolder folder;
    int stream[2];
    ASSERT_EQ(pipe2(stream, O_CLOEXEC), 0);
    RunOptions options;
    options.folder = folder.path;
    options.fd3 = stream[0];
    const StartedProgram program = start_program({"/dev/fd/3"}, "0\n", options);
    close(stream[0]);
    // The signature, then zeros without end, until the program stops reading.
    std::uint64_t written = 0;
    if (write(stream[1], kSignature.data(), kSignature.size()) == static_cast<ssize_t>(kSignature.size()))
        written = kSignature.size();
    const std::string zeros(kMiB, '\0');
    for (ssize_t n; written > 0 && (n = write(stream[1], zeros.data(), zeros.size())) > 0;)
        written += static_cast<std::uint64_t>(n);
    close(stream[1]);
    const RunResult result = finish_program(program);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "/dev/fd/3\n\n");
    EXPECT_GT(written, kLimit) << "it took the stream up to its limit";
    EXPECT_LE(written, kLimit + 4 * kMiB) << "it stopped reading at the limit";
    EXPECT_LT(result.max_rss_kib, static_cast<long>((kLimit + 32 * kMiB) / 1024))
        << "it held the stream once, plus a small margin";
}

}  // namespace
