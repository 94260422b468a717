// pngchunk-cli end to end: the real program, its output and exit status
// compared byte for byte, and the files it leaves.
//
// PNGCHUNK_CLI_PROGRAM names the program (default: this build's), run behind
// PNGCHUNK_RUNNER ("wine" for the Windows build, which speaks Shift_JIS with
// CR LF line ends when PNGCHUNK_TARGET is "windows").
#include "cli_runner.h"
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <zlib.h>

namespace {

// --- Expected texts -------------------------------------------------------

const std::string kHeading = " chunk       offset type     length CRC      check\n";

// One chunk as the tests describe it. A false crc_ok makes image_of store a CRC with its low byte
// flipped, and makes rows print that same flipped value with "NG", so the built file and the
// expected listing stay in step.
struct Listed {
    std::string type;
    Bytes data;
    bool crc_ok = true;
};

// The listing rows of chunks that follow each other from `offset` on.
std::string rows(const std::vector<Listed>& chunks, std::uint64_t offset = 8, std::uint64_t index = 0)
{
    // Builds the expected text of list one row per chunk, tracking offset and index the way the
    // program's walk does, so a caller can start mid-file by passing both.
    std::string text;
    for (const Listed& c : chunks) {
        // A PNG CRC covers the four type bytes and the data, never the length, hence the
        // concatenation.
        std::uint32_t crc = zlib_crc(c.type + c.data);
        // PNG stores the CRC big-endian, so the last byte of a chunk is the CRC's low byte;
        // flipping it in image_of equals XOR with 0xFF here.
        if (!c.crc_ok)
            crc ^= 0xFF;
        char line[128];
        // Fixed columns: index right-aligned in 6, offset in 12, type padded to 4, length in 10,
        // CRC as 8 uppercase hex digits. For kCommon the rows start at offsets 8, 33 and 57.
        std::snprintf(line, sizeof line, "%6llu %12llu %-4s %10zu %08X %s\n",
                      static_cast<unsigned long long>(index++), static_cast<unsigned long long>(offset),
                      c.type.c_str(), c.data.size(), crc, c.crc_ok ? "OK" : "NG");
        text += line;
        // Each chunk takes 12 bytes of framing (length, type, CRC) besides its data. For example,
        // IHDR at 8 with 13 data bytes puts IDAT at 33, and IDAT's 12 bytes put IEND at 57.
        offset += 12 + c.data.size();
    }
    return text;
}

// The closing line of list when bytes remain that no whole chunk covers: `at` is where the walk
// stopped, `bytes` how many are left from there to the end of the file.
std::string stop_line(std::uint64_t at, std::uint64_t bytes)
{
    return "stopped at offset " + std::to_string(at) + ": " + std::to_string(bytes) +
           " bytes are in no chunk\n";
}

// --- Fixtures -------------------------------------------------------------

const Bytes kIdat("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12);
// The smallest image the tests use: chunks at 8, 33 and 57, so kPng is 69 bytes and IEND starts 12
// bytes before its end.
const std::vector<Listed> kCommon = {{"IHDR", ihdr_data()}, {"IDAT", kIdat}, {"IEND", ""}};

// Builds a file from the signature and each chunk in order, with no check that IHDR comes first or
// IEND last, so fixtures can be deliberately malformed.
Bytes image_of(const std::vector<Listed>& chunks)
{
    // Not kSignature: the fixtures below are made before other files' constants may be.
    Bytes bytes("\x89PNG\r\n\x1a\n", 8);
    for (const Listed& c : chunks) {
        Bytes piece = chunk(c.type, c.data);
        if (!c.crc_ok)
            piece.back() = static_cast<char>(piece.back() ^ 0xFF);
        bytes += piece;
    }
    return bytes;
}

// Built at namespace scope from image_of, which uses its own signature literal, so it does not
// depend on other files' constants being initialised first.
const Bytes kPng = image_of(kCommon);
// Signature and IHDR only: 33 bytes, no IEND.
const Bytes kNoIend = image_of({{"IHDR", ihdr_data()}});
// 72 bytes: a valid image and three bytes no chunk covers, reported as "stopped at offset 69: 3
// bytes".
const Bytes kTrailing = kPng + "abc";
// After IHDR, a chunk whose declared length runs past the file's end, then an IEND that is never
// reached; the walk stops at 33 and counts everything from there as outside any chunk.
const Bytes kPastEnd = kNoIend + chunk_with_length(500, "IDAT", "xy") + chunk("IEND", "");
// A chunk after IEND; the listing includes it, so the walk goes on past IEND while whole chunks
// remain.
const std::vector<Listed> kAfterChunks = {{"IHDR", ihdr_data()}, {"IDAT", kIdat}, {"IEND", ""},
                                          {"teXt", "after"}};
const Bytes kAfterIend = image_of(kAfterChunks);
// Only IDAT's CRC is wrong; list still shows every chunk, marking that one NG.
const std::vector<Listed> kBadCrcChunks = {{"IHDR", ihdr_data()}, {"IDAT", kIdat, false}, {"IEND", ""}};
const Bytes kBadCrc = image_of(kBadCrcChunks);

// Inserts `piece` before byte `at`; `at` equal to the size appends, and an `at` past the size
// makes std::string::substr throw out_of_range.
Bytes spliced(const Bytes& image, std::size_t at, const Bytes& piece)
{
    return image.substr(0, at) + piece + image.substr(at);
}

// --- Running cases --------------------------------------------------------

// The table runner is shared with the other pngchunk-cli tests (cli_runner.h).
using Case = CliCase;

// Each case sets up its files in a fresh folder, runs the program, and compares standard output,
// standard error, the exit status and the files named in the case.
void run_cases(const std::vector<Case>& cases)
{
    run_cli_cases(cases);
}

// Used in a case's expected files where the program must write nothing at that name.
const std::optional<Bytes> kNone = kAbsent;

// Each case reads: name, files in the folder, arguments, expected standard output and standard
// error, status, expected files, then standard input and whether it comes through a pipe rather
// than a file.
TEST(Cli, List)
{
    // Five bytes after the signature is fewer than the 12 a zero-length chunk needs, so no chunk
    // is read and the walk stops at 8 with 5 bytes left.
    const Bytes sig_trailing = kSignature + "12345";
    // With several files each listing gets a "name:" header and a blank line between them; a
    // missing file does not stop the others but sets status 1. The control-byte case prints the
    // type with '?' in place of ESC, while the CRC column is still computed over the raw bytes,
    // hence the lambda that formats zlib_crc of the unaltered type.
    run_cases({
        {"common PNG", {{"in.png", kPng}}, {"list", "in.png"}, kHeading + rows(kCommon)},
        {"several files, one missing: the others are listed, status 1",
         {{"a.png", kPng}, {"b.png", kAfterIend}}, {"list", "a.png", "missing.png", "b.png"},
         "a.png:\n" + kHeading + rows(kCommon) + "\nb.png:\n" + kHeading + rows(kAfterChunks),
         failure("missing.png", "no such file"), 1},
        {"no IEND", {{"in.png", kNoIend}}, {"list", "in.png"}, kHeading + rows({{"IHDR", ihdr_data()}})},
        {"trailing bytes", {{"in.png", kTrailing}}, {"list", "in.png"},
         kHeading + rows(kCommon) + stop_line(kPng.size(), 3)},
        {"a chunk running past the end", {{"in.png", kPastEnd}}, {"list", "in.png"},
         kHeading + rows({{"IHDR", ihdr_data()}}) + stop_line(33, kPastEnd.size() - 33)},
        {"signature only", {{"in.png", kSignature}}, {"list", "in.png"}, kHeading},
        {"signature and fewer than 12 bytes", {{"in.png", sig_trailing}}, {"list", "in.png"},
         kHeading + stop_line(8, 5)},
        {"chunks after IEND", {{"in.png", kAfterIend}}, {"list", "in.png"}, kHeading + rows(kAfterChunks)},
        {"a wrong CRC is listed, not a failure", {{"in.png", kBadCrc}}, {"list", "in.png"},
         kHeading + rows(kBadCrcChunks)},
        {"control bytes in a type are shown as ?", {{"in.png", kSignature + chunk("a\x1b[m", "")}},
         {"list", "in.png"}, kHeading + "     0            8 a?[m          0 " +
                                 [] { char t[9]; std::snprintf(t, 9, "%08X", zlib_crc("a\x1b[m")); return std::string(t); }() +
                                 " OK\n"},
        {"not a PNG file", {{"text.png", "hello"}}, {"list", "text.png"}, "",
         failure("text.png", "not a PNG file"), 1},
        {"an empty file", {{"empty.png", ""}}, {"list", "empty.png"}, "",
         failure("empty.png", "not a PNG file"), 1},
        {"a folder", {{"sub/", ""}}, {"list", "sub"}, "", failure("sub", "is a folder"), 1},
        {"standard input from a pipe", {}, {"list", "-"}, kHeading + rows(kCommon), "", 0, {}, kPng, true},
        {"standard input from a file", {}, {"list", "-"}, kHeading + rows(kCommon), "", 0, {}, kPng},
        {"standard input that is not a PNG", {}, {"list", "-"}, "",
         failure("standard input", "not a PNG file"), 1, {}, "hello", true},
    });
}

TEST(Cli, ListRefusesAFileHeldByAnotherProgram)
{
    // LockHolder relies on flock, which has no counterpart the program honours under Wine.
    if (target_is_windows())
        GTEST_SKIP() << "flock is the POSIX form of exclusive use";
    TempFolder folder;
    write_file(folder / "in.png", kPng);
    write_file(folder / "b.png", kPng);
    {
        // The lock lasts until the closing brace, so every run inside sees in.png held; the check
        // after the brace runs with it released.
        LockHolder lock(folder / "in.png");
        // list refuses the held file yet lists b.png; the "b.png:" header appears because two
        // files were named, even though one failed.
        const RunResult held = run_cli({"list", "in.png", "b.png"}, folder.path);
        EXPECT_EQ(held.status, 1);
        EXPECT_EQ(held.err, failure("in.png", "in use by another program"));
        EXPECT_EQ(held.out, "b.png:\n" + kHeading + rows(kCommon));
        // Each editor meets the held file in a different role: extract as FILE, remove as both
        // FILE and OUT, insert as DATA. All must fail before writing anything.
        for (const auto& args : {std::vector<std::string>{"extract", "in.png", "0", "-o", "out"},
                                 {"remove", "in.png", "teXt", "-o", "in.png"},
                                 {"insert", "b.png", "ruSt", "in.png", "-o", "out"}}) {
            const RunResult refused = run_cli(args, folder.path);
            EXPECT_EQ(refused.status, 1) << args[0];
            EXPECT_EQ(refused.err, failure("in.png", "in use by another program")) << args[0];
        }
        // Neither extract nor insert may have created their output before refusing.
        EXPECT_FALSE(file_exists(folder / "out"));
    }
    // remove was told to write over in.png, so an unchanged file shows the refusal came before any
    // write.
    EXPECT_EQ(read_file(folder / "in.png"), kPng);
}

TEST(Cli, ListRefusesAFileWithoutReadPermission)
{
    // A superuser reads files regardless of mode, so the denial could not happen there.
    if (target_is_windows() || geteuid() == 0)
        GTEST_SKIP() << "the superuser may read every file";
    TempFolder folder;
    write_file(folder / "in.png", kPng);
    // Mode 0 removes every permission bit, so opening for reading fails with EACCES.
    chmod((folder / "in.png").c_str(), 0);
    const RunResult result = run_cli({"list", "in.png"}, folder.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, failure("in.png", "permission denied"));
}

TEST(Cli, Extract)
{
    const std::string no_chunk = "no such chunk: ";
    // A number is an index in listing order (1 is IDAT in kPng); a type picks the first chunk of
    // that type. 3 equals kPng's chunk count, so it names nothing; 18446744073709551615, the
    // largest 64-bit value, still parses and fails as "no such chunk", while one more is a usage
    // error. A failed extract leaves no output file; an existing output is overwritten.
    run_cases({
        {"by number to standard output", {{"in.png", kPng}}, {"extract", "in.png", "1"}, kIdat, "", 0,
         {}, "", false, true},
        {"by type to a file", {{"in.png", kPng}}, {"extract", "in.png", "IHDR", "-o", "out.bin"}, "", "",
         0, {{"out.bin", ihdr_data()}}},
        {"-oOUT", {{"in.png", kPng}}, {"extract", "in.png", "IHDR", "-oout.bin"}, "", "", 0,
         {{"out.bin", ihdr_data()}}},
        {"--output OUT before the arguments", {{"in.png", kPng}},
         {"extract", "--output", "out.bin", "in.png", "1"}, "", "", 0, {{"out.bin", kIdat}}},
        {"--output=OUT", {{"in.png", kPng}}, {"extract", "in.png", "1", "--output=out.bin"}, "", "", 0,
         {{"out.bin", kIdat}}},
        {"-o - is standard output", {{"in.png", kPng}}, {"extract", "in.png", "IDAT", "-o", "-"}, kIdat,
         "", 0, {}, "", false, true},
        {"-- ends the options", {{"-x.png", kPng}}, {"extract", "--", "-x.png", "IDAT"}, kIdat, "", 0, {},
         "", false, true},
        {"from a pipe", {}, {"extract", "-", "1"}, kIdat, "", 0, {}, kPng, true, true},
        {"a chunk after IEND", {{"in.png", kAfterIend}}, {"extract", "in.png", "3"}, "after", "", 0, {},
         "", false, true},
        {"the first chunk of a type", {{"in.png", kPng + chunk("IDAT", "second")}},
         {"extract", "in.png", "IDAT"}, kIdat, "", 0, {}, "", false, true},
        {"a chunk with a wrong CRC is still extracted", {{"in.png", kBadCrc}},
         {"extract", "in.png", "1"}, kIdat, "", 0, {}, "", false, true},
        {"a zero-length chunk makes an empty file", {{"in.png", kPng}},
         {"extract", "in.png", "IEND", "-o", "out.bin"}, "", "", 0, {{"out.bin", ""}}},
        {"a number at the chunk count", {{"in.png", kPng}}, {"extract", "in.png", "3", "-o", "out.bin"},
         "", failure("in.png", no_chunk + "3"), 1, {{"out.bin", kNone}}},
        {"the largest number", {{"in.png", kPng}}, {"extract", "in.png", "18446744073709551615"}, "",
         failure("in.png", no_chunk + "18446744073709551615"), 1},
        {"a type no chunk has", {{"in.png", kPng}}, {"extract", "in.png", "teXt", "-o", "out.bin"}, "",
         failure("in.png", no_chunk + "teXt"), 1, {{"out.bin", kNone}}},
        {"a chunk running past the end is not there", {{"in.png", kPastEnd}},
         {"extract", "in.png", "1"}, "", failure("in.png", no_chunk + "1"), 1},
        {"trailing bytes are no chunk", {{"in.png", kTrailing}}, {"extract", "in.png", "3"}, "",
         failure("in.png", no_chunk + "3"), 1},
        {"no IEND", {{"in.png", kNoIend}}, {"extract", "in.png", "IEND"}, "",
         failure("in.png", no_chunk + "IEND"), 1},
        {"signature only", {{"in.png", kSignature}}, {"extract", "in.png", "0"}, "",
         failure("in.png", no_chunk + "0"), 1},
        {"not a PNG file", {{"in.png", "hello"}}, {"extract", "in.png", "0", "-o", "out.bin"}, "",
         failure("in.png", "not a PNG file"), 1, {{"out.bin", kNone}}},
        {"missing file", {}, {"extract", "in.png", "0"}, "", failure("in.png", "no such file"),
         1},
        {"an output that cannot be written", {{"in.png", kPng}},
         {"extract", "in.png", "0", "-o", "no/such/out.bin"}, "",
         failure("no/such/out.bin", "could not be written"), 1},
        {"an existing output is replaced", {{"in.png", kPng}, {"out.bin", "old"}},
         {"extract", "in.png", "1", "-o", "out.bin"}, "", "", 0, {{"out.bin", kIdat}}},
    });
}

TEST(Cli, Insert)
{
    // A five-byte chunk, 17 bytes in all, the piece every insert case below expects.
    const Bytes ruSt = chunk("ruSt", "hello");
    // IEND has no data, so it starts 12 bytes before the end: 69 - 12 = 57, where an unknown type
    // goes by default.
    const std::size_t before_iend = kPng.size() - 12;
    const std::string not_letters = "TYPE must be four ASCII letters (--force writes it as it is): ";
    // Without IEND the chunk is appended; after a chunk that runs past the end it goes at 33,
    // where the walk stopped; bytes after IEND and chunks after IEND stay behind it, so the insert
    // is at 57 in those files too. OUT may be FILE or DATA, because both are read before writing.
    // Type letters decide the rest: an uppercase first letter or a lowercase third letter is a
    // usage error (status 2) unless --force, a digit too, but a type that is not four bytes is
    // refused even with --force.
    run_cases({
        {"before IEND", {{"in.png", kPng}, {"five", "hello"}}, {"insert", "in.png", "ruSt", "five", "-o", "out.png"},
         "", "", 0, {{"out.png", spliced(kPng, before_iend, ruSt)}}},
        {"DATA missing: standard input, a pipe", {{"in.png", kPng}}, {"insert", "in.png", "ruSt", "-o", "out.png"},
         "", "", 0, {{"out.png", spliced(kPng, before_iend, ruSt)}}, "hello", true},
        {"DATA - from a file on standard input", {{"in.png", kPng}},
         {"insert", "in.png", "ruSt", "-", "-o", "out.png"}, "", "", 0,
         {{"out.png", spliced(kPng, before_iend, ruSt)}}, "hello"},
        {"FILE - from a pipe, OUT - to standard output", {{"five", "hello"}},
         {"insert", "-", "ruSt", "five", "-o", "-"}, spliced(kPng, before_iend, ruSt), "", 0, {}, kPng, true,
         true},
        {"an empty DATA", {{"in.png", kPng}, {"empty", ""}}, {"insert", "in.png", "abCd", "empty", "-o", "out.png"},
         "", "", 0, {{"out.png", spliced(kPng, before_iend, chunk("abCd", ""))}}},
        {"no IEND: at the end", {{"in.png", kNoIend}, {"five", "hello"}},
         {"insert", "in.png", "ruSt", "five", "-o", "out.png"}, "", "", 0, {{"out.png", kNoIend + ruSt}}},
        {"trailing bytes stay behind IEND", {{"in.png", kTrailing}, {"five", "hello"}},
         {"insert", "in.png", "ruSt", "five", "-o", "out.png"}, "", "", 0,
         {{"out.png", spliced(kTrailing, before_iend, ruSt)}}},
        {"a chunk running past the end: where the walk stopped", {{"in.png", kPastEnd}, {"five", "hello"}},
         {"insert", "in.png", "ruSt", "five", "-o", "out.png"}, "", "", 0,
         {{"out.png", spliced(kPastEnd, 33, ruSt)}}},
        {"signature only", {{"in.png", kSignature}, {"five", "hello"}},
         {"insert", "in.png", "ruSt", "five", "-o", "out.png"}, "", "", 0, {{"out.png", kSignature + ruSt}}},
        {"chunks after IEND: before the first IEND", {{"in.png", kAfterIend}, {"five", "hello"}},
         {"insert", "in.png", "ruSt", "five", "-o", "out.png"}, "", "", 0,
         {{"out.png", spliced(kAfterIend, before_iend, ruSt)}}},
        {"OUT is FILE", {{"in.png", kPng}, {"five", "hello"}}, {"insert", "in.png", "ruSt", "five", "-o", "in.png"},
         "", "", 0, {{"in.png", spliced(kPng, before_iend, ruSt)}}},
        {"OUT is DATA", {{"in.png", kPng}, {"five", "hello"}}, {"insert", "in.png", "ruSt", "five", "-o", "five"},
         "", "", 0, {{"five", spliced(kPng, before_iend, ruSt)}}},
        {"a critical TYPE with --force", {{"in.png", kPng}, {"five", "hello"}},
         {"insert", "--force", "in.png", "RUST", "five", "-o", "out.png"}, "", "", 0,
         {{"out.png", spliced(kPng, before_iend, chunk("RUST", "hello"))}}},
        {"a critical TYPE", {{"in.png", kPng}, {"five", "hello"}}, {"insert", "in.png", "RuSt", "five", "-o", "out.png"},
         "", usage_error("an uppercase first letter makes TYPE critical, and decoders that do not know it refuse the image (--force writes it as it is): RuSt", "insert"),
         2, {{"out.png", kNone}}},
        {"a reserved TYPE", {{"in.png", kPng}, {"five", "hello"}}, {"insert", "in.png", "rust", "five", "-o", "out.png"},
         "", usage_error("a lowercase third letter sets TYPE's reserved bit (--force writes it as it is): rust", "insert"),
         2, {{"out.png", kNone}}},
        {"a TYPE with a digit", {{"in.png", kPng}, {"five", "hello"}},
         {"insert", "in.png", "ru5t", "five", "-o", "out.png"}, "", usage_error(not_letters + "ru5t", "insert"), 2,
         {{"out.png", kNone}}},
        {"a TYPE of three bytes, even with --force", {{"in.png", kPng}, {"five", "hello"}},
         {"insert", "in.png", "abc", "five", "-o", "out.png", "--force"}, "",
         usage_error("TYPE must be exactly four bytes: abc", "insert"), 2, {{"out.png", kNone}}},
        {"no -o", {{"in.png", kPng}, {"five", "hello"}}, {"insert", "in.png", "ruSt", "five"}, "",
         usage_error("give -o OUT, or -i to replace FILE", "insert"), 2},
        {"standard input twice", {}, {"insert", "-", "ruSt", "-o", "out.png"}, "",
         usage_error("standard input (-) can be read only once", "insert"), 2, {{"out.png", kNone}}, "", true},
        {"not a PNG file", {{"in.png", "hello"}, {"five", "hello"}}, {"insert", "in.png", "ruSt", "five", "-o", "out.png"},
         "", failure("in.png", "not a PNG file"), 1, {{"out.png", kNone}}},
        {"DATA missing", {{"in.png", kPng}}, {"insert", "in.png", "ruSt", "five", "-o", "in.png"}, "",
         failure("five", "no such file"), 1},
        {"an output that is a folder", {{"in.png", kPng}, {"five", "hello"}, {"sub/", ""}},
         {"insert", "in.png", "ruSt", "five", "-o", "sub"}, "", failure("sub", "could not be written"), 1},
    });
}

TEST(Cli, InsertRefusesDataOverTheLargestChunk)
{
    // The 2 GiB file is made with ftruncate on the host filesystem.
    if (target_is_windows())
        GTEST_SKIP() << "a sparse file of 2 GiB is made on the host only";
    TempFolder folder;
    write_file(folder / "in.png", kPng);
    // open with O_CREAT in a fresh folder; the descriptor is not checked, so a failed open shows
    // up as the ftruncate assertion failing.
    const int fd = open((folder / "big").c_str(), O_WRONLY | O_CREAT, 0600);
    // 2^31 bytes is one more than 2147483647, the largest chunk length PNG allows; ftruncate makes
    // the file sparse, so no disk blocks are written.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
    close(fd);
    const RunResult result = run_cli({"insert", "in.png", "ruSt", "big", "-o", "out.png"}, folder.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, failure("big", "too large (2147483647 bytes at most)"));
    // The size is refused before the output is opened.
    EXPECT_FALSE(file_exists(folder / "out.png"));
}

TEST(Cli, Remove)
{
    // A teXt with four data bytes before IEND: 16 bytes, the size every "by type" report names.
    const Bytes with_text = spliced(kPng, kPng.size() - 12, chunk("teXt", "note"));
    // A number and a type reach the same chunk here (index 2 is the teXt). With -o - the report
    // moves to standard error with the program's prefix so the PNG on standard output stays whole.
    // Removing the teXt after IEND frees 12 + 5 = 17 bytes; removing IDAT frees 12 + 12 = 24
    // bytes, needs --force as IDAT is critical, and keeps "abc". Refusals for critical chunks are
    // usage errors with status 2, while a missing chunk is status 1.
    run_cases({
        {"by type", {{"in.png", with_text}}, {"remove", "in.png", "teXt", "-o", "out.png"},
         "in.png: removed 1 chunk (1 teXt), 16 bytes\n", "", 0,
         {{"out.png", kPng}}},
        {"by number, OUT is FILE", {{"in.png", with_text}}, {"remove", "in.png", "2", "-o", "in.png"},
         "in.png: removed 1 chunk (1 teXt), 16 bytes\n", "",
         0, {{"in.png", kPng}}},
        {"to standard output", {{"in.png", with_text}}, {"remove", "in.png", "teXt", "-o", "-"}, kPng,
         "pngchunk-cli: in.png: removed 1 chunk (1 teXt), 16 bytes\n", 0,
         {}, "", false, true},
        {"after IEND", {{"in.png", kAfterIend}}, {"remove", "in.png", "3", "-o", "out.png"},
         "in.png: removed 1 chunk (1 teXt), 17 bytes\n", "", 0,
         {{"out.png", kPng}}},
        {"trailing bytes are kept", {{"in.png", kTrailing}}, {"remove", "in.png", "IDAT", "--force", "-o", "out.png"},
         "in.png: removed 1 chunk (1 IDAT), 24 bytes\n", "", 0,
         {{"out.png", image_of({{"IHDR", ihdr_data()}, {"IEND", ""}}) + "abc"}}},
        {"a critical chunk needs --force", {{"in.png", kPng}}, {"remove", "in.png", "1", "-o", "out.png"}, "",
         usage_error("in.png: removing a critical chunk needs --force: IDAT", "remove"), 2, {{"out.png", kNone}}},
        {"no such chunk", {{"in.png", kPng}}, {"remove", "in.png", "teXt", "-o", "out.png"}, "",
         failure("in.png", "no such chunk: teXt"), 1, {{"out.png", kNone}}},
        {"no -o", {{"in.png", kPng}}, {"remove", "in.png", "teXt"}, "",
         usage_error("give -o OUT, or -i to replace FILE", "remove"), 2},
        // '@' has bit 5 clear: a critical type, though no letter says so.
        {"a critical type by its bit", {{"in.png", spliced(kPng, 33, chunk("@abc", ""))}},
         {"remove", "in.png", "@abc", "-o", "out.png"}, "",
         usage_error("in.png: removing a critical chunk needs --force: @abc", "remove"), 2, {{"out.png", kNone}}},
    });
}

// Several chunks at once, all named by the file as it is, in one pass.
TEST(Cli, RemoveMany)
{
    // 0 IHDR, 1 teXt, 2 IDAT, 3 teXt, 4 zzZz, 5 teXt, 6 IEND, then 3 bytes.
    const std::vector<Listed> chunks = {{"IHDR", ihdr_data()}, {"teXt", "a"}, {"IDAT", kIdat}, {"teXt", "b"},
                                        {"zzZz", "z"},          {"teXt", "c"}, {"IEND", ""}};
    // Indices 0 to 6 as the comment above lists them; each teXt and the zzZz hold one byte, so
    // each is 13 bytes long.
    const Bytes in = image_of(chunks) + "abc";
    // The expected image after removing the listed indices, keeping the three trailing bytes,
    // since remove leaves what follows IEND.
    auto without = [&](std::initializer_list<std::size_t> gone) {
        std::vector<Listed> kept;
        for (std::size_t i = 0; i < chunks.size(); ++i)
            if (std::find(gone.begin(), gone.end(), i) == gone.end())
                kept.push_back(chunks[i]);
        return image_of(kept) + "abc";
    };
    // acTL right after IHDR with eight data bytes: 20 bytes, the size the forced removal reports.
    const Bytes acTL = spliced(kPng, 33, chunk("acTL", be32(1) + be32(0)));
    // caBX with eight bytes (20) then a teXt with one (13): removing both frees 33 bytes.
    const Bytes cabx = spliced(kPng, 33, chunk("caBX", "manifest") + chunk("teXt", "t"));
    // Names are resolved against the file as read, so removing 3, 1 and 4 frees 3 × 13 = 39 bytes
    // with no shifting. Without --all a type means its first chunk; a number and a type naming one
    // chunk count once. Any name the file lacks fails the whole command with nothing written, and
    // 7 is one past the last index, 6. With caBX present, removing other chunks fails with status
    // 2, but removing caBX along with them is allowed.
    run_cases({
        {"numbers do not shift", {{"in.png", in}}, {"remove", "in.png", "3", "1", "4", "-o", "out.png"},
         "in.png: removed 3 chunks (2 teXt, 1 zzZz), 39 bytes\n", "",
         0, {{"out.png", without({1, 3, 4})}}},
        {"a type is its first chunk", {{"in.png", in}}, {"remove", "in.png", "teXt", "zzZz", "-o", "out.png"},
         "in.png: removed 2 chunks (1 teXt, 1 zzZz), 26 bytes\n", "", 0, {{"out.png", without({1, 4})}}},
        {"--all: every chunk of a type", {{"in.png", in}}, {"remove", "in.png", "teXt", "--all", "-i"},
         "in.png: removed 3 chunks (3 teXt), 39 bytes\n", "",
         0, {{"in.png", without({1, 3, 5})}}},
        {"a number and a type naming the same chunk", {{"in.png", in}},
         {"remove", "in.png", "1", "teXt", "-o", "out.png"}, "in.png: removed 1 chunk (1 teXt), 13 bytes\n", "", 0,
         {{"out.png", without({1})}}},
        {"one name the file lacks: nothing is written", {{"in.png", in}},
         {"remove", "in.png", "1", "tIME", "-o", "out.png"}, "", failure("in.png", "no such chunk: tIME"), 1,
         {{"out.png", kNone}}},
        {"a number past the last", {{"in.png", in}}, {"remove", "in.png", "7", "-i"}, "",
         failure("in.png", "no such chunk: 7"), 1},
        {"an animation chunk needs --force", {{"in.png", acTL}}, {"remove", "in.png", "acTL", "-o", "out.png"},
         "",
         usage_error("in.png: removing a chunk of an animation breaks it; --force removes it anyway: acTL", "remove"),
         2, {{"out.png", kNone}}},
        {"... and goes with it", {{"in.png", acTL}}, {"remove", "in.png", "acTL", "--force", "-o", "out.png"},
         "in.png: removed 1 chunk (1 acTL), 20 bytes\n",
         "", 0, {{"out.png", kPng}}},
        {"content credentials: other chunks stay without --force", {{"in.png", cabx}},
         {"remove", "in.png", "teXt", "-o", "out.png"}, "",
         failure("in.png", "holds content credentials (caBX), whose signature any change breaks; "
                           "--force changes it anyway"),
         2, {{"out.png", kNone}}},
        {"content credentials removed with the rest", {{"in.png", cabx}},
         {"remove", "in.png", "teXt", "caBX", "-o", "out.png"},
          "in.png: removed 2 chunks (1 caBX, 1 teXt), 33 bytes\n", "", 0, {{"out.png", kPng}}},
        {"both -o and -i", {{"in.png", in}}, {"remove", "in.png", "1", "-i", "-o", "x"}, "",
         usage_error("give either -o OUT or -i, not both", "remove"), 2},
    });
}

// Every editor tells what it did, one line per changed file, and what it
// would do with -n; -q silences it. When the edited file itself goes to
// standard output, the line goes to standard error, never into the PNG file.
TEST(Cli, EditorsSayWhatTheyDid)
{
    // tEXt "k\0v": three data bytes, a 15-byte chunk right after IHDR.
    const Bytes text = spliced(kPng, 33, chunk("tEXt", Bytes("k\0v", 3)));
    // 15 + 16 + 15 = 46 bytes of text and Exif chunks, the total the strip reports name.
    const Bytes texts = spliced(kPng, 33, chunk("tEXt", Bytes("k\0v", 3)) + chunk("eXIf", Bytes("MM\0*", 4)) +
                                              chunk("tEXt", Bytes("j\0w", 3)));
    // Reports group removed chunks by type in order of their count, then bytes; with only trailing
    // bytes to drop, strip reports bytes after IEND instead. --set replaces the tEXt whose keyword
    // it deletes in the same place, and a --delete of an absent keyword ("none") appears nowhere
    // in the line. Under --all an absent type is a note on standard error with status 0, and -i
    // then leaves the file as it was, but an absent number is still a failure.
    run_cases({
        {"strip -n names the types", {{"in.png", texts}}, {"strip", "-n", "in.png"},
         "in.png: would remove 3 chunks (2 tEXt, 1 eXIf), 46 bytes\n"},
        {"strip -n: only bytes after IEND", {{"in.png", kTrailing}}, {"strip", "-n", "in.png"},
         "in.png: would remove 3 bytes after IEND\n"},
        {"strip to standard output: the line on standard error", {{"in.png", texts}},
         {"strip", "in.png", "-o", "-"}, kPng, "pngchunk-cli: in.png: removed 3 chunks (2 tEXt, 1 eXIf), 46 bytes\n",
         0, {}, "", false, true},
        {"remove -q", {{"in.png", text}}, {"remove", "-q", "in.png", "tEXt", "-i"}, "", "", 0, {{"in.png", kPng}}},
        {"text -q", {{"in.png", text}}, {"text", "-q", "in.png", "--delete", "k", "-i"}, "", "", 0,
         {{"in.png", kPng}}},
        {"text: set and delete in one line", {{"in.png", text}},
         {"text", "in.png", "--set", "a=1", "--delete", "k", "--delete", "none", "-o", "out.png"},
         "in.png: set a; deleted k\n", "", 0, {{"out.png", spliced(kPng, 33, chunk("tEXt", Bytes("a\0" "1", 3)))}}},
        {"text -q is for edits only", {{"in.png", text}}, {"text", "-q", "in.png"}, "",
         usage_error("option needs an edit (--set, --set-file or --delete): --quiet", "text"), 2},
        // With --all a type asks for every chunk of it: none is an answer, not a failure.
        {"remove --all: a type the file lacks is a note", {{"in.png", texts}},
         {"remove", "--all", "in.png", "tIME", "tEXt", "-o", "out.png"},
          "in.png: removed 2 chunks (2 tEXt), 30 bytes\n",
         failure("in.png", "has no tIME chunk to remove"), 0,
         {{"out.png", spliced(kPng, 33, chunk("eXIf", Bytes("MM\0*", 4)))}}},
        {"... and with nothing to remove -i leaves the file", {{"in.png", text}},
         {"remove", "--all", "in.png", "tIME", "-i"}, "", failure("in.png", "has no tIME chunk to remove"), 0},
        {"... -q silences the note, -o still writes", {{"in.png", text}},
         {"remove", "--all", "-q", "in.png", "tIME", "-o", "out.png"}, "", "", 0, {{"out.png", text}}},
        {"... a number the file lacks still fails", {{"in.png", text}},
         {"remove", "--all", "in.png", "tEXt", "9", "-o", "out.png"}, "", failure("in.png", "no such chunk: 9"), 1,
         {{"out.png", kNone}}},
    });
}

// insert's refusals say what the chunk is, and name the file they concern.
TEST(Cli, InsertRefusalsSayWhatTheChunkIs)
{
    // The suffix every refusal that --force can lift ends with.
    const std::string force = " (--force writes it as it is)";
    // The four standard critical types each get their own reason; an unknown critical type gets
    // the letter rule. A wrong length is reported in the failure format naming the file, yet with
    // status 2 like a usage error; a second pHYs of nine bytes is refused because the file has
    // one.
    run_cases({
        {"IHDR", {{"in.png", kPng}}, {"insert", "in.png", "IHDR", "in.png", "-o", "out.png"}, "",
         usage_error("IHDR is the image header, and a file has one, first" + force, "insert"), 2,
         {{"out.png", kNone}}},
        {"PLTE", {{"in.png", kPng}}, {"insert", "in.png", "PLTE", "in.png", "-o", "out.png"}, "",
         usage_error("PLTE is the palette, and a file has at most one" + force, "insert"), 2},
        {"IDAT", {{"in.png", kPng}}, {"insert", "in.png", "IDAT", "in.png", "-o", "out.png"}, "",
         usage_error("IDAT holds the image data, which a new chunk would corrupt" + force, "insert"), 2},
        {"IEND", {{"in.png", kPng}}, {"insert", "in.png", "IEND", "in.png", "-o", "out.png"}, "",
         usage_error("IEND marks the end of the file, and a file has one, last" + force, "insert"), 2},
        {"a critical type of its own", {{"in.png", kPng}}, {"insert", "in.png", "RUSt", "in.png", "-o", "out.png"},
         "",
         usage_error("an uppercase first letter makes TYPE critical, and decoders that do not know it refuse the "
                     "image" + force + ": RUSt",
                     "insert"),
         2},
        {"a wrong length names the file, the type, the length given and the one expected",
         {{"in.png", kPng}, {"d", "12345678"}}, {"insert", "in.png", "pHYs", "d", "-o", "out.png"}, "",
         failure("in.png", "pHYs: length 8, must be 9 (--force writes it anyway)"), 2, {{"out.png", kNone}}},
        {"a second pHYs names the file", {{"in.png", spliced(kPng, 33, chunk("pHYs", Bytes(9, '\1')))}, {"d", Bytes(9,
         '\1')}},
         {"insert", "in.png", "pHYs", "d", "-o", "out.png"}, "",
         usage_error("in.png: has a pHYs chunk already, and it may appear once (--force adds another)", "insert"), 2},
    });
}

// A report on standard error leaves the PNG on standard output whole: check
// and pngcheck find nothing after IEND.
TEST(Cli, AnEditToStandardOutputIsThePngAlone)
{
    // Two chunks after IHDR, one for each editor that removes a single kind: remove drops tIME,
    // text deletes k.
    const Bytes texts = spliced(kPng, 33, chunk("tEXt", Bytes("k\0v", 3)) +
                                              chunk("tIME", Bytes("\x07\xea\x0c\x0d\x16\x00\x00", 7)));
    // Five editors, each writing the edited PNG to standard output while reporting.
    const std::vector<std::vector<std::string>> edits = {
        {"strip", "in.png", "-o", "-"},
        {"remove", "in.png", "tIME", "-o", "-"},
        {"text", "in.png", "--delete", "k", "-o", "-"},
        {"set", "in.png", "--dpi", "300", "-o", "-"},
        {"repair", "in.png", "-o", "-"},
    };
    // Standard output by name too: the pipe the test reads is the same file.
    std::vector<std::vector<std::string>> runs = edits;
    if (!target_is_windows()) {
        for (std::vector<std::string> args : edits) {
            // The output path is the last argument, so replacing it turns "-o -" into "-o
            // /dev/stdout"; the program must treat that as standard output too and move the report
            // off it.
            args.back() = "/dev/stdout";
            runs.push_back(args);
        }
    }
    // A fresh folder per run, since the repair and strip runs would otherwise see each other's
    // x.png.
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0] + " -o " + args.back());
        TempFolder folder;
        write_file(folder / "in.png", texts);
        const RunResult edited = run_cli(args, folder.path);
        ASSERT_EQ(edited.status, 0) << edited.err;
        // The report must be on standard error, naming the edited file.
        EXPECT_NE(edited.err.find("in.png: "), std::string::npos) << edited.err;
        // Standard output, written as a file and checked, must parse as a PNG with nothing after
        // IEND; a report mixed into it would make check fail.
        write_file(folder / "x.png", edited.out);
        const RunResult checked = run_cli({"check", "x.png"}, folder.path);
        EXPECT_EQ(checked.out, console_text("x.png: OK\n"));
        EXPECT_EQ(checked.status, 0);
        if (!target_is_windows()) {
            // pngcheck -q prints only problems, so an empty answer means a valid file.
            EXPECT_EQ(command_output_in(folder.path, {"pngcheck", "-q", "x.png"}), "");
        }
    }
}

// Naming chunks costs time in proportion to chunks plus names: 100,000
// numbers on a file of 150,000 chunks took 26.7 s when each chunk was
// compared with every name; it takes a fraction of a second. A bound on the
// processor time, with a margin of thirty and more, says so without timing
// anything: past it the program ends by SIGXCPU.
TEST(Cli, RemovingManyChunksTakesTimeInProportion)
{
    // The argument list of 100,000 numbers is what the host allows on a command line; the Windows
    // build shares the same removal code.
    if (target_is_windows())
        GTEST_SKIP() << "a command line of 700 KB is the host's; the same code runs on Windows";
    // 150,000 empty ruSt chunks at indices 1 to 150000, then IDAT at 150001 and IEND at 150002.
    constexpr int kChunks = 150000;
    constexpr int kNames = 100000;
    std::vector<Listed> chunks = {{"IHDR", ihdr_data()}};
    for (int i = 0; i < kChunks; ++i)
        chunks.push_back({"ruSt", ""});
    chunks.push_back({"IDAT", kIdat});
    chunks.push_back({"IEND", ""});
    TempFolder folder;
    write_file(folder / "in.png", image_of(chunks));
    std::vector<std::string> args = {"remove", "in.png", "-o", "out.png"};
    // Every other private chunk, from the last down: the names in no order the walk could use.
    for (int i = 0; i < kNames; ++i)
        args.push_back(std::to_string(kChunks - (i % (kChunks / 2)) * 2));
    // run_program instead of run_cli, because only RunOptions carries the processor-time limit.
    RunOptions options;
    options.folder = folder.path;
    options.program = cli_program();
    options.environment = {"LANGUAGE", "LC_ALL=C.UTF-8"};
    // Ten seconds of processor time; a walk that compares each chunk with every name would pass it
    // and end by SIGXCPU.
    options.cpu_seconds_limit = 10;
    const RunResult result = run_program(args, "", options);
    // Checked before the status so a run ended by the limit shows as a signal rather than a bare
    // status mismatch.
    EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
    ASSERT_EQ(result.status, 0) << result.err;
    // The odd indices from 1 to 149999 survive: 75,000 ruSt chunks between IHDR and IDAT.
    std::vector<Listed> kept = {{"IHDR", ihdr_data()}};
    for (int i = 1; i <= kChunks; ++i)
        if (i % 2 == 1)
            kept.push_back({"ruSt", ""});
    kept.push_back({"IDAT", kIdat});
    kept.push_back({"IEND", ""});
    EXPECT_EQ(read_file(folder / "out.png"), image_of(kept));
}

// A 1x1 indexed image: 0 IHDR, 1 PLTE (two entries), 2 and 3 IDAT (one zlib
// stream in two pieces), 4 IEND.
struct Indexed {
    // Kept beside the image so offsets of any chunk can be computed from the data lengths.
    std::vector<Listed> chunks;
    Bytes image;
    // The image with `piece` just before chunk `index`.
    Bytes with(std::size_t index, const Bytes& piece) const
    {
        // Offset of chunk `index`, summing 12 plus data for each earlier chunk from the
        // signature's 8: with(1) splices at 8 + 12 + 13 = 33, with(2) at 33 + 12 + 6 = 51. An
        // index equal to chunks.size() splices after IEND.
        std::size_t offset = 8;
        for (std::size_t i = 0; i < index; ++i)
            offset += 12 + chunks[i].data.size();
        return spliced(image, offset, piece);
    }
};

Indexed indexed_image()
{
    // Width 1 and height 1, then the five remaining IHDR bytes: 13 bytes of data in all.
    const Bytes ihdr = be32(1) + be32(1) + Bytes("\x08\x03\x00\x00\x00", 5);
    const Bytes raw("\x00\x01", 2);  // filter 0, palette index 1
    // compress2 lowers size from the buffer's 64 bytes to the length of the stream it wrote, and
    // the resize keeps just that; level 9.
    uLongf size = 64;
    Bytes stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&stream[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), 2, 9);
    stream.resize(size);
    Indexed indexed;
    // The zlib stream is cut after its fourth byte into two IDAT chunks, so a reader must join
    // consecutive IDATs to decode the image.
    indexed.chunks = {{"IHDR", ihdr}, {"PLTE", Bytes("\x00\x00\x00\xff\xff\xff", 6)},
                      {"IDAT", stream.substr(0, 4)}, {"IDAT", stream.substr(4)}, {"IEND", ""}};
    // 1 + 1 + 2 IDATs + 1: five chunks, indices 0 to 4 as the comment above the struct gives.
    indexed.image = image_of(indexed.chunks);
    return indexed;
}

// Where insert --at puts each known type, what it refuses, and what --force
// lets through. Every output the rules allow is read by pngcheck too.
TEST(Cli, InsertPlacement)
{
    // Indices refer to the five chunks of this image: 1 is PLTE, 2 the first IDAT, 4 IEND.
    const Indexed png = indexed_image();
    const Bytes gama = be32(45455);
    const Bytes phys = be32(2835) + be32(2835) + Bytes(1, '\1');
    const Bytes time_data = Bytes("\x07\xea\x0c\x0d\x16\x00\x00", 7);
    // One insert and where it must land: `index` is the chunk number the new chunk takes, so
    // png.with(index, ...) gives the expected file.
    struct Placed {
        std::string type;
        Bytes data;
        std::vector<std::string> at;  // the --at option and --force, if any
        std::size_t index;            // where it lands
    };
    // Without --at each known type goes to its own zone, just before the chunk that closes it;
    // --at N puts it before chunk N; --force lets gAMA land after PLTE and ruSt between the two
    // IDATs.
    const std::vector<Placed> placed = {
        {"gAMA", gama, {}, 1},                       // before PLTE
        {"sRGB", Bytes(1, '\0'), {}, 1},
        {"tRNS", Bytes(1, '\x80'), {}, 2},            // after PLTE, before IDAT
        {"bKGD", Bytes(1, '\0'), {}, 2},
        {"hIST", Bytes(4, '\0'), {}, 2},
        {"pHYs", phys, {}, 2},                       // before IDAT
        {"eXIf", Bytes("MM\0*\0\0\0\x08\0\0", 10), {}, 2},
        {"tEXt", Bytes("Comment\0hello", 13), {}, 2},  // where readers that stop at IDAT see it
        {"tIME", time_data, {}, 4},                  // anywhere: before IEND, as always
        {"ruSt", "hello", {}, 4},                    // unknown: before IEND
        {"tEXt", Bytes("Comment\0end", 11), {"--at", "end"}, 4},
        {"tIME", time_data, {"--at", "1"}, 1},
        {"gAMA", gama, {"--at=idat", "--force"}, 2},
        {"ruSt", "x", {"--at", "3", "--force"}, 3},
    };
    // Each case names only in.png and data, so each run starts from the indexed image.
    std::vector<Case> cases;
    for (const Placed& p : placed) {
        std::vector<std::string> args = {"insert", "in.png", p.type, "data", "-o", "out.png"};
        args.insert(args.end(), p.at.begin(), p.at.end());
        // The name is the type and "auto", or the first and last of the options: "gAMA --at=idat
        // --force", or "tEXt --at end" when there is no --force.
        cases.push_back({p.type + " " + (p.at.empty() ? "auto" : p.at[0] + " " + p.at.back()),
                         {{"in.png", png.image}, {"data", p.data}}, args, "", "", 0,
                         {{"out.png", png.with(p.index, chunk(p.type, p.data))}}});
    }
    // Adds a case that must fail with nothing written; an empty `image` stands for the indexed
    // image, so a case cannot ask for an empty input file here.
    auto refused = [&](const std::string& name, const std::string& type, const Bytes& data,
                       std::vector<std::string> extra, const std::string& err, int status, Bytes image = Bytes()) {
        std::vector<std::string> args = {"insert", "in.png", type, "data", "-o", "out.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        cases.push_back({name, {{"in.png", image.empty() ? png.image : image}, {"data", data}}, args, "", err,
                         status, {{"out.png", kNone}}});
    };
    refused("gAMA after PLTE", "gAMA", gama, {"--at", "idat"},
            usage_error("in.png: a gAMA chunk may not stand there: it must stand before PLTE and IDAT "
                        "(--force puts it there anyway)", "insert"), 2);
    refused("between the IDAT chunks", "ruSt", "x", {"--at", "3"},
            usage_error("in.png: that place splits the IDAT chunks (--force puts it there anyway)", "insert"), 2);
    // The input already holds a gAMA at index 1, so a second, placed automatically, is refused.
    refused("a second gAMA", "gAMA", gama, {}, usage_error("in.png: has a gAMA chunk already, and it may "
                                                           "appear once (--force adds another)", "insert"),
            2, png.with(1, chunk("gAMA", gama)));
    // The length check gives, fixed or following from IHDR and PLTE (two entries here).
    for (const auto& [type, data, rule] : std::vector<std::tuple<std::string, Bytes, std::string>>{
             {"gAMA", Bytes(3, '\0'), "length 3, must be 4"},
             {"pHYs", Bytes(8, '\0'), "length 8, must be 9"},
             {"tRNS", Bytes(3, '\0'), "length 3, must be 1 to 2"},
             {"hIST", Bytes(2, '\0'), "length 2, must be 4"}})
        refused("wrong length: " + type, type, data, {},
                failure("in.png", type + ": " + rule + " (--force writes it anyway)"), 2);
    // 0 is before IHDR, refused even with --force and as a usage error.
    refused("before IHDR, even with --force", "ruSt", "x", {"--at", "0", "--force"},
            usage_error("in.png: nothing goes before IHDR: 0", "insert"), 2);
    // 5 is one past IEND in a five-chunk file: a missing chunk, status 1, not a usage error.
    refused("after IEND", "ruSt", "x", {"--at", "5"}, failure("in.png", "no such chunk: 5"), 1,
            png.image);
    // IHDR and IEND only, so --at idat has nothing to insert before.
    refused("no IDAT", "ruSt", "x", {"--at", "idat"}, failure("in.png", "has no IDAT chunk to insert before"),
            1, image_of({{"IHDR", ihdr_data()}, {"IEND", ""}}));
    // caBX at index 2, ahead of the first IDAT, so any insert is refused with status 2.
    refused("content credentials", "ruSt", "x", {},
            failure("in.png", "holds content credentials (caBX), whose signature any change breaks; "
                              "--force changes it anyway"),
            2, png.with(2, chunk("caBX", "manifest")));
    // The accepted spellings are lowercase words, so the type name IDAT is not one of them.
    refused("a bad --at", "ruSt", "x", {"--at", "IDAT"},
            usage_error("--at takes auto, end, idat or a chunk number: IDAT", "insert"), 2);
    run_cases(cases);

    // pngcheck reads what the rules allow as a valid file.
    if (target_is_windows())
        return;
    // pngcheck sees the expected files without running the program again, since the cases above
    // proved the program writes them byte for byte.
    TempFolder folder;
    for (const Placed& p : placed) {
        // A forced placement may break the order rules that pngcheck enforces, so those are left
        // out.
        if (std::find(p.at.begin(), p.at.end(), "--force") != p.at.end())
            continue;
        write_file(folder / "out.png", png.with(p.index, chunk(p.type, p.data)));
        const std::string verdict = command_output_in(folder.path, {"pngcheck", "-q", "out.png"});
        EXPECT_EQ(verdict, "") << p.type << " " << verdict;
    }
}

// What check would reject in the new chunk is refused, naming the file, the
// type and the rule; what check only warns about is written; errors the
// file had already refuse nothing; --force writes anything.
TEST(Cli, InsertRefusesWhatCheckRejects)
{
    // pHYs with unit byte 5; the refusal names it as outside 0 and 1.
    const Bytes phys5 = be32(2835) + be32(2835) + Bytes(1, '\5');
    // A file that already holds the same out-of-range tIME the "tIME month 13" case inserts.
    const Bytes bad_time = spliced(kPng, 33, chunk("tIME", Bytes("\x07\xea\x0d\x01\x00\x00\x00", 7)));
    // kPng's IDAT starts at 33, where gAMA and pHYs go by default.
    const std::size_t before_idat = 33;
    // The same code on every platform: a few of the cases are enough under Wine.
    auto refused = [&](const std::string& name, const std::string& type, const Bytes& data, const std::string& rule,
                       bool posix_only = true) {
        Case c{name, {{"in.png", kPng}, {"data", data}}, {"insert", "in.png", type, "data", "-o", "out.png"}, "",
               failure("in.png", type + ": " + rule + " (--force writes it anyway)"), 2, {{"out.png", kNone}}};
        c.posix_only = posix_only;
        return c;
    };
    // Only errors in the new chunk count: a gAMA of 0 is a warning and is written, --force writes
    // the bad pHYs, and a file whose own tIME is wrong still takes a ruSt before its IEND.
    run_cases({
        // Pillow writes an eXIf that starts with Exif's own header.
        refused("eXIf with the Exif header in front", "eXIf", Bytes("Exif\0\0MM\0*\0\0\0\x08", 14),
                "Exif data must start with a TIFF header (MM or II)", false),
        refused("pHYs unit 5", "pHYs", phys5, "unit 5: must be 0 or 1"),
        refused("tEXt with an empty keyword", "tEXt", Bytes("\0Hello", 6), "keyword of 0 bytes: must be 1 to 79"),
        refused("tEXt with a zero byte in its text", "tEXt", Bytes("Title\0a\0b", 9), "the text contains a zero byte"),
        refused("sRGB intent 4", "sRGB", Bytes(1, '\4'), "rendering intent 4: must be 0 to 3"),
        refused("tIME month 13", "tIME", Bytes("\x07\xea\x0d\x01\x00\x00\x00", 7),
                "date and time 2026-13-1 0:0:0 out of range"),
        refused("cICP with matrix coefficients 1", "cICP", Bytes("\x01\x0d\x01\x01", 4),
                "matrix coefficients 1: must be 0 (RGB)"),
        refused("an acTL that makes a still image an animation without frames", "acTL", be32(1) + be32(0),
                "acTL gives 1 frames, the file has 0", false),
        {"gAMA 0 is only a warning: written", {{"in.png", kPng}, {"data", be32(0)}},
         {"insert", "in.png", "gAMA", "data", "-o", "out.png"}, "", "", 0,
         {{"out.png", spliced(kPng, before_idat, chunk("gAMA", be32(0)))}}},
        {"--force writes it", {{"in.png", kPng}, {"data", phys5}},
         {"insert", "in.png", "pHYs", "data", "-o", "out.png", "--force"}, "", "", 0,
         {{"out.png", spliced(kPng, before_idat, chunk("pHYs", phys5))}}},
        {"an error the file had refuses nothing", {{"in.png", bad_time}, {"data", "hello"}},
         {"insert", "in.png", "ruSt", "data", "-o", "out.png"}, "", "", 0,
         {{"out.png", spliced(bad_time, bad_time.size() - 12, chunk("ruSt", "hello"))}}},
    });
}

// Every known ancillary type, inserted one after another with --at auto,
// lands where the standard allows it: the check subcommand finds nothing
// wrong in the result (pngcheck agrees on the types it knows).
TEST(Cli, InsertAutoPlacesEveryKnownTypeWhereTheStandardAllowsIt)
{
    // 22 types, each inserted and then checked: 44 runs of the program.
    if (target_is_windows())
        GTEST_SKIP() << "the same placement code on every platform, and 44 runs under Wine";
    // Compresses at level 9 into a buffer 64 bytes larger than the input; compress2 sets size to
    // what it wrote, and the resize keeps that.
    auto deflated = [](const Bytes& raw) {
        uLongf size = static_cast<uLongf>(raw.size() + 64);
        Bytes stream(size, '\0');
        compress2(reinterpret_cast<Bytef*>(&stream[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9);
        stream.resize(size);
        return stream;
    };
    // Two bytes, big-endian, as mDCV's fields need.
    auto be16 = [](unsigned v) { return Bytes{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; };
    // A profile of 132 bytes whose first four bytes give that length, followed by zeros.
    const Bytes profile = be32(132) + Bytes(128, '\0');
    // The list is in insertion order, not file order; each insert edits the file the previous one
    // left, so later types meet the chunks earlier ones placed.
    const std::vector<std::pair<std::string, Bytes>> chunks = {
        {"tIME", Bytes("\x07\xea\x0c\x0d\x16\x00\x00", 7)},
        {"tEXt", Bytes("Title\0Harbour", 13)},
        {"pHYs", be32(2835) + be32(2835) + Bytes(1, '\1')},
        {"cHRM", be32(31270) + be32(32900) + be32(64000) + be32(33000) + be32(30000) + be32(60000) + be32(15000) +
                     be32(6000)},
        {"gAMA", be32(45455)},
        {"iCCP", Bytes("ICC\0\0", 5) + deflated(profile)},
        {"sBIT", Bytes("\x05\x06\x05", 3)},
        {"cICP", Bytes("\x01\x0d\x00\x01", 4)},
        {"mDCV", be16(35400) + be16(14600) + be16(8500) + be16(39850) + be16(6550) + be16(2300) + be16(15635) +
                     be16(16450) + be32(10000000) + be32(1)},
        {"cLLI", be32(10000000) + be32(4000000)},
        {"tRNS", Bytes(1, '\x80')},
        {"bKGD", Bytes(1, '\0')},
        {"hIST", Bytes(4, '\0')},
        {"sPLT", Bytes("pal\0\x08\x10\x20\x30\xff\x00\x01", 11)},
        {"eXIf", Bytes("MM\0*\0\0\0\x08\0\0", 10)},
        {"zTXt", Bytes("Comment\0\0", 9) + deflated("zipped")},
        {"iTXt", Bytes("Author\0\0\0en\0\0Me", 15)},
        {"oFFs", be32(0) + be32(0) + Bytes(1, '\0')},
        {"sCAL", Bytes("\x01" "1.5\0" "2.5", 8)},
        {"sTER", Bytes(1, '\0')},
        {"gIFg", Bytes("\0\0\0\x0a", 4)},
        {"caBX", "c2pa manifest store"},  // last: after it every change needs --force
    };
    TempFolder folder;
    // Starts from the indexed image so that types tied to PLTE (tRNS, bKGD, hIST) have a palette
    // to follow.
    write_file(folder / "out.png", indexed_image().image);
    for (const auto& [type, data] : chunks) {
        write_file(folder / "data", data);
        // -i writes the result back over out.png, the file the next insert reads.
        const RunResult inserted = run_cli({"insert", "out.png", type, "data", "-i"}, folder.path);
        ASSERT_EQ(inserted.status, 0) << type << ": " << inserted.err;
        const RunResult checked = run_cli({"check", "out.png"}, folder.path);
        EXPECT_EQ(checked.status, 0) << type << ":\n" << checked.out;
        // check must exit 0 and print no line with "error", although it may print warnings.
        EXPECT_EQ(checked.out.find("error"), std::string::npos) << type << ":\n" << checked.out;
    }
    // Each went before PLTE, before IDAT or before IEND, as its rules say.
    std::vector<std::string> types;
    const std::string listed = run_cli({"list", "--json", "out.png"}, folder.path).out;
    // Each chunk object in the JSON has a "type" member of exactly four characters; the types are
    // collected in file order.
    const std::regex type_member("\"type\":\"(....)\"");
    for (auto it = std::sregex_iterator(listed.begin(), listed.end(), type_member); it != std::sregex_iterator(); ++it)
        types.push_back((*it)[1]);
    // Within a zone each insert goes just before the chunk that closes it, after those inserted
    // earlier: cHRM before gAMA, tEXt before pHYs, tIME before gIFg. caBX, inserted last, still
    // lands before IDAT.
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "cHRM", "gAMA", "iCCP", "sBIT", "cICP", "mDCV", "cLLI",
                                               "PLTE", "tEXt", "pHYs", "tRNS", "bKGD", "hIST", "sPLT", "eXIf",
                                               "zTXt", "iTXt", "oFFs", "sCAL", "sTER", "caBX", "IDAT", "IDAT",
                                               "tIME", "gIFg", "IEND"}));
}

// One chunk of every known ancillary type strip keeps, and of every other
// kind it removes, in the places the standard allows.
struct StripFixture {
    // Ancillary chunks strip keeps, and the critical chunks.
    std::vector<Listed> kept;     // in file order, with the critical ones
    // Every chunk up to and including IEND, kept or not.
    std::vector<Listed> all;      // kept and removed, in file order
    // Also holds a tEXt after IEND and eight bytes no chunk covers; neither is in all or kept.
    Bytes image;                  // all, then bytes after IEND
};

// What strip removes from it, by type: twelve types by name, the rest together.
const std::string kStripFixtureTypes = "1 tIME, 1 tEXt, 1 zTXt, 1 iTXt, 1 hIST, 1 oFFs, 1 pCAL, 1 sPLT, 1 eXIf, "
                                       "1 caBX, 1 prVt, 1 zeRo, 2 chunks of other types";

StripFixture strip_fixture()
{
    // Takes IHDR, PLTE and both IDATs from the indexed image, so the stripped file still decodes
    // to its one pixel.
    const Indexed base = indexed_image();
    const Listed ihdr = base.chunks[0], plte = base.chunks[1], idat1 = base.chunks[2], idat2 = base.chunks[3];
    struct Row {
        Listed chunk;
        bool kept;
    };
    // fcTL data of 26 bytes, the length that chunk has, for one frame of the one-pixel image.
    const Bytes fcTL = be32(0) + be32(1) + be32(1) + be32(0) + be32(0) + Bytes("\0\1\0\x64\0\0", 6);
    // Kept or removed by type: known colour, size and layout chunks stay with the critical ones
    // and the animation chunks, while text, time, Exif, histogram, palette suggestions, offsets,
    // pCAL, caBX and unknown ancillary types go. Unknown critical CRIt stays.
    const std::vector<Row> rows = {
        {ihdr, true},
        {{"gAMA", be32(45455)}, true},
        {{"cHRM", be32(31270) + be32(32900) + be32(64000) + be32(33000) + be32(30000) + be32(60000) +
                      be32(15000) + be32(6000)},
         true},
        {{"sBIT", Bytes(3, '\x08')}, true},
        {{"cLLI", Bytes(8, '\0')}, true},
        {{"mDCV", Bytes(24, '\0')}, true},
        {{"tIME", Bytes("\x07\xea\x0c\x0d\x16\x00\x00", 7)}, false},
        {{"tEXt", Bytes("Comment\0x", 9)}, false},
        {{"zTXt", Bytes("Comment\0\0\x78\x9c\x03\x00\x00\x00\x00\x01", 17)}, false},
        {{"iTXt", Bytes("Comment\0\0\0\0\0x", 13)}, false},
        {plte, true},
        {{"tRNS", Bytes(1, '\x80')}, true},
        {{"bKGD", Bytes(1, '\0')}, true},
        {{"hIST", Bytes(4, '\0')}, false},
        {{"pHYs", be32(2835) + be32(2835) + Bytes(1, '\1')}, true},
        {{"sCAL", Bytes("\x01" "1\0" "1", 4)}, true},
        {{"sTER", Bytes(1, '\0')}, true},
        {{"oFFs", Bytes(9, '\0')}, false},
        {{"pCAL", Bytes("x\0\0\0\0\0\0\0\0\0\0\x01\x01", 13)}, false},
        {{"sPLT", Bytes("p\0\x08\0\0\0\0\0\0", 9)}, false},
        {{"eXIf", Bytes("MM\0*\0\0\0\x08\0\0", 10)}, false},
        {{"caBX", "manifest"}, false},
        {{"acTL", be32(1) + be32(0)}, true},
        {{"fcTL", fcTL}, true},
        {{"prVt", "private"}, false},      // unknown, private
        {{"zeRo", "public?"}, false},      // unknown public ancillary
        {{"CRIt", "unknown"}, true},       // unknown critical: stays
        {idat1, true},
        {idat2, true},
        {{"gIFg", Bytes(4, '\0')}, false},
        {{"dSIG", "sig"}, false},
        {{"IEND", ""}, true},
    };
    StripFixture f;
    for (const Row& r : rows) {
        f.all.push_back(r.chunk);
        if (r.kept)
            f.kept.push_back(r.chunk);
    }
    // What follows IEND is outside `all`, so Strip derives the 14 removed chunks from all minus
    // kept and counts the tEXt after IEND only in the bytes.
    f.image = image_of(f.all) + chunk("tEXt", Bytes("after\0IEND", 10)) + "trailing";
    return f;
}

// Default strip drops everything after IEND as bytes, but --only reports the tEXt after IEND as a
// chunk of its types (2 tEXt) and leaves the plain trailing bytes.
TEST(Cli, Strip)
{
    const StripFixture f = strip_fixture();
    // The expected file: the kept chunks alone, with nothing after IEND.
    const Bytes stripped = image_of(f.kept);
    const std::size_t removed_chunks = f.all.size() - f.kept.size();
    // Everything strip removes, including the chunk and bytes after IEND, from the file's size
    // minus the result's.
    const std::size_t removed_bytes = f.image.size() - stripped.size();
    const std::string removed = std::to_string(removed_chunks) + " chunks (" + kStripFixtureTypes + "), " +
                                std::to_string(removed_bytes) + " bytes\n";
    // The fixture holds content credentials: changes that keep them need --force.
    std::vector<Listed> only_text;
    for (const Listed& c : f.all)
        if (c.type != "tEXt" && c.type != "zTXt" && c.type != "iTXt")
            only_text.push_back(c);
    // --only leaves the bytes after IEND, but not a chunk of its types there.
    const Bytes without_text = image_of(only_text) + "trailing";
    // Types strip keeps, plus tIME and eXIf named by --keep; built with no trailing part because
    // --keep still removes what follows IEND.
    std::vector<Listed> keeping_time;
    for (const Listed& c : f.all)
        if (std::find_if(f.kept.begin(), f.kept.end(), [&](const Listed& k) { return k.type == c.type; }) !=
                f.kept.end() ||
            c.type == "tIME" || c.type == "eXIf")
            keeping_time.push_back(c);
    // One tEXt of 15 bytes after IHDR.
    const Bytes plain_text = spliced(kPng, 33, chunk("tEXt", Bytes("k\0v", 3)));
    const Bytes png = kPng;
    // caBX (20 bytes) and tEXt (15) after IHDR: 35 bytes removed when both go.
    const Bytes apng_cabx = spliced(kPng, 33, chunk("caBX", "manifest") + chunk("tEXt", Bytes("k\0v", 3)));
    // A file with nothing to remove is not rewritten and gets no line. With several files a
    // missing one gets status 1 while the others are done. Keeping caBX refuses its file with
    // status 2 yet strips the other file. Removing an animation chunk or naming a critical type in
    // --keep is a usage error. --keep and --only exclude each other, and -o takes exactly one
    // file.
    run_cases({
        {"every kept type stays, every other goes, and what follows IEND", {{"in.png", f.image}},
         {"strip", "in.png", "-o", "out.png"}, "in.png: removed " + removed, "", 0, {{"out.png", stripped}}},
        {"-n changes nothing", {{"in.png", f.image}}, {"strip", "-n", "in.png"},
         "in.png: would remove " + removed, "", 0},
        {"-q says nothing", {{"in.png", f.image}}, {"strip", "-q", "-i", "in.png"}, "", "", 0,
         {{"in.png", stripped}}},
        {"--only the text chunks", {{"in.png", f.image}},
         {"strip", "--only", "tEXt,zTXt,iTXt", "--force", "-i", "in.png"},
         "in.png: removed 4 chunks (2 tEXt, 1 zTXt, 1 iTXt), " +
             std::to_string(f.image.size() - without_text.size()) + " bytes\n",
         "",
         0, {{"in.png", without_text}}},
        {"--keep more", {{"in.png", f.image}}, {"strip", "--keep=tIME,eXIf", "-o", "out.png", "in.png"}, std::nullopt,
         "", 0, {{"out.png", image_of(keeping_time)}}},
        {"nothing to remove: not rewritten, no line", {{"in.png", png}}, {"strip", "-i", "in.png"}, "", "", 0},
        {"many files, one missing: the others done", {{"a.png", f.image}, {"b.png", f.image}},
         {"strip", "-i", "a.png", "missing.png", "b.png"},
         "a.png: removed " + removed + "b.png: removed " + removed, failure("missing.png", "no such file"), 1,
         {{"a.png", stripped}, {"b.png", stripped}}},
        {"content credentials go with the rest", {{"in.png", apng_cabx}}, {"strip", "-i", "in.png"},
         "in.png: removed 2 chunks (1 caBX, 1 tEXt), 35 bytes\n", "", 0, {{"in.png", png}}},
        {"content credentials kept: refused, the other file done", {{"in.png", apng_cabx}, {"b.png", plain_text}},
         {"strip", "--keep", "caBX", "-i", "in.png", "b.png"}, "b.png: removed 1 chunk (1 tEXt), 15 bytes\n",
         failure("in.png", "holds content credentials (caBX), whose signature any change breaks; "
                           "--force changes it anyway"),
         2, {{"b.png", png}}},
        {"... or changed with --force", {{"in.png", apng_cabx}}, {"strip", "--keep", "caBX", "--force", "-i", "in.png"},
         "in.png: removed 1 chunk (1 tEXt), 15 bytes\n", "", 0, {{"in.png", spliced(kPng, 33, chunk("caBX",
         "manifest"))}}},
        {"an animation chunk only with --force", {{"in.png", f.image}}, {"strip", "--only", "fcTL", "-i", "in.png"},
         "", usage_error("removing a chunk of an animation breaks it; --force removes it anyway: fcTL", "strip"), 2},
        {"a critical type", {{"in.png", f.image}}, {"strip", "--keep", "IDAT", "-i", "in.png"}, "",
         usage_error("critical chunks are never removed: IDAT", "strip"), 2},
        {"--keep and --only", {{"in.png", f.image}}, {"strip", "--keep", "tIME", "--only", "tEXt", "-i", "in.png"},
         "", usage_error("give either --keep or --only, not both", "strip"), 2},
        {"-o with two files", {{"a.png", f.image}, {"b.png", f.image}}, {"strip", "-o", "x.png", "a.png", "b.png"},
         "", usage_error("-o takes one FILE; use -i for several", "strip"), 2},
    });
}

// -r: a folder stands for the PNG files under it, in order of their paths.
TEST(Cli, StripTakesTheFilesUnderAFolder)
{
    // The same fixture as Strip, so the report text is the same for every file.
    const StripFixture f = strip_fixture();
    const Bytes stripped = image_of(f.kept);
    const std::string removed = "removed " + std::to_string(f.all.size() - f.kept.size()) + " chunks (" +
                                kStripFixtureTypes + "), " +
                                std::to_string(f.image.size() - stripped.size()) + " bytes\n";
    // Turns "removed 14 chunks ..." into "remove 14 chunks ...", which follows "would " in the -n
    // lines.
    const std::string would = "remove" + removed.substr(std::string("removed").size());
    // A name ending in "/" stands for a folder. Under d: a.PNG and b.png sort before sub/c.png,
    // notes.txt is not a .png and is skipped, and plain.png has nothing to remove, so it gets no
    // line.
    const Files tree = {{"d/", ""},          {"d/b.png", f.image},      {"d/a.PNG", f.image},
                        {"d/sub/", ""},      {"d/sub/c.png", f.image},  {"d/notes.txt", f.image},
                        {"d/plain.png", kPng}, {"e.data", f.image}};
    // With -r a file named directly is taken whatever its extension (e.data) and the folder's
    // files come in path order; without -r the folder fails as "is a folder" while e.data is still
    // stripped.
    run_cases({
        {"each .png under the folder, sorted; a named file whatever its name", tree,
         {"strip", "-r", "-i", "d", "e.data"},
         native("d/a.PNG") + ": " + removed + native("d/b.png") + ": " + removed + native("d/sub/c.png") + ": " +
             removed + "e.data: " + removed,
         "", 0,
         {{"d/a.PNG", stripped}, {"d/b.png", stripped}, {"d/sub/c.png", stripped}, {"e.data", stripped}}},
        {"-n", tree, {"strip", "-r", "-n", "d"},
         native("d/a.PNG") + ": would " + would + native("d/b.png") + ": would " + would + native("d/sub/c.png") +
             ": would " + would},
        {"-o with a folder of several files", tree, {"strip", "-r", "-o", "out.png", "d"}, "",
         usage_error("-o takes one FILE; use -i for several", "strip"), 2},
        {"without -r a folder is an error", tree, {"strip", "-i", "d", "e.data"}, "e.data: " + removed,
         failure("d", "is a folder"), 1, {{"e.data", stripped}}},
    });
}

// -j: files stripped at once give the output, errors, status and files of
// one at a time, in the order of the files.
TEST(Cli, StripWithManyJobsReportsInTheOrderOfTheFiles)
{
    // A 15-byte tEXt: stripped to kPng.
    const Bytes text = spliced(kPng, 33, chunk("tEXt", Bytes("k\0v", 3)));
    // With --keep caBX, this file is refused, since removing its tEXt would change a file holding
    // content credentials.
    const Bytes cabx = spliced(kPng, 33, chunk("caBX", "manifest") + chunk("tEXt", Bytes("k\0v", 3)));
    Files files;
    std::vector<std::string> names;
    // A large file first, so that the files after it are done before it.
    files["big.png"] = image_of({{"IHDR", be32(1) + be32(1) + Bytes("\x08\x02\0\0\0", 5)},
                                 {"tEXt", Bytes("k\0v", 3)},
                                 {"IDAT", Bytes(8 << 20, 'x')},
                                 {"IEND", ""}});
    names.push_back("big.png");
    // By i % 4: a text file, a caBX file, a file that is not a PNG, or one with nothing to remove;
    // after f0, f5, f10 and f15 a name that does not exist follows.
    for (int i = 0; i < 16; ++i) {
        const std::string name = "f" + std::to_string(i) + ".png";
        files[name] = i % 4 == 0 ? text : i % 4 == 1 ? cabx : i % 4 == 2 ? Bytes("not a PNG") : kPng;
        names.push_back(name);
        if (i % 5 == 0)
            names.push_back("missing" + std::to_string(i) + ".png");
    }
    // Each run starts from the same files in a new folder and returns the result with every file's
    // bytes afterwards.
    auto run_in_copy = [&](const char* jobs) {
        TempFolder folder;
        for (const auto& [name, bytes] : files)
            write_file(folder / name, bytes);
        std::vector<std::string> args = {"strip", "--keep", "caBX", "-i", "-j", jobs};
        args.insert(args.end(), names.begin(), names.end());
        const RunResult result = run_cli(args, folder.path);
        std::map<std::string, Bytes> after;
        for (const auto& [name, bytes] : files)
            after[name] = read_file(folder / name);
        return std::make_pair(result, after);
    };
    // One job gives the reference; status 2 shows a refusal --force could lift outranks the status
    // 1 of the missing and unreadable files.
    const auto [one, one_files] = run_in_copy("1");
    EXPECT_EQ(one.status, 2) << "a file refused for a reason --force lifts";
    // rfind(x, 0) == 0 tests that the output starts with big.png's line: the report keeps the
    // order of the names even if other files finish first.
    EXPECT_EQ(one.out.rfind("big.png: removed 1 chunk", 0), 0u) << one.out;
    EXPECT_EQ(one_files.at("f0.png"), kPng);
    EXPECT_EQ(one_files.at("f1.png"), cabx);
    const std::vector<const char*> counts =
        target_is_windows() ? std::vector<const char*>{"4"} : std::vector<const char*>{"2", "4", "8"};
    for (const char* jobs : counts) {
        const auto [many, many_files] = run_in_copy(jobs);
        EXPECT_EQ(many.out, one.out) << "-j " << jobs;
        EXPECT_EQ(many.err, one.err) << "-j " << jobs;
        EXPECT_EQ(many.status, one.status) << "-j " << jobs;
        // Compared with EXPECT_TRUE since gtest would print the whole 8 MiB map on a mismatch of
        // EXPECT_EQ.
        EXPECT_TRUE(many_files == one_files) << "-j " << jobs;
    }
}

// A file named twice, or reached by two names, is one file: an editor
// handles it once, at its first mention, whatever -j; a reader reports every
// name given.
TEST(Cli, EditorsTakeEachFileOnceReadersEveryName)
{
    const Bytes text = spliced(kPng, 33, chunk("tEXt", Bytes("k\0v", 3)));
    const Bytes set = spliced(kPng, 33, chunk("tEXt", Bytes("k\0w", 3)));
    // A second name for in.png through the folder d; native() writes it as the platform's path.
    const std::string in_folder = native("d/../in.png");
    // An editor strips a file once at its first name and prints one line, while a missing name
    // fails at each mention, and check and list report every name given. text -o accepts FILE
    // twice because both names mean one file.
    run_cases({
        {"strip -j 2, the same name twice", {{"in.png", text}}, {"strip", "-i", "-j", "2", "in.png", "in.png"},
         "in.png: removed 1 chunk (1 tEXt), 15 bytes\n", "", 0, {{"in.png", kPng}}},
        {"strip -j 2, another name for it", {{"in.png", text}, {"d/", ""}, {"b.png", text}},
         {"strip", "-i", "-j", "2", "in.png", "b.png", in_folder},
         "in.png: removed 1 chunk (1 tEXt), 15 bytes\nb.png: removed 1 chunk (1 tEXt), 15 bytes\n", "", 0,
         {{"in.png", kPng}, {"b.png", kPng}}},
        {"strip -n", {{"in.png", text}}, {"strip", "-n", "in.png", "in.png"},
         "in.png: would remove 1 chunk (1 tEXt), 15 bytes\n"},
        {"text -i", {{"in.png", text}}, {"text", "-i", "in.png", "in.png", "--delete", "k"}, "in.png: deleted k\n", "", 0,
         {{"in.png", kPng}}},
        {"text -o with two names of one FILE", {{"in.png", text}}, {"text", "in.png", "in.png", "--set", "k=w", "-o", "out.png"},
         "in.png: set k\n", "", 0, {{"out.png", set}}},
        {"a missing file is reported each time", {{"in.png", text}}, {"strip", "-i", "-j", "2", "no.png", "in.png", "no.png"},
         "in.png: removed 1 chunk (1 tEXt), 15 bytes\n",
         failure("no.png", "no such file") + failure("no.png", "no such file"), 1,
         {{"in.png", kPng}}},
        {"check reports every name", {{"in.png", kPng}}, {"check", "in.png", "in.png"},
         "in.png: OK\nin.png: OK\n2 files: 2 valid, 0 invalid, 0 unreadable\n"},
        {"list too", {{"in.png", kPng}}, {"list", "in.png", "in.png"},
         "in.png:\n" + kHeading + rows(kCommon) + "\nin.png:\n" + kHeading + rows(kCommon)},
    });
    if (target_is_windows())
        return;
    // -r meeting a file again through a link.
    TempFolder folder;
    // d/b.png is a symbolic link to a.png in the same folder, so -r finds one file under two
    // names, and d/a.png is named a third time.
    mkdir((folder / "d").c_str(), 0755);
    write_file(folder / "d/a.png", text);
    ASSERT_EQ(symlink("a.png", (folder / "d/b.png").c_str()), 0);
    const RunResult linked = run_cli({"strip", "-i", "-r", "-j", "2", "d", "d/a.png"}, folder.path);
    EXPECT_EQ(linked.status, 0) << linked.err;
    // One line, under the first name that reaches the file.
    EXPECT_EQ(linked.out, "d/a.png: removed 1 chunk (1 tEXt), 15 bytes\n");
    EXPECT_EQ(read_file(folder / "d/a.png"), kPng);
}

TEST(Cli, StripKeepsTheImageAsReadersSeeIt)
{
    if (target_is_windows())
        GTEST_SKIP() << "the readers run on the host";
    const StripFixture f = strip_fixture();
    TempFolder folder;
    // pngcheck has no word for some newer chunks: the check runs on a file of
    // the chunks it knows, and the animation is checked with Pillow.
    std::vector<Listed> known;
    // pngcheck would reject these four types, so the file both readers see leaves them out.
    for (const Listed& c : f.all)
        if (c.type != "CRIt" && c.type != "cLLI" && c.type != "mDCV" && c.type != "caBX")
            known.push_back(c);
    write_file(folder / "in.png", image_of(known));
    // A mode other than the default, so the test can tell -i keeps the file's mode.
    chmod((folder / "in.png").c_str(), 0640);
    ASSERT_EQ(run_cli({"strip", "-i", "in.png"}, folder.path).status, 0);
    struct stat st;
    ASSERT_EQ(stat((folder / "in.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "-i keeps the mode";
    EXPECT_EQ(command_output_in(folder.path, {"pngcheck", "-q", "in.png"}), "");
    const char* script =
        "from PIL import Image\n"
        "a = Image.open('in.png')\n"
        "print(a.size, getattr(a, 'n_frames', 1), a.info.get('gamma'), a.convert('RGBA').getpixel((0, 0)))\n";
    // Pillow must still read size 1×1, one frame (acTL gives 1), the gamma of the kept gAMA, and
    // the pixel of palette index 1 as white and opaque.
    EXPECT_EQ(command_output_in(folder.path, {"/usr/bin/python3", "-c", script}), "(1, 1) 1 0.45455 (255, 255, 255, 255)\n");
}

// An APNG of two frames, with text around them: strip leaves it playing.
TEST(Cli, StripKeepsAnAnimationPlaying)
{
    if (target_is_windows())
        GTEST_SKIP() << "Pillow reads the result on the host";
    // Compresses into a 64-byte buffer, which the four-byte scanlines below fit; compress2 sets
    // size to the bytes written.
    auto deflated = [](const Bytes& raw) {
        uLongf size = 64;
        Bytes stream(size, '\0');
        compress2(reinterpret_cast<Bytef*>(&stream[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9);
        stream.resize(size);
        return stream;
    };
    // fcTL data for a 1×1 frame at the origin with the given sequence number; fdAT takes 2 as its
    // own, so the sequence runs 0, 1, 2 through the file.
    auto frame = [](std::uint32_t sequence) {
        return be32(sequence) + be32(1) + be32(1) + be32(0) + be32(0) + Bytes("\0\1\0\x0a\0\0", 6);
    };
    const Bytes apng = image_of({{"IHDR", be32(1) + be32(1) + Bytes("\x08\x02\0\0\0", 5)},
                                 {"acTL", be32(2) + be32(0)},
                                 {"tEXt", Bytes("Title\0two frames", 16)},
                                 {"fcTL", frame(0)},
                                 {"IDAT", deflated(Bytes("\0\xff\0\0", 4))},
                                 {"fcTL", frame(1)},
                                 {"fdAT", be32(2) + deflated(Bytes("\0\0\xff\0", 4))},
                                 {"tIME", Bytes("\x07\xea\x0c\x0d\x16\x00\x00", 7)},
                                 {"IEND", ""}});
    TempFolder folder;
    write_file(folder / "anim.png", apng);
    const RunResult stripped = run_cli({"strip", "-i", "anim.png"}, folder.path);
    ASSERT_EQ(stripped.status, 0) << stripped.err;
    // tEXt of 16 bytes (28 in all) and tIME of 7 (19 in all): 47 bytes.
    EXPECT_EQ(stripped.out, "anim.png: removed 2 chunks (1 tEXt, 1 tIME), 47 bytes\n");
    const char* script =
        "from PIL import Image\n"
        "a = Image.open('anim.png')\n"
        "first = a.convert('RGB').getpixel((0, 0))\n"
        "a.seek(1)\n"
        "print(a.n_frames, first, a.convert('RGB').getpixel((0, 0)), sorted(a.info))\n";
    // Two frames with different pixels show both IDAT and fdAT survived and in order, and the
    // animation keys in Pillow's info show acTL and fcTL were kept.
    EXPECT_EQ(command_output_in(folder.path, {"/usr/bin/python3", "-c", script}),
              "2 (255, 0, 0) (0, 255, 0) ['bbox', 'blend', 'disposal', 'duration', 'loop']\n");
}

TEST(Cli, UsageErrors)
{
    // The start of the usage error for any CHUNK that is neither decimal digits nor four bytes.
    const std::string bad_chunk = "CHUNK is a number (decimal digits) or a four-byte type: ";
    // A suggestion is offered for one missing, swapped or extra letter, and only among the names
    // that fit; an option before the subcommand is unknown, and messages after the subcommand name
    // it so usage_error can point to that subcommand's help.
    std::vector<Case> cases = {
        {"nothing", {}, {}, "", usage_error("no command given"), 2},
        {"an unknown subcommand", {}, {"frob"}, "", usage_error("unknown command: frob"), 2},
        {"a subcommand missing a letter", {}, {"lst", "in.png"}, "",
         usage_error("unknown command: lst (did you mean list?)"), 2},
        {"a subcommand with two letters swapped", {}, {"remvoe"}, "",
         usage_error("unknown command: remvoe (did you mean remove?)"), 2},
        {"a subcommand with a letter too many", {}, {"chceck"}, "",
         usage_error("unknown command: chceck (did you mean check?)"), 2},
        {"a long option one letter off", {{"in.png", kPng}}, {"list", "--jsn", "in.png"}, "",
         usage_error("unknown option: --jsn (did you mean --json?)", "list"), 2},
        {"a long option with a value, one letter off", {{"in.png", kPng}}, {"strip", "in.png", "--kep=tIME"}, "",
         usage_error("unknown option: --kep (did you mean --keep?)", "strip"), 2},
        {"a flag given a value", {{"in.png", kPng}}, {"list", "--json=yes", "in.png"}, "",
         usage_error("option takes no value: --json", "list"), 2},
        {"an option near none of this subcommand's", {{"in.png", kPng}}, {"extract", "in.png", "1", "--jsn"}, "",
         usage_error("unknown option: --jsn", "extract"), 2},
        {"an option before the subcommand", {}, {"--json", "list"}, "",
         usage_error("unknown option: --json"), 2},
        {"an unknown long option", {{"in.png", kPng}}, {"list", "--frob", "in.png"}, "",
         usage_error("unknown option: --frob", "list"), 2},
        {"an unknown short option", {{"in.png", kPng}}, {"extract", "in.png", "-x", "1"}, "",
         usage_error("unknown option: -x", "extract"), 2},
        {"an option of another subcommand", {{"in.png", kPng}}, {"extract", "--json", "in.png", "1"}, "",
         usage_error("unknown option: --json", "extract"), 2},
        {"-o without its value", {{"in.png", kPng}}, {"extract", "in.png", "1", "-o"}, "",
         usage_error("option needs a value: -o", "extract"), 2},
        {"list without a file", {}, {"list"}, "", usage_error("missing arguments", "list"), 2},
        {"extract without a chunk", {{"in.png", kPng}}, {"extract", "in.png"}, "",
         usage_error("missing arguments", "extract"), 2},
        {"an extra argument", {{"in.png", kPng}}, {"extract", "in.png", "1", "2"}, "",
         usage_error("extra argument: 2", "extract"), 2},
        {"standard input twice in list", {}, {"list", "-", "-"}, "",
         usage_error("standard input (-) can be read only once", "list"), 2},
    };
    // Each option that takes a value, given last without it, is named as typed.
    const std::pair<const char*, std::vector<const char*>> kValueOptions[] = {
        {"extract", {"-o", "--output"}},
        {"insert", {"-o", "--output", "--at"}},
        {"remove", {"-o", "--output"}},
        {"check", {"-j", "--jobs", "--max-size"}},
        {"text", {"-o", "--output", "--max-size", "--get", "--set", "--set-file", "--delete", "--lang"}},
        {"strip", {"-o", "--output", "-j", "--jobs", "--keep", "--only"}},
    };
    // Adds one case per option that takes a value, given last with nothing after it; the error
    // must name the option as typed, short or long.
    for (const auto& [subcommand, names] : kValueOptions)
        for (const char* name : names)
            cases.push_back({std::string(subcommand) + " " + name + " without its value", {{"in.png", kPng}},
                             {subcommand, "in.png", name}, "",
                             usage_error(std::string("option needs a value: ") + name, subcommand), 2});
    // "--ge" is taken as a prefix of --get, so the error is about the missing value, and it names
    // "--ge" as typed.
    cases.push_back({"an abbreviated long option is named as typed", {{"in.png", kPng}},
                     {"text", "in.png", "--ge"}, "", usage_error("option needs a value: --ge", "text"), 2});
    // -n and -q take no value, so the cluster reaches -j, which needs one and has none.
    cases.push_back({"a short option in a cluster", {{"in.png", kPng}}, {"strip", "in.png", "-nqj"}, "",
                     usage_error("option needs a value: -j", "strip"), 2});
    // After "--" the argument is always CHUNK, so "-1" is not read as an option. Signs, three or
    // five bytes, an empty string and 2^64, one past the largest 64-bit number, are each refused.
    for (const char* chunk_arg : {"-1", "+1", "abc", "abcde", "", "18446744073709551616"})
        cases.push_back({std::string("CHUNK ") + chunk_arg, {{"in.png", kPng}},
                         {"extract", "in.png", "--", chunk_arg}, "", usage_error(bad_chunk + chunk_arg, "extract"), 2});
    run_cases(cases);
}

// The usage block of README.md is the help's usage lines, which come from
// the table of subcommands: a subcommand or an option that changes there
// and not in README fails here. The completion's word lists come from the
// same table (completion_test.sh).
TEST(Cli, ReadmeShowsTheUsageTheHelpGives)
{
    if (target_is_windows())
        GTEST_SKIP() << "the same table on every platform";
    // An empty folder as the working directory; --help needs no files.
    TempFolder folder;
    const RunResult help = run_cli({"--help"}, folder.path);
    ASSERT_EQ(help.status, 0);
    std::string usage;
    std::istringstream lines(help.out);
    std::string line;
    // Drops the first line, "Usage:".
    std::getline(lines, line);  // "Usage:"
    // The usage lines run to the first empty line; each loses its two-space indent, as README
    // shows them without it.
    while (std::getline(lines, line) && !line.empty())
        usage += line.substr(2) + "\n";
    const std::string readme = read_file(PNGCHUNK_SOURCE_DIR "/README.md");
    // The README block opens with a fence tagged text whose first line is the list usage.
    const std::size_t start = readme.find("```text\npngchunk-cli list ");
    ASSERT_NE(start, std::string::npos) << "README's usage block";
    // The search starts inside the opening fence's "text" tag, so it finds the closing fence.
    const std::size_t end = readme.find("```", start + 7);
    // Eight characters of "```text\n" are skipped; the rest up to the closing fence must equal the
    // help's lines exactly.
    EXPECT_EQ(readme.substr(start + 8, end - start - 8), usage);
}

TEST(Cli, HelpAndVersion)
{
    TempFolder folder;
    // The start of the general help, through the list line and the start of the check line.
    const std::string whole = "Usage:\n  pngchunk-cli list [-v] [--json] FILE...\n  pngchunk-cli check ";
    for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}}) {
        const RunResult result = run_cli(args, folder.path);
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.err, "");
        // rfind(x, 0) == 0 tests that the output starts with x; console_text turns the expected
        // text into the target's console encoding and line ends.
        EXPECT_EQ(result.out.rfind(console_text(whole), 0), 0u) << result.out;
    }
    // A subcommand's own help: its usage, and its options only.
    struct Own {
        std::vector<std::string> args;
        std::string usage;
        std::vector<std::string> options;
        std::vector<std::string> not_options;
    };
    // Each subcommand's help starts with its own usage line and lists only its own options: list's
    // help has no --output, extract's no --force. --help or -h wins over any other arguments,
    // before or after.
    for (const Own& own : std::vector<Own>{
             {{"list", "--help"}, "list [-v] [--json] FILE...", {"--json", "--verbose", "--help"}, {"--output", "--force"}},
             {{"insert", "-h", "x", "y"}, "insert FILE TYPE [DATA] (-o OUT | -i) [--at auto|end|idat|N] [-p] [--force]",
              {"--output=OUT", "--in-place", "--force"}, {"--json"}},
             {{"extract", "in.png", "--help"}, "extract FILE CHUNK [-o OUT]", {"--output=OUT"},
              {"--force", "--in-place"}}}) {
        const RunResult result = run_cli(own.args, folder.path);
        EXPECT_EQ(result.status, 0) << own.args[0];
        EXPECT_EQ(result.out.rfind(console_text("Usage:\n  pngchunk-cli " + own.usage + "\n"), 0), 0u)
            << result.out;
        for (const std::string& option : own.options)
            EXPECT_NE(result.out.find(option), std::string::npos) << own.args[0] << " " << option;
        for (const std::string& option : own.not_options)
            EXPECT_EQ(result.out.find(option), std::string::npos) << own.args[0] << " " << option;
    }
    for (const auto& args : {std::vector<std::string>{"--version"}, {"-V"}}) {
        const RunResult result = run_cli(args, folder.path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, console_text("pngchunk-cli " PNGCHUNK_VERSION "\n"));
    }
}

// Names whose characters end, in code page 932, in the byte of '\\' (表 is
// 95 5C, ソ 83 5C, 予 97 5C, 能 94 5C): as FILE, DATA and OUT, and as the
// path of pngchunk. In a Japanese locale Wine gives the programs code page 932.
TEST(Cli, NamesWhoseCharactersEndInTheByteOfABackslash)
{
    TempFolder folder;
    write_file(folder / "表.png", kPng);
    write_file(folder / "予定.txt", "hello");
    RunOptions options;
    options.folder = folder.path;
    options.program = cli_program();
    // A Japanese locale, so that under Wine the programs run in code page 932, where each of these
    // names holds the byte of a backslash.
    options.environment = {"LANGUAGE", "LC_ALL=ja_JP.UTF-8"};
    const RunResult inserted =
        run_program({"insert", "表.png", "ruSt", "予定.txt", "-o", "ソフト.png"}, "", options);
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    // The program must have read 予定.txt and written ソフト.png under the names as given.
    EXPECT_EQ(read_file(folder / "ソフト.png"), spliced(kPng, kPng.size() - 12, chunk("ruSt", "hello")));
    const RunResult extracted = run_program({"extract", "ソフト.png", "ruSt", "-o", "能.bin"}, "", options);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(read_file(folder / "能.bin"), "hello");

    // An empty program selects pngchunk rather than pngchunk-cli, as the comment says.
    options.program = "";  // pngchunk
    // pngchunk with only a file and no standard input still prints the file's name, a blank line
    // and its first row before running out of answers.
    const RunResult listed = run_program({"表.png"}, "", options);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.substr(0, console_text("表.png\n\n0 : IHDR").size()),
              console_text("表.png\n\n0 : IHDR"));
}

// Where the kernel will not copy (a pipe), the bytes go through the buffer.
TEST(Cli, OutputIntoAPipe)
{
    if (target_is_windows())
        GTEST_SKIP() << "the pipe is made by a POSIX shell";
    TempFolder folder;
    // A 3 MiB teXt before IEND, large enough that the output takes many writes into the pipe.
    const Bytes with_text = spliced(kPng, kPng.size() - 12, chunk("teXt", std::string(3 << 20, 't')));
    write_file(folder / "in.png", with_text);
    // The program's path in single quotes, so the shell takes it as one word.
    const std::string cli = "'" + cli_program() + "'";
    command_output_in(folder.path, {"sh", "-c", cli + " extract in.png teXt | cat > a.bin; " + cli +
                                                    " remove in.png teXt -o - | cat > b.png"});
    // Both outputs pass through cat into a file, so what arrives is exactly what the program wrote
    // into the pipe.
    EXPECT_EQ(read_file(folder / "a.bin"), std::string(3 << 20, 't'));
    EXPECT_EQ(read_file(folder / "b.png"), kPng);
}

// Control characters of names and arguments, in every line on standard
// error and in the one-line reports on standard output, are '?', through a
// pipe too: no name can clear the screen or start a line that looks like the
// program's own.
TEST(Cli, NamesAndArgumentsCannotForgeLines)
{
    const Bytes text = spliced(kPng, 33, chunk("tEXt", Bytes("k\0v", 3)));
    // A file name holding a newline followed by text in the program's own report format.
    const std::string forged = "evil\npngchunk-cli: fake.png: removed 0 chunks";
    run_cases({
        {"a chunk type", {{"in.png", kPng}}, {"remove", "in.png", "\x1b[2J", "-o", "out.png"}, "",
         failure("in.png", "no such chunk: ?[2J"), 1},
        {"a TYPE", {{"in.png", kPng}}, {"insert", "in.png", "a\x1b[b", "in.png", "-o", "out.png"}, "",
         usage_error("TYPE must be four ASCII letters (--force writes it as it is): a?[b", "insert"), 2},
        {"--keep", {{"in.png", kPng}}, {"strip", "--keep", "\x1b]0;x\x07", "-i", "in.png"}, "",
         usage_error("TYPES are four-byte types separated by commas: ?]0;x?", "strip"), 2},
        {"a keyword", {{"in.png", kPng}}, {"text", "in.png", "--get", "k\nl"}, "",
         usage_error("the keyword holds a character that is not printable Latin-1: k?l", "text"), 2},
        {"DATA", {{"in.png", kPng}}, {"insert", "in.png", "ruSt", "d\nx", "-o", "out.png"}, "",
         failure("d?x", "no such file"), 1},
        {"check's verdict", {}, {"check", "a\nb.png"}, "a?b.png: error: no such file\n", "", 1},
        {"strip's report", {{forged, text}}, {"strip", "-i", forged},
         "evil?pngchunk-cli: fake.png: removed 0 chunks: removed 1 chunk (1 tEXt), 15 bytes\n", "", 0,
         {{forged, kPng}}, "",
         false, false, true},
        {"a failure", {}, {"list", forged}, "", failure("evil?pngchunk-cli: fake.png: removed 0 chunks", "no such file"),
         1},
        {"JSON keeps the name", {}, {"list", "--json", "a\x1b.png"},
         "{\"file\":\"a\\u001b.png\",\"error\":\"no such file\"}\n", failure("a?.png", "no such file"), 1,
         {}, "", false, true},
    });
}

// --- The user's language ---------------------------------------------------

// True when the C library knows `locale` (as "ja_JP.utf8" in `locale -a`).
bool locale_installed(const std::string& locale)
{
    // `locale -a` lists one locale per line, as the C library names them.
    TempFolder folder;
    const std::string listed = command_output_in(folder.path, {"locale", "-a"});
    std::string wanted = locale;
    // Turns "ja_JP.UTF-8" into "ja_JP.utf8", the spelling `locale -a` prints; `locale` must
    // contain ".UTF-8", or std::string::replace throws out_of_range.
    wanted.replace(wanted.find(".UTF-8"), 6, ".utf8");
    // Matching with the newline keeps a longer name that starts the same from counting.
    return listed.find(wanted + "\n") != std::string::npos;
}

// The same runs in Japanese: chosen by LANGUAGE beside an English locale, and
// by a Japanese locale (the only way on Windows, where the user's interface
// language decides: Wine takes it from the locale). Words that scripts read
// (JSON, types, numbers, OK/NG) stay as they are.
TEST(Cli, MessagesInJapanese)
{
    // One way of choosing Japanese; `locale` is checked on the host before its runs.
    struct Setting {
        const char* name;
        std::vector<std::string> environment;
        std::string locale;  // that must be installed
    };
    // On Windows only a Japanese locale counts; LANGUAGE beside an English locale is tried on the
    // host alone.
    std::vector<Setting> settings = {{"a Japanese locale", {"LANGUAGE", "LC_ALL=ja_JP.UTF-8"}, "ja_JP.UTF-8"}};
    if (!target_is_windows())
        settings.push_back({"LANGUAGE=ja, English locale", {"LANGUAGE=ja", "LC_ALL=en_US.UTF-8"}, "en_US.UTF-8"});
    // The line every usage error of extract adds after its message.
    const std::string see_help = "pngchunk-cli: 詳しくは pngchunk-cli extract --help を参照してください\n";
    struct Message {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    // Column headings, messages and reports are Japanese, while the rows, types, numbers, OK and
    // the JSON stay as in English: the JSON error for a missing file is still "no such file" while
    // standard error says it in Japanese.
    const std::vector<Message> messages = {
        {{"list", "in.png"}, "  番号         位置 種類       長さ CRC      照合\n" + rows(kCommon), "", 0},
        {{"list", "--json", "missing.png"}, "{\"file\":\"missing.png\",\"error\":\"no such file\"}\n",
         "pngchunk-cli: missing.png: ファイルが見つかりません\n", 1},
        {{"list", "t.png"}, "  番号         位置 種類       長さ CRC      照合\n" + rows(kCommon) +
                                "位置 " + std::to_string(kPng.size()) + " で終了: 3 バイトはどのチャンクにも含まれません\n",
         "", 0},
        {{"extract", "in.png", "teXt", "-o", "out.bin"}, "", "pngchunk-cli: in.png: そのチャンクはありません: teXt\n", 1},
        {{"extract", "in.png", "-1"}, "",
         "pngchunk-cli: CHUNK は番号 (10進数) か4バイトの種類で指定してください: -1\n" + see_help, 2},
        {{"extract", "in.png"}, "", "pngchunk-cli: 引数が足りません\n" + see_help, 2},
        {{"insert", "in.png", "ruSt", "big", "-o", "out.png"}, "",
         "pngchunk-cli: big: データが大きすぎます (2147483647 バイトまで)\n", 1},
        {{"frob"}, "", "pngchunk-cli: 不明なサブコマンドです: frob\npngchunk-cli: 詳しくは pngchunk-cli --help を参照してください\n", 2},
        {{"lst", "in.png"}, "",
         "pngchunk-cli: 不明なサブコマンドです: lst (list のことですか?)\n"
         "pngchunk-cli: 詳しくは pngchunk-cli --help を参照してください\n", 2},
        {{"text", "in.png", "--get"}, "",
         "pngchunk-cli: オプションに値がありません: --get\n"
         "pngchunk-cli: 詳しくは pngchunk-cli text --help を参照してください\n", 2},
        {{"extract", "in.png", "\x1b[2J"}, "", "pngchunk-cli: in.png: そのチャンクはありません: ?[2J\n", 1},
        {{"strip", "-n", "x.png"}, "x.png: 1 個のチャンク (1 tEXt)、15 バイトが削除される予定です\n", "", 0},
        {{"strip", "-n", "t.png"}, "t.png: IEND の後の 3 バイトが削除される予定です\n", "", 0},
        {{"text", "x.png", "--delete", "k", "-o", "y.png"}, "x.png: k を削除しました\n", "", 0},
        {{"remove", "--all", "in.png", "tIME", "-o", "y.png"}, "", "pngchunk-cli: in.png: 取り除く tIME チャンクがありません\n", 0},
        {{"insert", "in.png", "IDAT", "in.png", "-o", "y.png"}, "",
         "pngchunk-cli: IDAT は画像データを収めるチャンクで、新しく加えると画像が壊れます (--force で、そのまま書き込みます)\n"
         "pngchunk-cli: 詳しくは pngchunk-cli insert --help を参照してください\n", 2},
        {{"check", "a\nb.png"}, "a?b.png: error: ファイルが見つかりません\n", "", 1},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        // A missing locale fails the test rather than skipping it, so a machine without it cannot
        // pass unnoticed.
        if (!target_is_windows() && !locale_installed(setting.locale)) {
            ADD_FAILURE() << setting.locale << " is not installed: scripts/install-deps.sh makes it";
            continue;
        }
        TempFolder folder;
        // Each setting writes its own folder: in.png, t.png with three trailing bytes, x.png with
        // one tEXt, and a 2 GiB "big" for the size message.
        write_file(folder / "in.png", kPng);
        write_file(folder / "t.png", kTrailing);
        write_file(folder / "x.png", spliced(kPng, 33, chunk("tEXt", Bytes("k\0v", 3))));
        // The same sparse file of 2^31 bytes as in InsertRefusesDataOverTheLargestChunk.
        const int fd = open((folder / "big").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
        close(fd);
        for (const Message& m : messages) {
            SCOPED_TRACE(m.args[0] + " " + (m.args.size() > 1 ? m.args[1] : ""));
            RunOptions options;
            options.folder = folder.path;
            options.program = cli_program();
            options.environment = setting.environment;
            const RunResult result = run_program(m.args, "", options);
            // JSON is UTF-8 with LF everywhere; the rest is the console's.
            const bool json = m.args.size() > 1 && m.args[1] == "--json";
            EXPECT_EQ(result.out, json ? m.out : console_text(m.out));
            EXPECT_EQ(result.err, console_text(m.err));
            EXPECT_EQ(result.status, m.status);
        }
        RunOptions options;
        options.folder = folder.path;
        options.program = cli_program();
        options.environment = setting.environment;
        const RunResult help = run_program({"--help"}, "", options);
        // The help starts with the Japanese "Usage:" heading, then the same list line as in
        // English.
        EXPECT_EQ(help.out.rfind(console_text("使い方:\n  pngchunk-cli list [-v] [--json] FILE...\n"), 0), 0u);
        EXPECT_NE(help.out.find(console_text("終了ステータス:")), std::string::npos);
    }
}

// --- JSON, read back with Python's json module ---------------------------

std::string python_view_of_json(const std::string& folder, const std::string& json)
{
    // Writes the JSON Lines to out.json in `folder`, then prints one line per object so a
    // comparison shows Python's reading of it.
    write_file(folder + "/out.json", json);
    // Every object must have exactly the expected keys: "file", "error" for a failure, or
    // "chunks", "end", "file", "size" and, when present, "file_bytes". Each chunk must hold the
    // six listed members and may add "value". ascii() writes non-ASCII and control characters as
    // escapes, so the view stays ASCII.
    const char* script =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    if 'error' in o:\n"
        "        print(ascii(o['file']), 'error:', o['error'], sorted(o))\n"
        "        continue\n"
        "    names = ['chunks', 'end', 'file', 'size'] + (['file_bytes'] if 'file_bytes' in o else [])\n"
        "    assert sorted(o) == sorted(names), sorted(o)\n"
        "    print(ascii(o['file']), o['size'], o['end'], o.get('file_bytes', ''))\n"
        "    for c in o['chunks']:\n"
        "        assert sorted(set(c) - {'value'}) == ['crc', 'crc_ok', 'index', 'length', 'offset', 'type'], sorted(c)\n"
        "        value = ' ' + json.dumps(c['value'], sort_keys=True) if 'value' in c else ''\n"
        "        print(' ', c['index'], c['offset'], ascii(c['type']), c['length'], c['crc'], c['crc_ok'], end=value + '\\n')\n";
    return command_output_in(folder, {"python3", "-c", script, "out.json"});
}

// The lines python_view_of_json prints for chunks from offset 8, with the CRC in decimal and
// Python's True or False.
std::string view_rows(const std::vector<Listed>& chunks)
{
    std::string text;
    std::uint64_t offset = 8;
    std::uint64_t index = 0;
    for (const Listed& c : chunks) {
        // The same flipped low byte as image_of and rows for a chunk marked wrong.
        const std::uint32_t crc = zlib_crc(c.type + c.data) ^ (c.crc_ok ? 0u : 0xFFu);
        text += "  " + std::to_string(index++) + " " + std::to_string(offset) + " '" + c.type + "' " +
                std::to_string(c.data.size()) + " " + std::to_string(crc) + (c.crc_ok ? " True" : " False");
        // What list --json says a whole IHDR holds.
        if (c.type == "IHDR" && c.data == ihdr_data() && c.crc_ok)
            text += " {\"bit_depth\": 8, \"colour_type\": 2, \"height\": 1, \"interlace\": 0, \"width\": 1}";
        text += "\n";
        offset += 12 + c.data.size();
    }
    return text;
}

TEST(Cli, ListJsonParses)
{
    TempFolder folder;
    write_file(folder / "a.png", kPng);
    // Windows allows no '"' in a file name.
    const std::string bad_name = target_is_windows() ? "bad crc.png" : "bad \"crc\".png";
    write_file(folder / bad_name, kBadCrc);
    write_file(folder / "t.png", kTrailing);
    // A chunk whose type is a quote, a backslash, 0x01 and 0x80: 8 + 12 = 20 bytes, so size and
    // end are both 20.
    const Bytes odd_type = kSignature + chunk("\"\\\x01\x80", "");
    write_file(folder / "odd.png", odd_type);
    std::vector<std::string> args = {"list", "--json", "a.png", bad_name, "missing.png",
                                     "t.png", "odd.png"};
    // For each file, "size" is the file's length and "end" where the last whole chunk ends: 72 and
    // 69 for t.png, equal for the others.
    std::string want = "'a.png' " + std::to_string(kPng.size()) + " " + std::to_string(kPng.size()) + " \n" +
                       view_rows(kCommon) + "'" + bad_name + "' " + std::to_string(kBadCrc.size()) + " " +
                       std::to_string(kBadCrc.size()) + " \n" + view_rows(kBadCrcChunks) +
                       "'missing.png' error: no such file ['error', 'file']\n't.png' " +
                       std::to_string(kTrailing.size()) + " " + std::to_string(kPng.size()) + " \n" +
                       view_rows(kCommon) + "'odd.png' 20 20 \n  0 8 '\"\\\\\\x01\\x80' 0 " +
                       std::to_string(zlib_crc("\"\\\x01\x80")) + " True\n";
    if (!target_is_windows()) {
        // A name that is not UTF-8: each invalid sequence is one U+FFFD, and
        // "file_bytes" has its bytes; control bytes are escaped.
        write_file(folder / "\xff\x01 \xe6\x97\xa5.png", kSignature);
        args.push_back("\xff\x01 \xe6\x97\xa5.png");
        want += "'\\ufffd\\x01 \\u65e5.png' 8 8 /wEg5pelLnBuZw==\n";
    }
    const RunResult result = run_cli(args, folder.path);
    // Status 1 from the missing file, whose JSON line still appears in place among the others.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, console_text(failure("missing.png", "no such file")));
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << "JSON Lines end in LF everywhere";
    EXPECT_EQ(python_view_of_json(folder.path, result.out), want);
}

// --- The same walk as pngchunk --------------------------------------------

TEST(Cli, NumberingAndInsertionAgreeWithPngchunk)
{
    if (target_is_windows())
        GTEST_SKIP() << "pngchunk's typed paths are the POSIX choosers";
    // Each fixture is given to both programs, so they must agree on where chunks are and where a
    // new one goes.
    const std::map<std::string, Bytes> fixtures = {
        {"common", kPng}, {"no IEND", kNoIend}, {"trailing", kTrailing}, {"past the end", kPastEnd},
        {"signature only", kSignature}, {"after IEND", kAfterIend}, {"bad CRC", kBadCrc},
        {"zero in type", kSignature + chunk(Bytes("a\0cd", 4), "hello") + chunk("IEND", "")},
        {"short tail", kNoIend + "abcdefghijk"}};
    // pngchunk's row: index, " : ", up to four type characters padded with spaces, then the length
    // in bytes.
    const std::regex pngchunk_row("^(\\d+) : (.{0,4}) +\\d+ byte$");
    // pngchunk-cli's row: index, offset, four type characters, length, eight hex digits and the
    // check.
    const std::regex cli_row("^ *(\\d+) +\\d+ (.{4}) +\\d+ [0-9A-F]{8} (OK|NG)$");
    for (const auto& [name, image] : fixtures) {
        SCOPED_TRACE(name);
        TempFolder folder;
        write_file(folder / "in.png", image);
        write_file(folder / "five", "hello");
        RunOptions options;
        options.folder = folder.path;
        // The four lines answer pngchunk's prompts in turn, and its answers make it insert the
        // five bytes of "five" as ruSt into old.png.
        const RunResult listing = run_program({"in.png"}, "1\nfive\nruSt\nold.png\n", options);
        const RunResult cli_listing = run_cli({"list", "in.png"}, folder.path);
        const RunResult cli_insert = run_cli({"insert", "in.png", "ruSt", "five", "-o", "new.png"}, folder.path);
        ASSERT_EQ(cli_insert.status, 0);
        // Both programs must put the new chunk at the same place, including in files that stop
        // early or have bytes after IEND.
        EXPECT_EQ(read_file(folder / "new.png"), read_file(folder / "old.png"));

        std::vector<std::string> want;
        std::vector<std::string> got;
        std::smatch m;
        std::istringstream a(listing.out);
        for (std::string line; std::getline(a, line);)
            if (std::regex_match(line, m, pngchunk_row)) {
                std::string type = m[2].str();
                // Trailing spaces removed from both sides, so a type printed short by one program
                // and padded by the other still compares equal.
                type.erase(type.find_last_not_of(' ') + 1);
                want.push_back(m[1].str() + " " + type);
            }
        std::istringstream b(cli_listing.out);
        for (std::string line; std::getline(b, line);)
            if (std::regex_match(line, m, cli_row)) {
                std::string type = m[2].str();
                type.erase(type.find_last_not_of(' ') + 1);
                got.push_back(m[1].str() + " " + type);
            }
        EXPECT_EQ(got, want);
        // Only the signature-only fixture is under 33 bytes and has no rows; every other one must
        // give rows, so a pattern that matched nothing would fail here instead of comparing two
        // empty lists.
        EXPECT_EQ(want.empty(), image.size() < 33) << "the pattern matched pngchunk's listing";
    }
}

// --- Files over 4 GiB, in little memory -----------------------------------

constexpr std::uint32_t kLongest = 0x7FFFFFFF;

// CRC of a type and `length` zero bytes, without reading them: zlib combines
// the CRCs of 1 MiB pieces.
std::uint32_t crc_of_zero_chunk(const std::string& type, std::uint32_t length)
{
    // The CRC of 1 MiB of zeros, computed once and combined as often as needed.
    const std::string mebibyte(1 << 20, '\0');
    const auto piece = crc32(0, reinterpret_cast<const Bytef*>(mebibyte.data()), 1 << 20);
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    std::uint32_t left = length;
    // crc32_combine appends the CRC of a 1 MiB zero block to the running CRC without reading its
    // bytes. For 2147483647, 2047 full MiB are combined and 1048575 bytes remain.
    for (; left >= (1u << 20); left -= 1u << 20)
        crc = crc32_combine(crc, piece, 1 << 20);
    // The remainder is less than 1 MiB, so its CRC comes from the first `left` bytes of the same
    // zero buffer.
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(mebibyte.data()), left), left);
    return static_cast<std::uint32_t>(crc);
}

// pwrite at an absolute offset; bytes never written between pieces stay holes that read as zeros.
void write_at(int fd, std::uint64_t offset, const Bytes& bytes)
{
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
}

// Returns fewer bytes than `count` when the file ends first, and none when pread fails, so a read
// past the end shows where the file stops.
Bytes read_at(const std::string& path, std::uint64_t offset, std::size_t count)
{
    const int fd = open(path.c_str(), O_RDONLY);
    Bytes bytes(count, '\0');
    const ssize_t n = pread(fd, &bytes[0], count, static_cast<off_t>(offset));
    close(fd);
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

std::uint64_t size_of(const std::string& path)
{
    struct stat st;
    // 0 for a path that stat cannot reach.
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A sparse image: IHDR, two chunks of 2^31 - 1 zero bytes (holes), then a
// text chunk and IEND beyond 4 GiB. Peak memory stays under 16 MiB whatever
// the size: nothing grows with the file.
TEST(CliLargeFile, ChunksBeyond4GiBInLittleMemory)
{
    if (target_is_windows())
        GTEST_SKIP() << "made and checked on the host";
    // Sanitizers measure nothing here (their shadow memory is no measure of
    // the program's) and find nothing the small files do not reach: what
    // this case is for is the gigabytes, half a minute of copying.
    if (programs_are_sanitized())
        GTEST_SKIP() << "the release build runs this case";
    TempFolder folder;
    const std::string big = folder / "big.png";
    // Each zero chunk takes 2147483647 + 12 = 2147483659 bytes.
    const std::uint64_t zero_chunk = std::uint64_t{kLongest} + 12;
    // 33 + 2 × 2147483659 = 4294967351, beyond 2^32 = 4294967296, so teXt's offset and everything
    // after it overflow 32 bits.
    const std::uint64_t text_at = 33 + 2 * zero_chunk;
    // teXt "beyond" is 12 + 6 bytes, so IEND starts at 4294967369 and the file ends 12 bytes
    // later, at 4294967381.
    const std::uint64_t iend_at = text_at + 12 + 6;
    ASSERT_GT(text_at, std::uint64_t{1} << 32);
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::uint32_t zero_crc = crc_of_zero_chunk("zeRo", kLongest);
        write_at(fd, 0, kNoIend);
        // Each zero chunk is its length and type at `at`, its CRC in the last four bytes, and a
        // hole between, which reads as the zero data the CRC was computed for.
        for (const std::uint64_t at : {std::uint64_t{33}, 33 + zero_chunk}) {
            write_at(fd, at, be32(kLongest) + "zeRo");
            write_at(fd, at + zero_chunk - 4, be32(zero_crc));
        }
        write_at(fd, text_at, chunk("teXt", "beyond") + chunk("IEND", ""));
        close(fd);
    }
    // 16 MiB, in the KiB that max_rss_kib gives.
    const long kBoundKib = 16 * 1024;

    const RunResult listed = run_cli({"list", "--json", "big.png"}, folder.path);
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The first zero chunk at 33 with its full length, teXt past 2^32, IEND as chunk 4 (IHDR, two
    // zero chunks, teXt, IEND), and the end after it.
    for (const std::string& part :
         {std::string("\"offset\":33,\"type\":\"zeRo\",\"length\":2147483647,"),
          "\"offset\":" + std::to_string(text_at) + ",\"type\":\"teXt\",\"length\":6,",
          "{\"index\":4,\"offset\":" + std::to_string(iend_at) + ",\"type\":\"IEND\"",
          "\"end\":" + std::to_string(iend_at + 12) + "}"})
        EXPECT_NE(listed.out.find(part), std::string::npos) << part;
    EXPECT_EQ(listed.out.find("false"), std::string::npos) << "every CRC is right";
    EXPECT_LT(listed.max_rss_kib, kBoundKib);

    // extract must seek past both zero chunks to reach the six bytes.
    const RunResult extracted = run_cli({"extract", "big.png", "teXt"}, folder.path);
    EXPECT_EQ(extracted.out, "beyond");

    write_file(folder / "five", "hello");
    const RunResult inserted = run_cli({"insert", "big.png", "ruSt", "five", "-o", "out.png"}, folder.path);
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    EXPECT_LT(inserted.max_rss_kib, kBoundKib);
    const std::string out = folder / "out.png";
    // The ruSt chunk adds 12 + 5 = 17 bytes.
    EXPECT_EQ(size_of(out), size_of(big) + 17);
    // 41 bytes: signature, IHDR and the first zero chunk's length and type.
    EXPECT_EQ(read_at(out, 0, 41), read_at(big, 0, 41));
    // From four bytes before teXt: the second zero chunk's CRC and teXt (22 bytes), then ruSt and
    // IEND. The ten extra bytes asked for lie past the end; read_at returns only what exists, so
    // the comparison also proves nothing follows IEND.
    EXPECT_EQ(read_at(out, text_at - 4, 22 + 17 + 12 + 10),
              read_at(big, text_at - 4, 22) + chunk("ruSt", "hello") + chunk("IEND", ""));

    // remove writes over its own input, which it must read while replacing it.
    const RunResult removed = run_cli({"remove", "out.png", "ruSt", "-o", "out.png"}, folder.path);
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_LT(removed.max_rss_kib, kBoundKib);
    EXPECT_EQ(size_of(out), size_of(big));
    // The 100 bytes run past the end of both files, so equal reads mean equal tails and equal
    // ends.
    EXPECT_EQ(read_at(out, text_at - 8, 100), read_at(big, text_at - 8, 100));
}

}  // namespace
