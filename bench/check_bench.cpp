// Times pngchunk-cli check beside pngcheck, as users run them: (a) one large
// photo-like PNG of 256 MiB of pixels, made here the way an encoder makes one
// (each row filtered with the type that minimises the sum of absolute
// differences, then zlib at level 6 in IDAT chunks of 1 MiB), beside the
// floor of any check that inflates with zlib: zlib's inflate alone over the
// same stream, in this process; (b) 1,000 PNG files from /usr/share (every
// fifth or so, in path order) and (c) every PNG under /usr/share, all in one
// run of each program. Medians of several rounds after a warm-up round that
// brings the files into the page cache; the programs take turns. Prints only
// figures: this is not a test.
//
//   check_bench [ROUNDS] [LABEL=PROGRAM]...   other builds of pngchunk-cli to time
//                                            beside (zlib alone, ISA-L)
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Measure {
    double seconds = 0;
    long peak_kib = 0;
    int status = 0;
};

// Runs `args` with standard output to /dev/null.
Measure run(const std::vector<std::string>& args)
{
    // The clock starts before fork, so each time includes creating the process and exec as well as
    // the program's own work.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only standard output is redirected; the child inherits standard input and standard
        // error, so the checkers' messages still reach the terminal.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // If exec fails, the child leaves at once with status 127 rather than returning into the
        // benchmark loop; the warm-up label then shows 127.
        _exit(127);
    }
    int status = 0;
    rusage usage;
    // wait4 blocks until this child ends and fills rusage for it alone; ru_maxrss is its resident
    // peak, which Linux reports in KiB.
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kib = usage.ru_maxrss;
    // A child ended by a signal has no exit status, so -1 marks it.
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

// Most significant byte first, as PNG stores lengths and CRCs: 13 becomes 00 00 00 0D.
void put_be32(std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::fwrite(b, 1, 4, f);
}

void put_chunk(std::FILE* f, const char* type, const unsigned char* data, std::uint32_t length)
{
    put_be32(f, length);
    std::fwrite(type, 1, 4, f);
    if (length > 0)
        std::fwrite(data, 1, length, f);
    // The CRC covers the type and the data but not the length. The data is added only when there
    // is some, because zlib's crc32 given a null buffer returns its start value and would drop the
    // type's CRC; IEND comes here with nullptr.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (length > 0)
        crc = crc32(crc, data, length);
    put_be32(f, static_cast<std::uint32_t>(crc));
}

// A photo-like RGB image: smooth gradients and waves with a little noise,
// so that inflating dominates the check as it does for real photographs.
void make_photo(const std::string& path, std::uint32_t width, std::uint32_t height)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
    // Width and height go in big-endian. Compression, filter and interlace bytes stay zero.
    unsigned char header[13] = {0};
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    header[8] = 8;  // bit depth
    header[9] = 2;  // RGB
    put_chunk(f, "IHDR", header, 13);
    // Bytes per row without the filter byte: 16384 pixels give 49152.
    const std::size_t row = std::size_t{width} * 3;
    // previous starts as zeros, which is how PNG treats the row above the first. best and trial
    // hold the filter byte plus one row.
    std::vector<unsigned char> previous(row, 0), current(row), best(row + 1), trial(row + 1);
    std::vector<unsigned char> out(1 << 20);
    z_stream z = {};
    deflateInit(&z, 6);
    // Each pass gives deflate the whole 1 MiB buffer and writes what came out as one IDAT chunk.
    // It goes on while the buffer came back full, since more output may be waiting, and at
    // Z_FINISH until the stream has ended.
    const auto drain = [&](int flush) {
        int result = Z_OK;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&z, flush);
            const auto n = static_cast<std::uint32_t>(out.size() - z.avail_out);
            if (n > 0)
                put_chunk(f, "IDAT", out.data(), n);
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    // A fixed seed makes every run build the same image.
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245u + 12345u;
                // (seed >> 16) % 11 is 0..10, so the noise is -5..5.
                const int noise = static_cast<int>((seed >> 16) % 11) - 5;
                const double v = 128 + 55 * std::sin(x * 0.0021 + c * 0.7 + std::sin(y * 0.001)) +
                                 45 * std::cos(y * 0.0017 * (c + 1) + x * 0.0004) + 18 * std::sin((x + y) * 0.013);
                const int value = static_cast<int>(v) + noise;
                current[x * 3 + c] = static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        // Each of the five filter types is tried on the row. The one kept has the smallest sum of
        // residuals read as signed bytes, so 250 counts as 6.
        long best_sum = -1;
        for (int type = 0; type < 5; ++type) {
            trial[0] = static_cast<unsigned char>(type);
            long sum = 0;
            for (std::size_t i = 0; i < row; ++i) {
                // a is the same channel one pixel left, b the byte above, c above-left; bytes left
                // of the row are 0.
                const int a = i >= 3 ? current[i - 3] : 0;
                const int b = previous[i];
                const int c = i >= 3 ? previous[i - 3] : 0;
                int predicted = 0;
                if (type == 1)
                    predicted = a;
                else if (type == 2)
                    predicted = b;
                else if (type == 3)
                    predicted = (a + b) / 2;
                else if (type == 4) {
                    const int p = a + b - c;
                    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                }
                // The residual wraps modulo 256, as the PNG filters do.
                const auto r = static_cast<unsigned char>(current[i] - predicted);
                trial[1 + i] = r;
                sum += r < 128 ? r : 256 - r;
            }
            // The strict < keeps the lower type on ties. Swapping hands the old best buffer to
            // trial, which the next type overwrites in full.
            if (best_sum < 0 || sum < best_sum) {
                best_sum = sum;
                best.swap(trial);
            }
        }
        z.next_in = best.data();
        z.avail_in = static_cast<uInt>(best.size());
        drain(Z_NO_FLUSH);
        // The next row predicts from this row's raw bytes, not its filtered ones; current is
        // overwritten next row.
        previous.swap(current);
    }
    // Z_FINISH flushes whatever deflate still holds and ends the stream before IEND is written.
    drain(Z_FINISH);
    deflateEnd(&z);
    put_chunk(f, "IEND", nullptr, 0);
    std::fclose(f);
}

std::vector<std::string> pngs_under(const std::string& root)
{
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
        // After an error the walk stops and the files found so far are kept.
        if (error)
            break;
        // Only regular files whose extension is exactly ".png" count; symlinks are skipped.
        if (it->is_regular_file(error) && !it->is_symlink(error) && it->path().extension() == ".png")
            found.push_back(it->path().string());
    }
    // Sorting gives path order, which the every-nth sampling in main relies on.
    std::sort(found.begin(), found.end());
    return found;
}

struct Program {
    std::string name;
    // The file paths are appended after these words for each run.
    std::vector<std::string> command;  // the files follow
};

// One row per program, with one entry per counted round in seconds and peaks.
struct Row {
    std::string label;
    std::vector<double> seconds;
    std::vector<long> peaks;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle: of 4 values, the third smallest.
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs every program over `files`, `rounds` times after one warm-up round.
std::vector<Row> time_case(const std::vector<Program>& programs, const std::vector<std::string>& files, int rounds)
{
    std::vector<Row> rows(programs.size());
    // Unlike a rotating order, every round runs the programs in the same order.
    for (int round = 0; round <= rounds; ++round)
        for (std::size_t p = 0; p < programs.size(); ++p) {
            std::vector<std::string> args = programs[p].command;
            args.insert(args.end(), files.begin(), files.end());
            const Measure m = run(args);
            if (round == 0) {
                // Only the warm-up's exit status appears in the label; later rounds' statuses are
                // not looked at.
                rows[p].label = programs[p].name + " (exit status " + std::to_string(m.status) + ")";
                continue;  // the warm-up
            }
            rows[p].seconds.push_back(m.seconds);
            rows[p].peaks.push_back(m.peak_kib);
        }
    return rows;
}

void print_rows(const char* title, const std::vector<Row>& rows)
{
    // The first row is the reference, so callers put pngcheck first. Above 1 in the ratio column
    // means that program was faster than pngcheck.
    const double reference = median(rows[0].seconds);  // pngcheck's
    std::printf("\n%s\n\n| program | seconds (median) | min | max | pngcheck/program | peak MiB |\n"
                "|---|---|---|---|---|---|\n",
                title);
    for (const Row& row : rows) {
        const double m = median(row.seconds);
        // The peak shown is the largest over the counted rounds. main keeps rounds at least 1, so
        // these vectors are not empty.
        const long peak = *std::max_element(row.peaks.begin(), row.peaks.end());
        std::printf("| %s | %.3f | %.3f | %.3f | %.2f | %.1f |\n", row.label.c_str(), m,
                    *std::min_element(row.seconds.begin(), row.seconds.end()),
                    *std::max_element(row.seconds.begin(), row.seconds.end()), reference / m,
                    static_cast<double>(peak) / 1024.0);
    }
}

// zlib's inflate over the image data of `path`, the stream read whole first:
// what inflating costs any checker that uses zlib. Seconds.
double zlib_inflate_seconds(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> file(static_cast<std::size_t>(fs::file_size(path)));
    if (f == nullptr || std::fread(file.data(), 1, file.size(), f) != file.size())
        return 0;
    std::fclose(f);
    std::vector<unsigned char> stream;
    // The walk starts past the 8-byte signature and steps over 12 bytes of length, type and CRC
    // plus the data, joining every IDAT's data into one zlib stream.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                                   (std::size_t{file[at + 2]} << 8) | file[at + 3];
        if (std::equal(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8, "IDAT"))
            stream.insert(stream.end(), file.begin() + static_cast<long>(at) + 8,
                          file.begin() + static_cast<long>(at + 8 + length));
        at += length + 12;
    }
    std::vector<unsigned char> out(1 << 16);
    // The clock starts only after reading and joining, so the figure is inflate alone.
    const auto start = std::chrono::steady_clock::now();
    z_stream z = {};
    inflateInit(&z);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    // Output goes into a 64 KiB buffer that is reused and discarded. The loop ends at Z_STREAM_END
    // or at any other result.
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A stream that did not end returns 0, and that 0 still enters the median.
    return result == Z_STREAM_END ? seconds : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Default 5 rounds; anything below 1, including text that atoi reads as 0, becomes 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Program> others;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        // Arguments without '=' are ignored; each LABEL=PROGRAM is run as PROGRAM check -q.
        if (equals != std::string::npos)
            others.push_back({arg.substr(0, equals), {arg.substr(equals + 1), "check", "-q"}});
    }
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "pngchunk-check-bench";
    fs::create_directories(folder);
    const std::string big = (folder / "photo.png").string();
    // 16384 × 5461 × 3 = 268,419,072 bytes of pixels, 16 KiB short of 256 MiB.
    const std::uint32_t width = 16384;
    const std::uint32_t height = 5461;
    std::printf("check_bench: making a %u x %u photo-like RGB PNG (zlib level 6)...\n", width, height);
    std::fflush(stdout);
    make_photo(big, width, height);
    std::printf("made %s: %.1f MiB, %.1f MiB of pixels\n", big.c_str(),
                static_cast<double>(fs::file_size(big)) / 1048576.0,
                static_cast<double>(std::uint64_t{width} * height * 3) / 1048576.0);

    // pngcheck comes first because print_rows measures every row against the first.
    std::vector<Program> one_file = {{"pngcheck", {"pngcheck", "-q"}},
                                     {"pngchunk-cli check", {PNGCHUNK_CLI_PROGRAM, "check", "-q"}},
                                     {"pngchunk-cli check -j 1", {PNGCHUNK_CLI_PROGRAM, "check", "-q", "-j", "1"}}};
    one_file.insert(one_file.end(), others.begin(), others.end());
    print_rows("(a) one photo-like PNG", time_case(one_file, {big}, rounds));
    std::vector<double> floor;
    // The floor has no warm-up round of its own; time_case has just read the file, so it is
    // already in the page cache.
    for (int round = 0; round < rounds; ++round)
        floor.push_back(zlib_inflate_seconds(big));
    std::printf("\nzlib's inflate alone over its image data (the floor of a check with zlib): %.3f s (median; %.3f to %.3f)\n",
                median(floor), *std::min_element(floor.begin(), floor.end()),
                *std::max_element(floor.begin(), floor.end()));

    const std::vector<std::string> corpus = pngs_under("/usr/share");
    std::vector<std::string> thousand;
    // Index i × n / 1000 spreads the picks evenly: with 5000 files it takes 0, 5, 10, and so on.
    // With fewer than 1000 files the list stays empty.
    for (std::size_t i = 0; i < 1000 && corpus.size() >= 1000; ++i)
        thousand.push_back(corpus[i * corpus.size() / 1000]);
    std::vector<Program> many = {{"pngcheck", {"pngcheck", "-q"}},
                                 {"pngchunk-cli check -j 1", {PNGCHUNK_CLI_PROGRAM, "check", "-q", "-j", "1"}},
                                 {"pngchunk-cli check -j 2", {PNGCHUNK_CLI_PROGRAM, "check", "-q", "-j", "2"}},
                                 {"pngchunk-cli check (default -j)", {PNGCHUNK_CLI_PROGRAM, "check", "-q"}}};
    many.insert(many.end(), others.begin(), others.end());
    for (const auto& files : {thousand, corpus}) {
        // The letter is chosen by size alone, so a corpus of exactly 1000 files is labelled (b)
        // twice.
        const std::string title = (files.size() == 1000 ? "(b) " : "(c) ") + std::to_string(files.size()) +
                                  " PNG files under /usr/share, one run each";
        const std::vector<Row> rows = time_case(many, files, rounds);
        print_rows(title.c_str(), rows);
        // rows[1] and rows[2] are -j 1 and -j 2, from the order of many above.
        std::printf("\n-j 2 takes %.2f of -j 1's time\n", median(rows[2].seconds) / median(rows[1].seconds));
    }
    // The folder and the photo in it are deleted together.
    fs::remove_all(folder);
    return 0;
}
