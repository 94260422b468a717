// crc32_compute on a 256 MiB buffer, beside zlib's crc32 and the slower forms.
#include "png/crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Built once, on the first call, and shared by every benchmark, so making the data is never part
// of a timing.
const std::vector<std::uint8_t>& buffer()
{
    static const std::vector<std::uint8_t> data = [] {
        // 256 << 20 is 268,435,456 bytes, which still fits the uint32_t size that run passes.
        std::vector<std::uint8_t> d(std::size_t{256} << 20);
        std::uint32_t x = 2463534242u;
        for (auto& byte : d) {
            // An xorshift step with shifts 13, 17 and 5 keeps the bytes varied; a nonzero seed is
            // needed because a zero state never changes.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = static_cast<std::uint8_t>(x);
        }
        return d;
    }();
    return data;
}

// The CRC function is a template argument, so each form gets its own instantiation behind the same
// loop.
template <std::uint32_t (*crc)(const void*, std::uint32_t)>
void run(benchmark::State& state)
{
    const auto& data = buffer();
    const auto size = static_cast<std::uint32_t>(data.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(crc(data.data(), size));
    // Setting the byte count lets the library report throughput next to the time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}

std::uint32_t zlib_crc(const void* data, std::uint32_t size)
{
    // Passing 0 as the starting value makes zlib begin a new CRC over the whole buffer.
    return static_cast<std::uint32_t>(crc32(0L, static_cast<const Bytef*>(data), size));
}

}  // namespace

BENCHMARK(run<crc32_compute>)->Name("crc32_compute")->Unit(benchmark::kMillisecond);
BENCHMARK(run<zlib_crc>)->Name("zlib_crc32")->Unit(benchmark::kMillisecond);
// The bytewise form is slow on 256 MiB, so it is held to two iterations.
BENCHMARK(run<crc32_bytewise>)->Name("crc32_bytewise")->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    std::printf("crc32_compute path here: %s\n", crc32_path_name(crc32_path()));
    // Each path this processor has, so that the gain of each is seen.
    for (CrcPath path : {CrcPath::clmul512, CrcPath::clmul128, CrcPath::sliced})
        if (crc32_has_path(path))
            benchmark::RegisterBenchmark((std::string("crc32 by ") + crc32_path_name(path)).c_str(),
                                         [path](benchmark::State& state) {
                                             // The lambda captures path by value, because the loop
                                             // variable is gone by the time the benchmark runs.
                                             const auto& data = buffer();
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(
                                                     crc32_update_by(path, 0, data.data(), data.size()));
                                             state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                                                     static_cast<std::int64_t>(data.size()));
                                         })
                ->Unit(benchmark::kMillisecond);
    // Initialize reads the library's flags after every case is registered, so filters also apply
    // to the cases added at run time.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
