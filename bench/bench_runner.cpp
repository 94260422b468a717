// Times pngchunk on large files the way a user runs it (path argument, answers
// on standard input), beside the tools a user would pick instead (pngcheck -v,
// a pypng script) and beside cat or cp of the same bytes, the floor of each
// case. Each case alternates its commands over several rounds and reports
// medians, ratios, the program's peak resident memory (which counts the pages
// of mapped files it touched) and its own, anonymous memory (sampled from
// /proc in the warm-up round). Where pngchunk-cli is built too, it is timed the
// same way against its floors and the same peers, with its growth with the
// image size and its start-up on a small file.
//
//   bench_runner [ROUNDS]      (inputs go to a temporary folder, removed after)
#include "png/chunk_format.h"
#include "png/crc32.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// pngchunk's own memory may be this much, plus what it read from pipes.
constexpr double kAnonLimitMiB = 16;

struct Command {
    std::vector<std::string> args;
    std::string input = "/dev/null";
    std::string output = "/dev/null";
    std::string fd3_from = {};  // a file fed to the command through a pipe as its descriptor 3
};

struct Measure {
    double seconds = 0;
    long peak_kib = 0;  // resident peak (wait4)
    long anon_kib = 0;  // largest RssAnon seen, when sampled
    bool ok = true;
};

// The value of a /proc/PID/status line in KiB, or 0.
long status_kib(pid_t pid, const char* name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

// Runs the command; with `sample`, reads its anonymous memory every
// millisecond while it runs (which costs time: only untimed runs sample). A
// run that fails is reported on stderr and marked, so that one failing case
// does not end the whole benchmark.
Measure run(const Command& c, bool sample = false)
{
    const auto start = std::chrono::steady_clock::now();
    int feed[2] = {-1, -1};
    pid_t feeder = -1;
    if (!c.fd3_from.empty() && pipe(feed) == 0) {
        feeder = fork();
        if (feeder == 0) {
            close(feed[0]);
            dup2(feed[1], 1);
            execlp("cat", "cat", c.fd3_from.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(feed[1]);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(c.input.c_str(), O_RDONLY);
        const int out = open(c.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        if (feed[0] >= 0)
            dup2(feed[0], 3);
        std::vector<char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (feed[0] >= 0)
        close(feed[0]);
    Measure m;
    int status = 0;
    rusage usage;
    if (sample) {
        while (wait4(pid, &status, WNOHANG, &usage) == 0) {
            m.anon_kib = std::max(m.anon_kib, status_kib(pid, "RssAnon"));
            usleep(1000);
        }
    }
    else {
        wait4(pid, &status, 0, &usage);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (feeder > 0)
        waitpid(feeder, nullptr, 0);
    m.peak_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& a : c.args)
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

// A new file of the `count` bytes of `from` at `offset`.
void copy_range(const std::string& from, std::uint64_t offset, std::uint64_t count, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> bytes(count);
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(count));
}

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

struct Timing {
    double seconds = 0;  // median
    long peak_kib = 0;   // largest resident peak of the counted runs
    long anon_kib = 0;   // largest anonymous memory seen in the warm-up round
    bool ok = true;      // every run succeeded
};

// Runs the commands in turn `rounds` times after one warm-up round that is not
// counted (it brings the inputs into the page cache, and samples memory),
// changing who goes first each round. `scratch`, the file the commands write,
// is removed before each run and at the end.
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
            const Measure m = run(commands[which], round == 0);
            result[which].ok = result[which].ok && m.ok;
            if (round == 0)
                result[which].anon_kib = m.anon_kib;
            else {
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

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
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

// pngchunk answering `answers` (written to a file in `dir`) on `png`.
Command pngchunk(const std::string& png, const std::string& answers, const std::string& dir,
                 const std::string& name)
{
    const std::string path = dir + "/answers-" + name;
    write_text(path, answers);
    return {{PNGCHUNK_PROGRAM, png}, path};
}

// The floors and the peers. A peer that writes a file is followed by sync of
// it, as pngchunk syncs its outputs.
Command cat_of(const std::vector<std::string>& files)
{
    Command c = {{"cat"}};
    c.args.insert(c.args.end(), files.begin(), files.end());
    return c;
}

Command cp_sync(const std::string& from, const std::string& to)
{
    return {{"sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", from, to}};
}

Command cat_sync(const std::string& image, const std::string& data, const std::string& to)
{
    return {{"sh", "-c", "cat \"$0\" \"$1\" > \"$2\" && sync \"$2\"", image, data, to}};
}

Command pngcheck(const std::string& png)
{
    return {{"pngcheck", "-v", png}};
}

Command pypng(std::vector<std::string> args, const std::string& written = "")
{
    args.insert(args.begin(), PNGCHUNK_PYPNG_SCRIPT);
    args.insert(args.begin(), "/usr/bin/python3");
    if (written.empty())
        return {args};
    std::string line = "\"$0\"";
    for (std::size_t i = 1; i < args.size(); ++i)
        line += " \"$" + std::to_string(i) + "\"";
    std::vector<std::string> sh = {"sh", "-c", line + " && sync \"$" + std::to_string(args.size()) + "\""};
    sh.insert(sh.end(), args.begin(), args.end());
    sh.push_back(written);
    return {sh};
}

// One competitor of a case: its name and how it runs.
struct Entry {
    std::string name;
    Command command;
};

// pngchunk on the real image beside its peers and its floor; the verdict is
// the target: list and extract at least 2x faster than the fastest
// peer; insert faster than every peer and within 1.3x of its floor.
void time_against_peers(const std::string& name, const Command& program, const std::vector<Entry>& peers,
                        const Entry& floor, bool insertion, const std::string& scratch, int rounds)
{
    std::vector<Command> commands = {program, floor.command};
    for (const Entry& peer : peers)
        commands.push_back(peer.command);
    const std::vector<Timing> t = time_commands(commands, scratch, rounds);
    std::string peer_text;
    double fastest = 0;
    bool ok = t[0].ok && t[1].ok;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "  %s %.3fs", peers[i].name.c_str(), t[2 + i].seconds);
        peer_text += text;
        fastest = i == 0 ? t[2].seconds : std::min(fastest, t[2 + i].seconds);
        ok = ok && t[2 + i].ok;
    }
    const double speedup = fastest / t[0].seconds;
    const double over_floor = t[0].seconds / t[1].seconds;
    const bool met = insertion ? speedup > 1 && over_floor <= 1.3 : speedup >= 2;
    std::printf("%-40s %8.3fs  floor %-8s %7.3fs  %6.2f  fastest peer/pngchunk %6.2f  %-7s peak %7.1f  anon %5.1f\n",
                name.c_str(), t[0].seconds, floor.name.c_str(), t[1].seconds, over_floor, speedup,
                !ok ? "FAILED" : met ? "met" : "missed", mib(t[0].peak_kib), mib(t[0].anon_kib));
    std::printf("%-40s %s\n", "", peer_text.c_str());
    std::fflush(stdout);
}

// pngchunk against its floor alone, with its memory next to the limit of its own.
void time_against_floor(const std::string& name, const Command& program, const Entry& floor,
                        double piped_mib, const std::string& scratch, int rounds)
{
    const std::vector<Timing> t = time_commands({program, floor.command}, scratch, rounds);
    const double limit = kAnonLimitMiB + piped_mib;
    std::printf("%-48s %8.3fs  %-8s %8.3fs %7.2f %9.1f %9.1f %9.1f  %s\n", name.c_str(), t[0].seconds,
                floor.name.c_str(), t[1].seconds, t[0].seconds / t[1].seconds, mib(t[0].peak_kib),
                mib(t[0].anon_kib), limit,
                !t[0].ok || !t[1].ok ? "FAILED" : mib(t[0].anon_kib) <= limit ? "" : "anon over its limit");
    std::fflush(stdout);
}

#if defined(PNGCHUNK_CLI_PROGRAM)

constexpr double kCliPeakLimitMiB = 16;

// Lines of the pngchunk-cli table, printed after pngchunk's.
std::vector<std::string> cli_rows;

// Times pngchunk-cli against its floor and its peers, and keeps the row for its table.
void time_cli(const std::string& name, const Command& cli, const Command& floor, const char* floor_name,
              double target, const std::vector<Entry>& peers, const std::string& scratch, int rounds)
{
    std::vector<Command> commands = {cli, floor};
    for (const Entry& peer : peers)
        commands.push_back(peer.command);
    const std::vector<Timing> t = time_commands(commands, scratch, rounds);
    const double ratio = t[0].seconds / t[1].seconds;
    const double peak = mib(t[0].peak_kib);
    bool ok = t[0].ok && t[1].ok;
    std::string peer_text;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, " %s %.3fs (%.1fx)", peers[i].name.c_str(), t[2 + i].seconds,
                      t[2 + i].seconds / t[0].seconds);
        peer_text += text;
        ok = ok && t[2 + i].ok;
    }
    const char* verdict = !ok ? "FAILED" : ratio <= target && peak <= kCliPeakLimitMiB ? "met" : "missed";
    char row[512];
    std::snprintf(row, sizeof row, "%-52s %8.3fs %8.3fs %-9s %7.2f %7.1f %8.1f  %-6s %s", name.c_str(),
                  t[0].seconds, t[1].seconds, floor_name, ratio, target, peak, verdict, peer_text.c_str());
    cli_rows.push_back(row);
}

Command cli_command(std::vector<std::string> args, const std::string& output = "/dev/null")
{
    args.insert(args.begin(), PNGCHUNK_CLI_PROGRAM);
    return {args, "/dev/null", output};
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
             cli_command({"extract", png, "1", "-o", out}), cp_sync(chunk, out), "cp+sync", 1.3,
             {{"pypng", pypng({"extract", png, "1", out}, out)}}, out, rounds);
    time_cli("insert a 256 MiB file into a 1 GiB PNG", cli_command({"insert", png, "ruSt", data, "-o", out}),
             cat_sync(png, data, out), "cat+sync", 1.3,
             {{"pypng", pypng({"insert", png, "ruSt", data, out}, out)}}, out, rounds);
    time_cli("remove a 512 MiB chunk from a 1 GiB PNG", cli_command({"remove", png, "1", "-o", out}),
             cp_sync(chunk, out), "cp+sync", 1.3, {{"pypng", pypng({"remove", png, "1", out}, out)}}, out,
             rounds);
    time_cli("extract a 512 MiB chunk to standard output", cli_command({"extract", png, "1"}),
             cat_of({chunk}), "cat", 1.3, {}, "", rounds);
    unlink(png.c_str());
    unlink(chunk.c_str());
    unlink(data.c_str());

    std::printf("\npngchunk-cli: median seconds, %d rounds; peak is the resident peak (limit %.0f MiB);\n"
                "peers: their seconds, and how many times pngchunk-cli's\n",
                rounds, kCliPeakLimitMiB);
    std::printf("%-52s %9s %9s %-9s %7s %7s %8s  %-6s %s\n", "case", "cli", "floor", "(floor)", "c/floor",
                "target", "peak MiB", "verdict", "peers");
    for (const std::string& row : cli_rows)
        std::printf("%s\n", row.c_str());

    std::printf("\npngchunk-cli growth: insertion of a 1 MiB file into larger images\n");
    const std::string small = dir + "/one.bin";
    make_file(small, kMiB);
    std::vector<double> per_byte;
    for (std::uint64_t size : {64, 256, 1024}) {
        make_png(png, 0, size);
        const std::vector<Timing> t = time_commands(
            {cli_command({"insert", png, "ruSt", small, "-o", out}), cat_sync(png, small, out)}, out, rounds);
        const auto bytes = static_cast<double>(file_bytes(png));
        per_byte.push_back(t[0].seconds / bytes * 1e9);
        std::printf("  image %4llu MiB: %8.3fs  %.3f ns/byte  (floor %.3f ns/byte, peak %.1f MiB)%s\n",
                    static_cast<unsigned long long>(size), t[0].seconds, per_byte.back(),
                    t[1].seconds / bytes * 1e9, mib(t[0].peak_kib), t[0].ok ? "" : "  FAILED");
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
        const Measure a = run(cli_command({"list", PNGCHUNK_SAMPLE}));
        const Measure b = run(cat_of({PNGCHUNK_SAMPLE}));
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
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("machine: %s\nrounds: %d (medians; one warm-up round not counted)\n", machine().c_str(),
                rounds);

    std::printf("\npngchunk beside the tools a user would pick instead: median seconds; the floor and\n"
                "pngchunk/floor; how many times faster than the fastest peer; peak resident and\n"
                "anonymous MiB. A peer that writes a file is followed by sync of it.\n");
    {
        // A real 256 MiB image: chunk 0 is IHDR, then the IDAT chunks, then IEND.
        const std::string png = dir + "/real256.png", file = dir + "/file64.bin", out = dir + "/out.png",
                          idat = dir + "/idat.bin";
        const Span last = make_real_png(png, 256);
        make_file(file, 64 * kMiB);
        copy_range(png, last.offset, last.length, idat);
        time_against_peers("list a real 256 MiB PNG", pngchunk(png, "0\n", dir, "list"),
                           {{"pngcheck", pngcheck(png)}, {"pypng", pypng({"list", png})}},
                           {"cat", cat_of({png})}, false, "", rounds);
        const std::string number = std::to_string(last.number);
        time_against_peers("extract its last IDAT",
                           pngchunk(png, "2\n" + number + "\n" + out + "\n", dir, "extract"),
                           {{"pypng", pypng({"extract", png, number, out}, out)}},
                           {"cp+sync", cp_sync(idat, out)}, false, out, rounds);
        time_against_peers("insert a 64 MiB file into it",
                           pngchunk(png, "1\n" + file + "\nruSt\n" + out + "\n", dir, "insert"),
                           {{"pypng", pypng({"insert", png, "ruSt", file, out}, out)}},
                           {"cat+sync", cat_sync(png, file, out)}, true, out, rounds);

        std::printf("\npngchunk reading pipes: the time, peak resident and anonymous MiB, and the limit\n"
                    "of its anonymous memory (16 MiB and what came through the pipe)\n");
        Command piped_image = pngchunk("/dev/fd/3", "0\n", dir, "piped-list");
        piped_image.fd3_from = png;
        time_against_floor("list the real 256 MiB PNG from a pipe", piped_image, {"cat", cat_of({png})},
                           static_cast<double>(file_bytes(png)) / kMiB, "", rounds);
        Command piped_data = pngchunk(png, "1\n/dev/fd/3\nruSt\n" + out + "\n", dir, "piped-insert");
        piped_data.fd3_from = file;
        time_against_floor("insert the 64 MiB file into it from a pipe", piped_data,
                           {"cat+sync", cat_sync(png, file, out)}, 64, out, rounds);
#if defined(PNGCHUNK_CLI_PROGRAM)
        time_cli("list a real 256 MiB PNG (every CRC checked)", cli_command({"list", png}), cat_of({png}),
                 "cat", 1.3, {{"pngcheck", pngcheck(png)}, {"pypng", pypng({"list", png})}}, "", rounds);
        time_cli("extract its last IDAT to a file", cli_command({"extract", png, number, "-o", out}),
                 cp_sync(idat, out), "cp+sync", 1.3, {{"pypng", pypng({"extract", png, number, out}, out)}},
                 out, rounds);
        time_cli("insert a 64 MiB file into it", cli_command({"insert", png, "ruSt", file, "-o", out}),
                 cat_sync(png, file, out), "cat+sync", 1.3,
                 {{"pypng", pypng({"insert", png, "ruSt", file, out}, out)}}, out, rounds);
#endif
        unlink(png.c_str());
        unlink(file.c_str());
        unlink(idat.c_str());
    }

    std::printf("\npngchunk on large files against its floor: median seconds, pngchunk/floor, peak\n"
                "resident and anonymous MiB, and the limit of the anonymous memory\n");
    std::printf("%-48s %9s  %-8s %9s %7s %9s %9s %9s\n", "case", "pngchunk", "(floor)", "floor", "p/floor",
                "peak", "anon", "limit");
    {
        const std::string png = dir + "/list1g.png";
        make_real_png(png, 1024);
        time_against_floor("list a real 1 GiB PNG of 1 MiB IDAT chunks", pngchunk(png, "0\n", dir, "list1g"),
                           {"cat", cat_of({png})}, 0, "", rounds);
#if defined(PNGCHUNK_CLI_PROGRAM)
        time_cli("list a real 1 GiB PNG (every CRC checked)", cli_command({"list", png}), cat_of({png}), "cat",
                 1.3, {{"pngcheck", pngcheck(png)}, {"pypng", pypng({"list", png})}}, "", rounds);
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
        time_against_floor("list a PNG of one million zero-length chunks",
                           pngchunk(png, "0\n", dir, "million"), {"cat", cat_of({png})}, 0, "", rounds);
#if defined(PNGCHUNK_CLI_PROGRAM)
        time_cli("list a PNG of one million zero-length chunks", cli_command({"list", png}), cat_of({png}),
                 "cat", 2.0, {}, "", rounds);
#endif
        unlink(png.c_str());
    }
    {
        const std::string png = dir + "/in256.png", file = dir + "/file512.bin", out = dir + "/out.png";
        make_png(png, 0, 256);
        make_file(file, 512 * kMiB);
        time_against_floor("insert a 512 MiB file into a 256 MiB PNG",
                           pngchunk(png, "1\n" + file + "\nruSt\n" + out + "\n", dir, "insert512"),
                           {"cat+sync", cat_sync(png, file, out)}, 0, out, rounds);
        unlink(png.c_str());
        unlink(file.c_str());
    }
    {
        const std::string png = dir + "/in768.png", out = dir + "/chunk.bin", chunk = dir + "/chunk512.bin";
        make_png(png, 512 * kMiB, 256);
        make_file(chunk, 512 * kMiB);
        time_against_floor("extract a 512 MiB chunk from a 768 MiB PNG",
                           pngchunk(png, "2\n1\n" + out + "\n", dir, "extract512"),
                           {"cp+sync", cp_sync(chunk, out)}, 0, out, rounds);
        unlink(png.c_str());
        unlink(chunk.c_str());
    }

    std::printf("\ngrowth: insertion into a small PNG, against cat+sync of the same bytes\n");
    const std::string small = dir + "/small.png";
    make_png(small, 0, 0);
    std::vector<double> per_byte;
    for (std::uint64_t size : {64, 256, 1024}) {
        const std::string file = dir + "/grow.bin", out = dir + "/grown.png";
        make_file(file, size * kMiB);
        const std::vector<Timing> t = time_commands(
            {pngchunk(small, "1\n" + file + "\nruSt\n" + out + "\n", dir, "grow"), cat_sync(small, file, out)},
            out, rounds);
        const auto bytes = static_cast<double>(size * kMiB);
        per_byte.push_back(t[0].seconds / bytes * 1e9);
        std::printf("  insert %4llu MiB: %8.3fs  %.3f ns/byte  (floor %.3f ns/byte, peak %.1f MiB, anon %.1f)%s\n",
                    static_cast<unsigned long long>(size), t[0].seconds, per_byte.back(),
                    t[1].seconds / bytes * 1e9, mib(t[0].peak_kib), mib(t[0].anon_kib),
                    t[0].ok && t[1].ok ? "" : "  FAILED");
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
    for (const char* name : {"list", "extract", "insert", "piped-list", "piped-insert", "list1g", "million",
                             "insert512", "extract512", "grow"})
        unlink((dir + "/answers-" + name).c_str());
    rmdir(dir.c_str());
    return 0;
}
