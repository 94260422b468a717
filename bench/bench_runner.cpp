// Times pngchunk on large files the way a user runs it (path argument, answers
// on standard input), next to a floor that does only what the design must do
// and next to cat on the same bytes. Each case alternates the three over
// several rounds and reports medians, ratios and the program's peak memory.
// Where pngchunk-cli is built too, it is timed the same way against the floor
// each of its cases has (cat, cp and sync), with its peak memory, its growth
// with the image size and its start-up on a small file.
//
//   bench_runner [ROUNDS]      (inputs go to a temporary folder, removed after)
#include "png/chunk_cursor.h"
#include "png/crc32.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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
    bool ok = true;
};

// Runs `args` with stdin from `input` and stdout to `output`; a run that fails
// is reported on stderr and marked, so that one failing case does not end the
// whole benchmark.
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
        std::string line;
        for (const std::string& a : args)
            line += " " + a;
        std::fprintf(stderr, "failed (status %d):%s\n", status, line.c_str());
        m.ok = false;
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
    std::uint64_t offset = sizeof kPngSignature;  // where the next chunk starts
    std::uint64_t chunks = 0;                     // chunks written so far
    explicit PngWriter(const std::string& path) : f(std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(kPngSignature, 1, sizeof kPngSignature, f);
    }
    ~PngWriter() { std::fclose(f); }
    // Returns the offset of the chunk's data in the file.
    std::uint64_t chunk(const char* type, const std::uint8_t* data, std::uint32_t size)
    {
        std::uint8_t length[4], crc[4];
        store_be32(length, size);
        uLong sum = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        // Empty data may come as a null pointer, which zlib's crc32 answers
        // with its start value instead of the running one.
        if (size > 0)
            sum = crc32(sum, data, size);
        store_be32(crc, static_cast<std::uint32_t>(sum));
        std::fwrite(length, 1, 4, f);
        std::fwrite(type, 1, 4, f);
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fwrite(crc, 1, 4, f);
        const std::uint64_t data_offset = offset + 8;
        offset = data_offset + size + 4;
        ++chunks;
        return data_offset;
    }
    std::uint64_t chunk(const char* type, const std::vector<std::uint8_t>& data)
    {
        return chunk(type, data.data(), static_cast<std::uint32_t>(data.size()));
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

struct Span {
    std::uint64_t number, offset, length;  // the chunk's number in the walk, its data
};

// A real image of about `mib` MiB that decoders accept: rows of 4096 RGB
// pixels of noise (filter byte 0) in one zlib stream, cut into IDAT chunks of
// 1 MiB. Noise does not compress, so the stream is stored blocks, which keeps
// making it fast. Returns where the data of the last IDAT chunk is.
Span make_real_png(const std::string& path, std::uint64_t mib)
{
    constexpr std::uint32_t kWidth = 4096;
    constexpr std::uint32_t kRow = 1 + 3 * kWidth;
    const auto rows = static_cast<std::uint32_t>(mib * kMiB / kRow);
    std::vector<std::uint8_t> ihdr = kIhdr;
    store_be32(&ihdr[0], kWidth);
    store_be32(&ihdr[4], rows);
    PngWriter png(path);
    png.chunk("IHDR", ihdr);

    z_stream z = {};
    deflateInit(&z, Z_NO_COMPRESSION);
    std::vector<std::uint8_t> idat(kMiB);
    z.next_out = idat.data();
    z.avail_out = kMiB;
    Span last = {0, 0, 0};
    auto flush = [&] {
        const std::uint32_t size = kMiB - z.avail_out;
        const std::uint64_t number = png.chunks;
        last = {number, png.chunk("IDAT", idat.data(), size), size};
        z.next_out = idat.data();
        z.avail_out = kMiB;
    };
    std::vector<std::uint8_t> row = pattern(kRow, 5);
    row[0] = 0;
    for (std::uint32_t y = 0; y < rows; ++y) {
        row[1 + y % (kRow - 1)] ^= 0x5A;  // no two rows alike
        z.next_in = row.data();
        z.avail_in = kRow;
        while (z.avail_in > 0) {
            deflate(&z, Z_NO_FLUSH);
            if (z.avail_out == 0)
                flush();
        }
    }
    while (deflate(&z, Z_FINISH) != Z_STREAM_END)
        flush();
    if (z.avail_out < kMiB)
        flush();
    deflateEnd(&z);
    png.chunk("IEND", {});
    return last;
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
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Command {
    std::vector<std::string> args;
    std::string input = "/dev/null";
    std::string output = "/dev/null";
};

struct Timing {
    double seconds = 0;  // median
    long peak_kib = 0;   // largest of the counted runs
    bool ok = true;      // every run succeeded
};

// Runs the commands in turn `rounds` times after one warm-up round that is not
// counted (it brings the inputs into the page cache), changing who goes first
// each round. `scratch`, the file the commands write, is removed before each
// run and at the end.
std::vector<Timing> time_commands(const std::vector<Command>& commands, const std::string& scratch,
                                  int rounds)
{
    const std::size_t count = commands.size();
    std::vector<std::vector<double>> times(count);
    std::vector<Timing> result(count);
    for (int round = 0; round <= rounds; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            const std::size_t which = (turn + static_cast<std::size_t>(round)) % count;
            if (!scratch.empty())
                unlink(scratch.c_str());
            const Command& c = commands[which];
            const Measure m = run(c.args, c.input, c.output);
            result[which].ok = result[which].ok && m.ok;
            if (round > 0) {
                times[which].push_back(m.seconds);
                result[which].peak_kib = std::max(result[which].peak_kib, m.peak_kib);
            }
        }
    }
    if (!scratch.empty())
        unlink(scratch.c_str());
    for (std::size_t i = 0; i < count; ++i)
        result[i].seconds = median(times[i]);
    return result;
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
    Command program = {{PNGCHUNK_PROGRAM}, answers};
    program.args.insert(program.args.end(), c.program.begin(), c.program.end());
    Command floor = {{PNGCHUNK_FLOOR}};
    floor.args.insert(floor.args.end(), c.floor.begin(), c.floor.end());
    Command cat = {{"cat"}, "/dev/null", c.cat_output};
    cat.args.insert(cat.args.end(), c.cat.begin(), c.cat.end());
    const std::vector<Timing> t = time_commands({program, floor, cat}, c.output, rounds);
    return {t[0].seconds, t[1].seconds, t[2].seconds, t[0].peak_kib};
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

void report(const Case& c, const Result& r)
{
    std::printf("%-48s %8.3fs %8.3fs %8.3fs %8.2f %8.2f %10.1f %10.1f\n", c.name.c_str(), r.program,
                r.floor, r.cat, r.program / r.floor, r.program / r.cat,
                static_cast<double>(r.peak_kib) / 1024.0,
                static_cast<double>(c.input_bytes) / kMiB + 8);
    std::fflush(stdout);
}

#if defined(PNGCHUNK_CLI_PROGRAM)

constexpr double kCliPeakLimitMiB = 16;

// Lines of the pngchunk-cli table, printed after pngchunk's.
std::vector<std::string> cli_rows;

// Times pngchunk-cli against its floor and keeps the row for its table.
void time_cli(const std::string& name, const Command& cli, const Command& floor, const char* floor_name,
              double target, const std::string& scratch, int rounds)
{
    const std::vector<Timing> t = time_commands({cli, floor}, scratch, rounds);
    const double ratio = t[0].seconds / t[1].seconds;
    const double peak = static_cast<double>(t[0].peak_kib) / 1024.0;
    const char* verdict = !t[0].ok || !t[1].ok                         ? "FAILED"
                          : ratio <= target && peak <= kCliPeakLimitMiB ? "met"
                                                                         : "missed";
    char row[256];
    std::snprintf(row, sizeof row, "%-52s %8.3fs %8.3fs %-9s %7.2f %7.1f %8.1f  %s", name.c_str(),
                  t[0].seconds, t[1].seconds, floor_name, ratio, target, peak, verdict);
    cli_rows.push_back(row);
}

Command cli_command(std::vector<std::string> args, const std::string& output = "/dev/null")
{
    args.insert(args.begin(), PNGCHUNK_CLI_PROGRAM);
    return {args, "/dev/null", output};
}

// The floors: copying `from` to `to` then syncing the copy; cat of `from`
// (several files) into `to` then syncing it.
Command cp_sync(const std::string& from, const std::string& to)
{
    return {{"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", from, to}};
}

Command cat_sync(const std::string& image, const std::string& data, const std::string& to)
{
    return {{"sh", "-c", "cat \"$0\" \"$1\" > \"$2\" && sync \"$2\"", image, data, to}};
}

// The cases on the 1 GiB image with a 512 MiB chunk, the growth of insert with
// the image size, and start-up on a small file; then the whole table.
void time_cli_large(const std::string& dir, int rounds)
{
    const std::string png = dir + "/cli1g.png", chunk = dir + "/chunk512.bin",
                      data = dir + "/data256.bin", out = dir + "/cli-out";
    make_png(png, 512 * kMiB, 511);  // 1 GiB: the 512 MiB chunk is number 1
    make_file(chunk, 512 * kMiB);
    make_file(data, 256 * kMiB);
    time_cli("extract a 512 MiB chunk of a 1 GiB PNG to a file",
             cli_command({"extract", png, "1", "-o", out}), cp_sync(chunk, out), "cp+sync", 1.3, out,
             rounds);
    time_cli("insert a 256 MiB file into a 1 GiB PNG", cli_command({"insert", png, "ruSt", data, "-o", out}),
             cat_sync(png, data, out), "cat+sync", 1.3, out, rounds);
    time_cli("remove a 512 MiB chunk from a 1 GiB PNG", cli_command({"remove", png, "1", "-o", out}),
             cp_sync(chunk, out), "cp+sync", 1.3, out, rounds);
    time_cli("extract a 512 MiB chunk to standard output", cli_command({"extract", png, "1"}),
             Command{{"cat", chunk}}, "cat", 1.3, "", rounds);
    unlink(png.c_str());
    unlink(chunk.c_str());
    unlink(data.c_str());

    std::printf("\npngchunk-cli: median seconds, %d rounds; peak is the resident peak (limit %.0f MiB)\n",
                rounds, kCliPeakLimitMiB);
    std::printf("%-52s %9s %9s %-9s %7s %7s %8s  %s\n", "case", "cli", "floor", "(floor)", "c/floor",
                "target", "peak MiB", "verdict");
    for (const std::string& row : cli_rows)
        std::printf("%s\n", row.c_str());

    std::printf("\npngchunk-cli growth: insertion of a 1 MiB file into larger images\n");
    const std::string small = dir + "/one.bin";
    make_file(small, kMiB);
    std::vector<double> per_byte;
    for (std::uint64_t mib : {64, 256, 1024}) {
        make_png(png, 0, mib);
        const std::vector<Timing> t = time_commands(
            {cli_command({"insert", png, "ruSt", small, "-o", out}), cat_sync(png, small, out)}, out, rounds);
        const auto bytes = static_cast<double>(file_bytes(png));
        per_byte.push_back(t[0].seconds / bytes * 1e9);
        std::printf("  image %4llu MiB: %8.3fs  %.3f ns/byte  (floor %.3f ns/byte, peak %.1f MiB)%s\n",
                    static_cast<unsigned long long>(mib), t[0].seconds, per_byte.back(),
                    t[1].seconds / bytes * 1e9, static_cast<double>(t[0].peak_kib) / 1024.0,
                    t[0].ok ? "" : "  FAILED");
        std::fflush(stdout);
        unlink(png.c_str());
    }
    const auto minmax = std::minmax_element(per_byte.begin(), per_byte.end());
    std::printf("  largest / smallest, per byte: %.2f (target 1.3)\n", *minmax.second / *minmax.first);
    unlink(small.c_str());

    // Start-up: many runs on a small file, alternating with cat of it.
    constexpr int kRuns = 1000;
    double cli = 0, cat = 0;
    bool ok = true;
    for (int i = 0; i < kRuns; ++i) {
        const Measure a = run({PNGCHUNK_CLI_PROGRAM, "list", PNGCHUNK_SAMPLE}, "/dev/null", "/dev/null");
        const Measure b = run({"cat", PNGCHUNK_SAMPLE}, "/dev/null", "/dev/null");
        cli += a.seconds;
        cat += b.seconds;
        ok = ok && a.ok;
    }
    std::printf("\npngchunk-cli start-up: %d runs of `list samples/sample.png`: %.0f us per run; "
                "cat of it: %.0f us per run (ratio %.2f)%s\n",
                kRuns, cli / kRuns * 1e6, cat / kRuns * 1e6, cli / cat, ok ? "" : "  FAILED");
}

#endif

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
    std::printf("%-48s %9s %9s %9s %8s %8s %10s %10s\n", "case", "program", "floor", "cat",
                "p/floor", "p/cat", "peak MiB", "in MiB+8");

    {
        const std::string png = dir + "/list1g.png";
        make_png(png, 0, 1024);
        const Case c = {"list a 1 GiB PNG of 1 MiB IDAT chunks", {png}, "0\n",
                        {"list", png, listing_bytes(png, dir)}, {png}, "/dev/null", "", file_bytes(png)};
        report(c, time_case(c, dir, rounds));
#if defined(PNGCHUNK_CLI_PROGRAM)
        time_cli("list a 1 GiB PNG of 1 MiB IDAT chunks", cli_command({"list", png}), Command{{"cat", png}},
                 "cat", 1.3, "", rounds);
#endif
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
#if defined(PNGCHUNK_CLI_PROGRAM)
        time_cli("list a PNG of one million zero-length chunks", cli_command({"list", png}),
                 Command{{"cat", png}}, "cat", 2.0, "", rounds);
#endif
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
    {
        // A real 256 MiB image: chunk 0 is IHDR, then the IDAT chunks, then IEND.
        const std::string png = dir + "/real256.png", file = dir + "/file64.bin", out = dir + "/out.png";
        const Span last = make_real_png(png, 256);
        const std::uint64_t image = file_bytes(png);
        const Case list = {"list a real 256 MiB PNG of 1 MiB IDAT chunks", {png}, "0\n",
                           {"list", png, listing_bytes(png, dir)}, {png}, "/dev/null", "", image};
        report(list, time_case(list, dir, rounds));
        const Case extract = {"extract the last IDAT of the real 256 MiB PNG", {png},
                              "2\n" + std::to_string(last.number) + "\n" + out + "\n",
                              {"extract", png, std::to_string(last.offset), std::to_string(last.length), out},
                              {png}, out, out, image};
        report(extract, time_case(extract, dir, rounds));
        make_file(file, 64 * kMiB);
        const Case insert = {"insert a 64 MiB file into the real 256 MiB PNG", {png},
                             "1\n" + file + "\nruSt\n" + out + "\n",
                             {"insert", png, file, std::to_string(image - 12), out}, {png, file}, out, out,
                             image + file_bytes(file)};
        report(insert, time_case(insert, dir, rounds));
        unlink(png.c_str());
        unlink(file.c_str());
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

#if defined(PNGCHUNK_CLI_PROGRAM)
    time_cli_large(dir, rounds);
#else
    std::printf("\npngchunk-cli is not built: its cases are left out\n");
#endif
    unlink((dir + "/answers").c_str());
    unlink((dir + "/zero").c_str());
    rmdir(dir.c_str());
    return 0;
}
