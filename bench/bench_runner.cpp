// Times pngchunk on large files the way a user runs it (path argument, answers
// on standard input), next to a floor that does only what the design must do
// and next to cat on the same bytes. Each case alternates the three over
// several rounds and reports medians, ratios and the program's peak memory.
//
//   bench_runner [ROUNDS]      (inputs go to a temporary folder, removed after)
#include "png/chunk_cursor.h"
#include "png/crc32.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

struct Measure {
    double seconds = 0;
    long peak_kib = 0;
};

// Runs `args` with stdin from `input` and stdout to `output`; exits on failure.
Measure run(const std::vector<std::string>& args, const std::string& input, const std::string& output)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
    return m;
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::uint64_t file_bytes(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Writes PNG files chunk by chunk, with real CRCs.
struct PngWriter {
    std::FILE* f;
    explicit PngWriter(const std::string& path) : f(std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(kPngSignature, 1, sizeof kPngSignature, f);
    }
    ~PngWriter() { std::fclose(f); }
    void chunk(const char* type, const std::vector<std::uint8_t>& data)
    {
        std::vector<std::uint8_t> body(4 + data.size());
        std::memcpy(body.data(), type, 4);
        std::copy(data.begin(), data.end(), body.begin() + 4);
        std::uint8_t length[4], crc[4];
        store_be32(length, static_cast<std::uint32_t>(data.size()));
        store_be32(crc, crc32_compute(body.data(), static_cast<std::uint32_t>(body.size())));
        std::fwrite(length, 1, 4, f);
        std::fwrite(body.data(), 1, body.size(), f);
        std::fwrite(crc, 1, 4, f);
    }
};

std::vector<std::uint8_t> pattern(std::uint64_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = seed | 1;
    for (auto& byte : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return data;
}

const std::vector<std::uint8_t> kIhdr = {0, 0, 4, 0, 0, 0, 4, 0, 8, 2, 0, 0, 0};

// Signature, IHDR, `big` (if any) as one chunk, `idat_mib` IDAT chunks of 1 MiB, IEND.
void make_png(const std::string& path, std::uint64_t big, std::uint64_t idat_mib)
{
    PngWriter png(path);
    png.chunk("IHDR", kIhdr);
    if (big > 0)
        png.chunk("biGg", pattern(big, 7));
    const std::vector<std::uint8_t> idat = pattern(kMiB, 11);
    for (std::uint64_t i = 0; i < idat_mib; ++i)
        png.chunk("IDAT", idat);
    png.chunk("IEND", {});
}

void make_file(const std::string& path, std::uint64_t size)
{
    const std::vector<std::uint8_t> data = pattern(size, 3);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(size));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    std::string name;
    std::vector<std::string> program;  // arguments after the program
    std::string answers;               // its standard input
    std::vector<std::string> floor;    // arguments after the floor program
    std::vector<std::string> cat;      // cat's arguments
    std::string cat_output;            // where cat writes
    std::string output;                // file the case writes, removed between runs
    std::uint64_t input_bytes;         // image plus inserted file
};

struct Result {
    double program, floor, cat;
    long peak_kib;
};

Result time_case(const Case& c, const std::string& dir, int rounds)
{
    const std::string answers = dir + "/answers";
    write_text(answers, c.answers);
    std::vector<std::string> program = {PNGCHUNK_PROGRAM};
    program.insert(program.end(), c.program.begin(), c.program.end());
    std::vector<std::string> floor = {PNGCHUNK_FLOOR};
    floor.insert(floor.end(), c.floor.begin(), c.floor.end());
    std::vector<std::string> cat = {"cat"};
    cat.insert(cat.end(), c.cat.begin(), c.cat.end());

    std::vector<double> p, f, k;
    long peak = 0;
    // Round 0 warms the page cache for all three and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (turn + round) % 3;  // alternate who goes first
            if (!c.output.empty())
                unlink(c.output.c_str());
            if (which == 0) {
                const Measure m = run(program, answers, "/dev/null");
                if (round > 0)
                    p.push_back(m.seconds), peak = std::max(peak, m.peak_kib);
            }
            else if (which == 1) {
                const Measure m = run(floor, "/dev/null", "/dev/null");
                if (round > 0)
                    f.push_back(m.seconds);
            }
            else {
                const Measure m = run(cat, "/dev/null", c.cat_output);
                if (round > 0)
                    k.push_back(m.seconds);
            }
        }
    }
    if (!c.output.empty())
        unlink(c.output.c_str());
    return {median(p), median(f), median(k), peak};
}

std::string machine()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown processor";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " +
           std::to_string(sysconf(_SC_PHYS_PAGES) / 1024 * sysconf(_SC_PAGESIZE) / 1024 / 1024) +
           " GiB of memory";
}

// Size of the listing the program prints for `png`, for the floor to write as many bytes.
std::string listing_bytes(const std::string& png, const std::string& dir)
{
    write_text(dir + "/zero", "0\n");
    run({PNGCHUNK_PROGRAM, png}, dir + "/zero", dir + "/listing");
    const std::uint64_t bytes = file_bytes(dir + "/listing");
    unlink((dir + "/listing").c_str());
    return std::to_string(bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pngchunk-bench-XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr)
        return 1;
    std::printf("machine: %s\nrounds: %d (medians; one warm-up round not counted)\n\n", machine().c_str(),
                rounds);
    std::printf("%-44s %9s %9s %9s %8s %8s %10s %10s\n", "case", "program", "floor", "cat",
                "p/floor", "p/cat", "peak MiB", "in MiB+8");

    auto report = [](const Case& c, const Result& r) {
        std::printf("%-44s %8.3fs %8.3fs %8.3fs %8.2f %8.2f %10.1f %10.1f\n", c.name.c_str(),
                    r.program, r.floor, r.cat, r.program / r.floor, r.program / r.cat,
                    static_cast<double>(r.peak_kib) / 1024.0,
                    static_cast<double>(c.input_bytes) / kMiB + 8);
        std::fflush(stdout);
    };

    {
        const std::string png = dir + "/list1g.png";
        make_png(png, 0, 1024);
        const Case c = {"list a 1 GiB PNG of 1 MiB IDAT chunks", {png}, "0\n",
                        {"list", png, listing_bytes(png, dir)}, {png}, "/dev/null", "", file_bytes(png)};
        report(c, time_case(c, dir, rounds));
        unlink(png.c_str());
    }
    {
        const std::string png = dir + "/million.png";
        {
            PngWriter w(png);
            w.chunk("IHDR", kIhdr);
            for (int i = 0; i < 1000000; ++i)
                w.chunk("IDAT", {});
            w.chunk("IEND", {});
        }
        const Case c = {"list a PNG of one million zero-length chunks", {png}, "0\n",
                        {"list", png, listing_bytes(png, dir)}, {png}, "/dev/null", "", file_bytes(png)};
        report(c, time_case(c, dir, rounds));
        unlink(png.c_str());
    }
    {
        const std::string png = dir + "/in256.png", file = dir + "/file512.bin", out = dir + "/out.png";
        make_png(png, 0, 256);
        make_file(file, 512 * kMiB);
        const std::string point = std::to_string(file_bytes(png) - 12);
        const Case c = {"insert a 512 MiB file into a 256 MiB PNG", {png}, "1\n" + file + "\nruSt\n" + out + "\n",
                        {"insert", png, file, point, out}, {png, file}, out, out,
                        file_bytes(png) + file_bytes(file)};
        report(c, time_case(c, dir, rounds));
        unlink(png.c_str());
        unlink(file.c_str());
    }
    {
        const std::string png = dir + "/in768.png", out = dir + "/chunk.bin";
        make_png(png, 512 * kMiB, 256);
        const std::string offset = std::to_string(8 + 25 + 8);
        const Case c = {"extract a 512 MiB chunk from a 768 MiB PNG", {png}, "2\n1\n" + out + "\n",
                        {"extract", png, offset, std::to_string(512 * kMiB), out}, {png}, out, out,
                        file_bytes(png)};
        report(c, time_case(c, dir, rounds));
        unlink(png.c_str());
    }

    std::printf("\ngrowth: insertion into a small PNG, program only\n");
    const std::string small = dir + "/small.png";
    make_png(small, 0, 0);
    std::vector<double> per_byte;
    for (std::uint64_t mib : {64, 256, 1024}) {
        const std::string file = dir + "/grow.bin", out = dir + "/grown.png";
        make_file(file, mib * kMiB);
        const Case c = {std::to_string(mib) + " MiB", {small}, "1\n" + file + "\nruSt\n" + out + "\n",
                        {"insert", small, file, std::to_string(file_bytes(small) - 12), out},
                        {small, file}, out, out, file_bytes(small) + file_bytes(file)};
        const Result r = time_case(c, dir, rounds);
        per_byte.push_back(r.program / static_cast<double>(mib * kMiB) * 1e9);
        std::printf("  insert %4llu MiB: %8.3fs  %.3f ns/byte  (floor %.3f ns/byte, peak %.1f MiB)\n",
                    static_cast<unsigned long long>(mib), r.program, per_byte.back(),
                    r.floor / static_cast<double>(mib * kMiB) * 1e9,
                    static_cast<double>(r.peak_kib) / 1024.0);
        std::fflush(stdout);
        unlink(file.c_str());
    }
    std::printf("  largest / smallest, per byte: %.2f\n", per_byte.back() / per_byte.front());
    unlink(small.c_str());
    unlink((dir + "/answers").c_str());
    unlink((dir + "/zero").c_str());
    rmdir(dir.c_str());
    return 0;
}
