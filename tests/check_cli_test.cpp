// pngchunk-cli check end to end: the real program on crafted files, its
// output compared byte for byte, its JSON read back by Python, its verdicts
// next to pngcheck's and Pillow's, its memory on decompression bombs.
// Part of the cli_test executable, so that it also runs against the Windows
// build under Wine (PNGCHUNK_CLI_PROGRAM, PNGCHUNK_RUNNER).
#include "png_builder.h"
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// An unset variable and an empty one both fall back to the compiled-in default, so exporting
// PNGCHUNK_CLI_PROGRAM as an empty string still runs the default program.
std::string check_program()
{
    const char* program = std::getenv("PNGCHUNK_CLI_PROGRAM");
    return program != nullptr && *program != '\0' ? program : PNGCHUNK_CLI_DEFAULT_PROGRAM;
}

// Every run goes through the check subcommand, with a 300 second timeout. The default environment
// is the list ManyFilesEndWithTheirCount calls english, so the expected texts are the English ones
// unless a test passes its own list.
RunResult run_check(const std::vector<std::string>& args, const std::string& folder, const std::string& input = "",
                    bool pipe = false, const std::vector<std::string>& environment = {"LANGUAGE", "LC_ALL=C.UTF-8"})
{
    RunOptions options;
    options.folder = folder;
    options.program = check_program();
    options.input_from_pipe = pipe;
    options.timeout_seconds = 300;
    options.environment = environment;
    // "check" goes in front so that callers pass only the subcommand's own options and operands.
    std::vector<std::string> all = {"check"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(all, input, options);
}

// Builds the two-line standard error text of an argument error, which comes with status 2. For
// example, usage_error("missing arguments") gives "pngchunk-cli: missing arguments" followed by
// the line that points to check --help.
std::string usage_error(const std::string& text)
{
    return "pngchunk-cli: " + text + "\npngchunk-cli: Try 'pngchunk-cli check --help' for more information.\n";
}

// Formats a CRC as 0x followed by eight uppercase, zero-padded hex digits, so 0x1A becomes
// "0x0000001A". The 16-byte buffer holds those 10 characters and the terminating NUL.
std::string crc_text(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// --- Fixtures ----------------------------------------------------------------

const ImageFormat kRgb = {};
const Bytes kValid = simple_png(kRgb);
// IHDR (33 bytes with the signature), then the chunk under test at offset 33.
const Bytes kWithPrivate = simple_png(kRgb, {chunk("ruSt", "x")});
// Used as the bytes of the IDAT that simple_png writes for kRgb. The position of the CRC in
// with_bad_idat_crc and the value of kIdatCrc both depend on this.
const Bytes kIdatData = zlib_stream(blank_scanlines(kRgb));

Bytes with_bad_idat_crc()
{
    Bytes file = kValid;
    // The offset is 33 (the 8-byte signature plus a 25-byte IHDR: 4 length + 4 type + 13 data + 4
    // CRC), then 8 for IDAT's length and type, then the data. The CRC is stored big-endian, so
    // flipping bit 0 of its fourth byte makes the stored value kIdatCrc ^ 1, which is what
    // kCrcError quotes.
    const std::size_t crc_at = 33 + 8 + kIdatData.size();
    file[crc_at + 3] = static_cast<char>(file[crc_at + 3] ^ 1);
    return file;
}

const Bytes kBadCrc = with_bad_idat_crc();
// Covers the chunk type and the data, the same span the program recomputes, so it is the
// "computed" value in the expected messages.
const std::uint32_t kIdatCrc = zlib_crc("IDAT" + kIdatData);

// Fields are filled by aggregate order: name, files, args, expected stdout, status, expected
// stderr, standard input, pipe. A case that sets input must also spell out status and err, as the
// standard input cases do. pipe chooses whether that input arrives through a pipe or another kind
// of stream.
struct CheckCase {
    std::string name;
    std::map<std::string, Bytes> files;  // a name ending in '/' is a folder
    std::vector<std::string> args;
    std::string out;
    int status = 0;
    std::string err = {};
    std::string input = {};
    bool pipe = false;
};

// Each case gets a fresh TempFolder, so files written for one case never reach the next. Both
// expected texts go through console_text before they are compared with what the program wrote.
void run_check_cases(const std::vector<CheckCase>& cases)
{
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (const auto& [name, bytes] : c.files) {
            // For a name ending in '/', the bytes are ignored and only the folder is made.
            if (name.back() == '/')
                mkdir((folder / name).c_str(), 0755);
            else
                write_file(folder / name, bytes);
        }
        const RunResult result = run_check(c.args, folder.path, c.input, c.pipe);
        // ASSERT returns from run_check_cases, so a timed-out run stops the remaining cases
        // instead of comparing partial output.
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.out, console_text(c.out));
        EXPECT_EQ(result.err, console_text(c.err));
        EXPECT_EQ(result.status, c.status);
    }
}

// Offset 33 is the first byte after IHDR, because simple_png places ruSt right after it.
const std::string kPrivateWarning = "in.png: warning: chunk 1 ruSt at offset 33: private chunk, not part of PNG\n";
// IDAT is chunk 1 at offset 33 because kValid has nothing between IHDR and IDAT.
const std::string kCrcError = "in.png: error: chunk 1 IDAT at offset 33: CRC mismatch: stored " +
                              crc_text(kIdatCrc ^ 1) + ", computed " + crc_text(kIdatCrc) + "\n";

TEST(CliCheck, TextOutputAndExitStatus)
{
    // The statuses shown are 0 for all valid, 1 when any file is invalid or unreadable, and 2 for
    // argument errors, which leave stdout empty. The count line appears only with several
    // operands. In "standard input from a file", substr(8) drops "in.png: " so the same message
    // follows "standard input: ". In the dimensions case, (2^31 − 1)^2 pixels at 8 bytes each is
    // about 2^65 bytes, past 2^64.
    run_check_cases({
        {"a valid file", {{"in.png", kValid}}, {"in.png"}, "in.png: OK\n"},
        {"a warning follows OK", {{"in.png", kWithPrivate}}, {"in.png"}, "in.png: OK\n" + kPrivateWarning},
        {"--strict: a warning makes it invalid", {{"in.png", kWithPrivate}}, {"--strict", "in.png"}, kPrivateWarning, 1},
        {"-q: nothing for a valid file", {{"in.png", kWithPrivate}}, {"-q", "in.png"}, ""},
        {"-q --strict: the warning", {{"in.png", kWithPrivate}}, {"-q", "--strict", "in.png"}, kPrivateWarning, 1},
        {"an error", {{"in.png", kBadCrc}}, {"in.png"}, kCrcError, 1},
        {"-q: an invalid file's lines", {{"in.png", kBadCrc}, {"ok.png", kValid}}, {"-q", "ok.png", "in.png"},
         kCrcError, 1},
        {"several files in the order given, one missing",
         {{"in.png", kBadCrc}, {"ok.png", kValid}}, {"ok.png", "missing.png", "in.png"},
         "ok.png: OK\nmissing.png: error: no such file\n" + kCrcError +
             "3 files: 1 valid, 1 invalid, 1 unreadable\n",
         1},
        {"bytes after IEND", {{"in.png", kValid + "abc"}}, {"in.png"},
         "in.png: OK\nin.png: warning: at offset " + std::to_string(kValid.size()) + ": 3 bytes after IEND\n"},
        {"not a PNG file", {{"in.png", "hello"}}, {"in.png"},
         "in.png: error: not a PNG file: the signature is wrong\n", 1},
        {"a folder without -r", {{"sub/", ""}}, {"sub"},
         "sub: error: is a folder (-r checks the PNG files under it)\n", 1},
        {"standard input from a pipe", {}, {"-"}, "standard input: OK\n", 0, "", kValid, true},
        {"standard input from a file", {}, {"-"}, "standard input: " + kCrcError.substr(8), 1, "", kBadCrc},
        {"standard input twice", {}, {"-", "-"}, "", 2, usage_error("standard input (-) can be read only once")},
        {"no FILE", {}, {}, "", 2, usage_error("missing arguments")},
        {"-j 0", {{"in.png", kValid}}, {"-j", "0", "in.png"}, "", 2,
         usage_error("-j takes a number of files from 1 to 256: 0")},
        {"--max-size of letters", {{"in.png", kValid}}, {"--max-size", "many", "in.png"}, "", 2,
         usage_error("--max-size takes a size in bytes, such as 1048576, 64M or 1GiB: many")},
        {"--max-size caps compressed text",
         {{"in.png", simple_png(kRgb, {chunk("zTXt", Bytes("Title\0\0", 7) + zlib_stream(Bytes(5000, 'a')))})}},
         {"--max-size", "4999", "in.png"},
         "in.png: error: chunk 1 zTXt at offset 33: the compressed data inflates to more than 4999 bytes "
         "(--max-size)\n",
         1},
        // 2^31 - 1 pixels each way in 16-bit RGBA: more bytes than 64 bits count.
        {"image data of dimensions past 2^64 bytes",
         {{"in.png", png_of({chunk("IHDR", ihdr_of({0x7FFFFFFFu, 0x7FFFFFFFu, 16, 6, 0})),
                             chunk("IDAT", zlib_stream(Bytes(1, '\0'))), chunk("IEND", "")})}},
         {"in.png"},
         "in.png: error: chunk 1 IDAT at offset 33: the image data decodes to 1 bytes, the image's dimensions "
         "give more than 2^64\n",
         1},
    });
}

TEST(CliCheck, MaxSizeTakesSizesAsPeopleWriteThem)
{
    // A zTXt whose text inflates to 5000 bytes: caps below that fail the file.
    const Bytes file = simple_png(kRgb, {chunk("zTXt", Bytes("Title\0\0", 7) + zlib_stream(Bytes(5000, 'a')))});
    // The shared start of each failing line; the cap in bytes and " bytes (--max-size)" complete
    // it.
    const std::string over = "in.png: error: chunk 1 zTXt at offset 33: the compressed data inflates to more than ";
    struct SizeCase {
        std::string size;
        std::string cap;  // the cap in bytes when it fails the file; "" when it passes
    };
    // The zTXt inflates to 5000 bytes. "5KB" passes, so KB counts 1000 and gives exactly 5000.
    // "4K" fails at 4096 and "5K" (5120) passes, so K counts 1024, as does KiB, and case is
    // ignored. "0" fails every compressed chunk. The largest 64-bit value, 18446744073709551615,
    // is accepted.
    const SizeCase kSizes[] = {
        {"5000", ""},  {"4999", "4999"}, {"5KB", ""},  {"5kb", ""},           {"4K", "4096"},
        {"5K", ""},    {"4KiB", "4096"}, {"1k", "1024"}, {"1M", ""},          {"1MB", ""},
        {"1MiB", ""},  {"1G", ""},       {"1GB", ""},  {"1gib", ""},          {"0", "0"},
        {"18446744073709551615", ""},
    };
    std::vector<CheckCase> cases;
    // An empty cap means the file passes with "in.png: OK" and status 0. Otherwise the expected
    // line names the cap in bytes and the status is 1.
    for (const SizeCase& s : kSizes)
        cases.push_back({"--max-size " + s.size, {{"in.png", file}}, {"--max-size", s.size, "in.png"},
                         s.cap.empty() ? "in.png: OK\n" : over + s.cap + " bytes (--max-size)\n",
                         s.cap.empty() ? 0 : 1});
    // Not sizes: each a usage error that quotes what was given.
    for (const std::string bad : {"", "K", "1.5M", "1 M", "1KiBB", "1T", "-1", "16777216T", "17179869184G",
                                  "18446744073709551616"})
        cases.push_back({"--max-size '" + bad + "'", {{"in.png", file}}, {"--max-size=" + bad, "in.png"}, "", 2,
                         usage_error("--max-size takes a size in bytes, such as 1048576, 64M or 1GiB: " + bad)});
    // The refused values use the --max-size=VALUE form, so even the empty string reaches the
    // parser as a value. 17179869184G is 2^34 GiB, which is 2^64 bytes, one past the largest
    // accepted size, and 18446744073709551616 is the same limit written in digits.
    run_check_cases(cases);
}

TEST(CliCheck, JapaneseMessagesKeepTheirCodes)
{
    // Only the POSIX build takes its language from LANGUAGE, so the Windows run is skipped.
    if (target_is_windows())
        GTEST_SKIP() << "Windows chooses the language from the user's settings, not the environment";
    TempFolder folder;
    write_file(folder / "in.png", kBadCrc);
    const std::vector<std::string> japanese = {"LANGUAGE=ja", "LC_ALL=C.UTF-8"};
    const RunResult text = run_check({"in.png"}, folder.path, "", false, japanese);
    // Only the message words are translated. The file name, the chunk number and type, the offset
    // and both CRC values stay as they are in the English line.
    EXPECT_EQ(text.out, "in.png: error: チャンク 1 IDAT (オフセット 33): CRC が一致しません: 記録値 " +
                            crc_text(kIdatCrc ^ 1) + "、計算値 " + crc_text(kIdatCrc) + "\n");
    const RunResult json = run_check({"--json", "in.png"}, folder.path, "", false, japanese);
    // In JSON, "code" stays the English identifier while "message" carries the Japanese text, so
    // scripts can match on the code in any language.
    EXPECT_NE(json.out.find("\"code\":\"crc_mismatch\",\"message\":\"CRC が一致しません"), std::string::npos)
        << json.out;
}

// --- JSON, read back with Python's json module --------------------------------

std::string python_view(const std::string& folder, const std::string& json)
{
    // The JSON is written to a file in the run folder, so the script reads exactly the bytes the
    // program printed, with no shell quoting in between.
    write_file(folder + "/out.json", json);
    // The script checks that every object has exactly the keys file, valid, warnings and errors,
    // plus file_bytes when present, and that every problem has chunk, code, message, offset and
    // type. It prints ascii() of the name so that non-ASCII characters come out as escapes, then
    // one indented line per problem.
    const char* script =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    assert sorted(o) in (['errors', 'file', 'valid', 'warnings'],\n"
        "                         ['errors', 'file', 'file_bytes', 'valid', 'warnings']), sorted(o)\n"
        "    print(ascii(o['file']), o['valid'], o.get('file_bytes', ''))\n"
        "    for kind in ('errors', 'warnings'):\n"
        "        for p in o[kind]:\n"
        "            assert sorted(p) == ['chunk', 'code', 'message', 'offset', 'type'], sorted(p)\n"
        "            print(' ', kind, p['code'], p['chunk'], p['type'], p['offset'], '|', p['message'])\n";
    // The script runs in the folder, so the relative name out.json resolves to the file just
    // written.
    return command_output_in(folder, {"/usr/bin/python3", "-c", script, "out.json"});
}

TEST(CliCheck, JsonParsesAndSaysWhatTheTextSays)
{
    TempFolder folder;
    write_file(folder / "ok.png", kValid);
    write_file(folder / "warn.png", kWithPrivate);
    write_file(folder / "in.png", kBadCrc);
    write_file(folder / "tail.png", kValid + "abc");
    std::vector<std::string> args = {"--json", "ok.png", "warn.png", "in.png", "missing.png", "tail.png"};
    // A missing file and the bytes after IEND have no chunk, so Python shows None there. For the
    // missing file the offset is None as well. For the trailing bytes the offset is kValid.size(),
    // the first byte past IEND.
    std::string want =
        "'ok.png' True \n"
        "'warn.png' True \n"
        "  warnings private_chunk 1 ruSt 33 | private chunk, not part of PNG\n"
        "'in.png' False \n"
        "  errors crc_mismatch 1 IDAT 33 | CRC mismatch: stored " + crc_text(kIdatCrc ^ 1) + ", computed " +
        crc_text(kIdatCrc) + "\n"
        "'missing.png' False \n"
        "  errors input_not_found None None None | no such file\n"
        "'tail.png' True \n"
        "  warnings data_after_iend None None " + std::to_string(kValid.size()) + " | 3 bytes after IEND\n";
    // Byte 0xFF cannot start a UTF-8 sequence, so Python's view of "file" shows the replacement
    // character U+FFFD and "file_bytes" carries the name's own bytes.
    if (!target_is_windows()) {
        // A name that is not UTF-8: "file_bytes" has its bytes, as in list --json.
        write_file(folder / "\xff.png", kValid);
        args.push_back("\xff.png");
        want += "'\\ufffd.png' True /y5wbmc=\n";
    }
    const RunResult result = run_check(args, folder.path);
    // The status is 1 because of in.png and missing.png. Warnings alone leave a file valid.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    // The check holds on both builds, so the Windows program must not write CRLF in JSON mode.
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << "JSON Lines end in LF everywhere";
    EXPECT_EQ(python_view(folder.path, result.out), want);
    const RunResult quiet = run_check({"--json", "-q", "ok.png", "in.png"}, folder.path);
    // rfind(x, 0) == 0 is a starts-with test. With -q, the first JSON line is the invalid file's,
    // and the valid ok.png prints nothing at all.
    EXPECT_EQ(quiet.out.rfind("{\"file\":\"in.png\",\"valid\":false,", 0), 0u) << quiet.out;
    EXPECT_EQ(quiet.out.find("ok.png"), std::string::npos);
}

// --- Many files: -r and -j ------------------------------------------------------

TEST(CliCheck, RecursiveTakesThePngFilesUnderAFolderSortedByPath)
{
    // Only a/ is walked. Its sibling other/ is reachable only through the symlink that is never
    // entered.
    TempFolder folder;
    mkdir((folder / "a").c_str(), 0755);
    mkdir((folder / "a/sub").c_str(), 0755);
    mkdir((folder / "a/sub-b").c_str(), 0755);
    mkdir((folder / "other").c_str(), 0755);
    write_file(folder / "a/b.png", kValid);
    write_file(folder / "a/C.PNG", kBadCrc);
    write_file(folder / "a/notes.txt", "not a PNG, not checked");
    write_file(folder / "a/sub/d.Png", kValid);
    write_file(folder / "a/sub-b/e.png", kValid);
    write_file(folder / "a/.hidden.png", kValid);
    write_file(folder / "other/far.png", kValid);
    write_file(folder / "top.png", kValid);
    // The expected order is by byte value: '.' (0x2E) comes before 'C' (0x43), which comes before
    // 'b' (0x62), and "sub-b/" comes before "sub/" because '-' (0x2D) is below '/' (0x2F).
    // Extensions match in any case, dot-files are included, and notes.txt is left out.
    std::vector<std::string> expected = {".hidden.png: OK", "C.PNG: error: chunk 1 IDAT", "b.png: OK",
                                         "sub-b/e.png: OK", "sub/d.Png: OK"};
    if (!target_is_windows()) {
        // A link to a folder is not entered; a link to a file is checked.
        ASSERT_EQ(symlink("../other", (folder / "a/linked").c_str()), 0);
        ASSERT_EQ(symlink("../top.png", (folder / "a/top-link.png").c_str()), 0);
        expected.push_back("top-link.png: OK");
    }
    // a is walked first and top.png follows it, because operands keep their order.
    const RunResult result = run_check({"-r", "a", "top.png"}, folder.path);
    EXPECT_EQ(result.status, 1);
    std::istringstream got(result.out);
    std::vector<std::string> lines;
    // The Windows build ends lines in CRLF, so a trailing '\r' is dropped before comparing.
    for (std::string line; std::getline(got, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // The two extra lines are top.png's own line and the count line.
    ASSERT_EQ(lines.size(), expected.size() + 2) << result.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Rebuilds the expected line with the "a/" prefix in the platform's separators. Only a
        // prefix is compared, so C.PNG's line is checked only up to "chunk 1 IDAT".
        const std::string want_line = native("a/" + expected[i].substr(0, expected[i].find(':'))) +
                                      expected[i].substr(expected[i].find(':'));
        EXPECT_EQ(lines[i].substr(0, want_line.size()), want_line);
    }
    EXPECT_EQ(lines[lines.size() - 2], "top.png: OK") << "operands stay in the order given";
    // top.png adds one file, and C.PNG is the only invalid one, so the valid count equals
    // expected.size(). On POSIX that makes 7 files: 6 valid, 1 invalid, 0 unreadable.
    EXPECT_EQ(lines.back(), std::to_string(expected.size() + 1) + " files: " + std::to_string(expected.size()) +
                                " valid, 1 invalid, 0 unreadable");

    // An operand that is a file is checked whatever its name; a folder
    // whose name ends in .png is a folder.
    write_file(folder / "a/image.data", kValid);
    mkdir((folder / "a/dir.png").c_str(), 0755);
    // An empty output and status 0 show that image.data was checked as a PNG despite its name, and
    // that dir.png was walked as a folder holding no files.
    const RunResult named = run_check({"-r", "-q", "a/image.data", native("a/dir.png")}, folder.path);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.status, 0);
}

TEST(CliCheck, AFolderThatCannotBeReadIsReportedInItsPlace)
{
    // The superuser is not stopped by a 0 mode, so the unreadable folder could not be produced.
    if (target_is_windows() || geteuid() == 0)
        GTEST_SKIP() << "permissions as POSIX gives them, to other than the superuser";
    TempFolder folder;
    mkdir((folder / "a").c_str(), 0755);
    mkdir((folder / "a/locked").c_str(), 0755);
    write_file(folder / "a/b.png", kValid);
    write_file(folder / "a/z.png", kValid);
    chmod((folder / "a/locked").c_str(), 0);
    const RunResult result = run_check({"-r", "a"}, folder.path);
    // The mode is restored right after the run, before the expectations, so the tree is readable
    // again whatever they find.
    chmod((folder / "a/locked").c_str(), 0755);
    // The unreadable folder takes its sorted place between b.png and z.png and is counted among
    // the files as unreadable.
    EXPECT_EQ(result.out, "a/b.png: OK\na/locked: error: permission denied\na/z.png: OK\n"
                          "3 files: 2 valid, 0 invalid, 1 unreadable\n");
    EXPECT_EQ(result.status, 1);
}

TEST(CliCheck, ManyFilesEndWithTheirCount)
{
    if (target_is_windows())
        GTEST_SKIP() << "Windows chooses the language from the user's settings, not the environment";
    TempFolder folder;
    mkdir((folder / "d").c_str(), 0755);
    write_file(folder / "d/a.png", kValid);
    write_file(folder / "d/b.png", kBadCrc);
    write_file(folder / "d/c.png", kWithPrivate);
    write_file(folder / "ok.png", kValid);
    const std::vector<std::string> english = {"LANGUAGE", "LC_ALL=C.UTF-8"};
    const std::vector<std::string> japanese = {"LANGUAGE=ja", "LC_ALL=C.UTF-8"};
    struct CountCase {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string last_line;  // "" when there is none
    };
    // In d, a.png is valid, b.png has the bad CRC and c.png has only a warning. With missing.png
    // that makes 4 files: 2 valid, 1 invalid, 1 unreadable. --strict turns c.png invalid, giving 1
    // valid and 2 invalid. One operand, even one taken by -r, and -q or --json print no count
    // line.
    const CountCase kCases[] = {
        {{"-r", "d", "missing.png"}, english, "4 files: 2 valid, 1 invalid, 1 unreadable"},
        {{"-j", "2", "-r", "d", "missing.png"}, english, "4 files: 2 valid, 1 invalid, 1 unreadable"},
        {{"--strict", "-r", "d"}, english, "3 files: 1 valid, 2 invalid, 0 unreadable"},
        {{"-r", "d", "missing.png"}, japanese, "4 ファイル: 正しい 2、正しくない 1、読み込めない 1"},
        {{"-j", "2", "ok.png", "ok.png"}, japanese, "2 ファイル: 正しい 2、正しくない 0、読み込めない 0"},
        // One file, even one found by -r: its own line says it all.
        {{"ok.png"}, english, ""},
        {{"-r", "d/a.png"}, english, ""},
        // -q and --json: for scripts, which take the status or the JSON.
        {{"-q", "-r", "d", "missing.png"}, english, ""},
        {{"--json", "-r", "d"}, english, ""},
    };
    for (const CountCase& c : kCases) {
        std::string name;
        for (const std::string& arg : c.args)
            name += arg + " ";
        // The first environment entry is added to the trace to tell the English runs from the
        // Japanese ones with the same arguments.
        SCOPED_TRACE(name + c.environment[0]);
        const RunResult result = run_check(c.args, folder.path, "", false, c.environment);
        std::string before = result.out;
        // The expected count line is cut from the end first, so the loop below sees only per-file
        // lines.
        if (!c.last_line.empty()) {
            const std::string tail = c.last_line + "\n";
            ASSERT_GE(result.out.size(), tail.size()) << result.out;
            EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail) << result.out;
            before = result.out.substr(0, result.out.size() - tail.size());
        }
        // Every line but the count is a file's.
        std::istringstream lines(before);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.rfind("d/", 0) == 0 || line.rfind("ok.png", 0) == 0 ||
                        line.rfind("missing.png", 0) == 0 || line.rfind("{\"file\"", 0) == 0)
                << line;
        // Counts and per-file reports all go to stdout; every case expects standard error to stay
        // empty.
        EXPECT_EQ(result.err, "");
    }
}

TEST(CliCheck, AnyNumberOfJobsGivesTheOutputOfOne)
{
    TempFolder folder;
    std::vector<std::string> names;
    // A large file first, so that the files after it are done before it.
    const ImageFormat big = {2000, 1500, 8, 6, 0};
    write_file(folder / "big.png", simple_png(big));
    names.push_back("big.png");
    for (int i = 0; i < 20; ++i) {
        const std::string name = "f" + std::to_string(i) + ".png";
        // i % 3 cycles through bad CRC, warning and valid, which gives 7, 7 and 6 files for i from
        // 0 to 19.
        const Bytes& bytes = i % 3 == 0 ? kBadCrc : i % 3 == 1 ? kWithPrivate : kValid;
        write_file(folder / name, bytes);
        names.push_back(name);
    }
    names.push_back("missing.png");
    for (const bool json : {false, true}) {
        std::vector<std::string> args = names;
        if (json)
            args.insert(args.begin(), "--json");
        std::vector<std::string> one = args;
        one.insert(one.begin(), {"-j", "1"});
        // The -j 1 run is the reference that every other job count must match byte for byte.
        const RunResult reference = run_check(one, folder.path);
        EXPECT_EQ(reference.status, 1);
        EXPECT_EQ(reference.out.rfind(json ? "{\"file\":\"big.png\",\"valid\":true" : "big.png: OK", 0), 0u);
        // Under Wine, where each run costs seconds, two of them.
        const std::vector<const char*> counts =
            target_is_windows() ? std::vector<const char*>{"3", ""} : std::vector<const char*>{"2", "3", "8", ""};
        for (const char* jobs : counts) {
            std::vector<std::string> run = args;
            if (*jobs != '\0')
                run.insert(run.begin(), {"-j", jobs});
            const RunResult result = run_check(run, folder.path);
            EXPECT_EQ(result.out, reference.out) << "-j " << jobs;
            EXPECT_EQ(result.status, reference.status) << "-j " << jobs;
        }
    }
}

// --- Memory -------------------------------------------------------------------------

// AddressSanitizer's own shadow memory and quarantine are no measure of the program's.
long bound_kib()
{
    // 16 × 1024 KiB is 16 MiB. Under sanitizers, LONG_MAX turns the bound off.
    return programs_are_sanitized() ? LONG_MAX : 16 * 1024;
}

TEST(CliCheck, DecompressionBombsStayInSmallMemory)
{
    if (target_is_windows())
        GTEST_SKIP() << "the peak memory is measured on the host";
    TempFolder folder;
    // 268435456 is 2^28, the 256 MiB cap the comments below name.
    const std::string cap = "the compressed data inflates to more than 268435456 bytes (--max-size)\n";
    // Each file's name and the start of its report.
    const std::vector<std::pair<std::string, std::string>> bombs = {
        {"iCCP.png", "iCCP.png: error: chunk 1 iCCP at offset 33: " + cap},
        {"zTXt.png", "zTXt.png: error: chunk 1 zTXt at offset 33: " + cap},
        {"iTXt.png", "iTXt.png: error: chunk 1 iTXt at offset 33: " + cap},
        // A header that promises 16 GiB: all 300 MiB of data stream through.
        {"huge.png", "huge.png: error: chunk 1 IDAT at offset 33: the image data decodes to 314572800 bytes, "
                     "the image's dimensions give 17179934720\n"},
        // Indexed rows as wide as PNG allows, too wide to hold: their filter
        // types are checked, their indexes not.
        {"wide.png", "wide.png: warning: chunk 2 IDAT at offset 51: rows of 2147483647 bytes: palette indexes "
                     "not checked (rows over 4 MiB)\n"},
    };
    {
        // 300 MiB inflate from 2 MiB: past the 256 MiB cap of iCCP, zTXt and
        // iTXt. Until the program starts, the child of fork() shares this
        // process's memory, which counts in its peak: the bytes are let go
        // before any run.
        const Bytes text = repeated_byte_stream('a', std::uint64_t{300} << 20);
        // 300 << 20 is 314572800, the figure in huge.png's expected message.
        const Bytes zeros = repeated_byte_stream('\0', std::uint64_t{300} << 20);  // filter type 0 in every row
        write_file(folder / "iCCP.png", simple_png(kRgb, {chunk("iCCP", Bytes("icc\0\0", 5) + text)}));
        write_file(folder / "zTXt.png", simple_png(kRgb, {chunk("zTXt", Bytes("Title\0\0", 7) + text)}));
        write_file(folder / "iTXt.png", simple_png(kRgb, {chunk("iTXt", Bytes("Title\0\1\0\0\0", 10) + text)}));
        // 65536 rows of 65536 × 4 bytes plus one filter byte each is 17179869184 + 65536 =
        // 17179934720, the size that message quotes.
        write_file(folder / "huge.png", png_of({chunk("IHDR", ihdr_of({65536, 65536, 8, 6, 0})), chunk("IDAT", zeros),
                                                chunk("IEND", "")}));
        // A 6-byte PLTE is two entries. IDAT comes after it at 33 + 12 + 6 = 51, which is why the
        // warning names chunk 2 at offset 51. At depth 8 each index is one byte, so a row is
        // 2147483647 bytes.
        write_file(folder / "wide.png", png_of({chunk("IHDR", ihdr_of({0x7FFFFFFF, 1, 8, 3, 0})),
                                                chunk("PLTE", Bytes(6, '\0')), chunk("IDAT", zeros), chunk("IEND", "")}));
    }
    // The buffers were freed when the block above closed. Here glibc is asked to hand freed heap
    // back to the system before any run starts.
    malloc_trim(0);
    for (const auto& [name, report] : bombs) {
        SCOPED_TRACE(name);
        // With -j 1 a single file is checked at a time, so max_rss_kib reflects that one file.
        const RunResult result = run_check({"-j", "1", name}, folder.path);
        EXPECT_EQ(result.out.substr(0, report.size()), report);
        EXPECT_LT(result.max_rss_kib, bound_kib());
    }
}

// --- Other readers' verdicts --------------------------------------------------------

bool pngcheck_installed()
{
    return access("/usr/bin/pngcheck", X_OK) == 0;
}

// pngcheck's verdict: its exit status and its first line.
std::pair<int, std::string> pngcheck(const std::string& folder, const std::string& name)
{
    // The single quotes hold for the plain names used here. The echo appends pngcheck's exit
    // status after its own output.
    const std::string out = command_output_in(folder, {"sh", "-c", "pngcheck '" + name + "'; echo \"status $?\""});
    const std::size_t status_at = out.rfind("status ");
    // rfind picks the echoed line even if pngcheck's text contains "status ". The + 7 skips
    // "status ", and the verdict is the first line of the output.
    return {std::atoi(out.c_str() + status_at + 7), out.substr(0, out.find('\n'))};
}

TEST(CliCheck, WherePngcheckIsWrong)
{
    if (target_is_windows() || !pngcheck_installed())
        GTEST_SKIP() << "pngcheck runs on the host (Debian's package)";
    TempFolder folder;
    // be32(1970).substr(2) keeps the two low bytes, the year as a big-endian 2-byte field. Then
    // come month 1, day 1 and 00:00:00.
    const Bytes tIME_1970 = chunk("tIME", be32(1970).substr(2) + Bytes("\x01\x01\x00\x00\x00", 5));
    // The profile begins with its own length, and 4 + 596 = 600 bytes.
    const Bytes profile = be32(600) + Bytes(596, 'p');
    const Bytes stream = zlib_stream(profile);
    struct Disagreement {
        std::string name;
        Bytes file;
        std::string ours;            // our output
        int pngcheck_status;         // what pngcheck says, wrongly
        std::string pngcheck_line;
    };
    const std::vector<Disagreement> cases = {
        // The Third Edition's cICP, which this pngcheck calls illegal.
        {"cicp.png", simple_png(kRgb, {chunk("cICP", Bytes("\x01\x0d\x00\x01", 4))}), "cicp.png: OK\n", 2,
         "cicp.png  illegal (unless recently approved) unknown, public chunk cICP"},
        // Any year is valid; pngcheck refuses 1970.
        {"time.png", simple_png(kRgb, {tIME_1970}), "time.png: OK\n", 2, "time.png  invalid tIME year (1970)"},
        // A compressed profile cut in half: pngcheck does not inflate iCCP.
        {"iccp.png", simple_png(kRgb, {chunk("iCCP", Bytes("icc\0\0", 5) + stream.substr(0, stream.size() / 2))}),
         "iccp.png: error: chunk 1 iCCP at offset 33: the chunk ends before its compressed stream does\n", 0,
         "OK: iccp.png (1x1, 24-bit RGB, non-interlaced"},
    };
    for (const Disagreement& d : cases) {
        SCOPED_TRACE(d.name);
        write_file(folder / d.name, d.file);
        EXPECT_EQ(run_check({d.name}, folder.path).out, d.ours);
        const auto [status, line] = pngcheck(folder.path, d.name);
        // A different status means pngcheck itself changed; the message shows its new first line.
        EXPECT_EQ(status, d.pngcheck_status) << "pngcheck's verdict changed: " << line;
        EXPECT_EQ(line.substr(0, d.pngcheck_line.size()), d.pngcheck_line);
    }
}

TEST(CliCheck, VerdictsAgreeWithPngcheckAndPillowWhereBothLook)
{
    if (target_is_windows() || !pngcheck_installed())
        GTEST_SKIP() << "pngcheck and Pillow run on the host";
    TempFolder folder;
    // 12 + 5 = 17 bytes are removed: all of IEND, IDAT's 4-byte CRC and the last byte of its data.
    const Bytes cut = kValid.substr(0, kValid.size() - 12 - 5);  // inside the IDAT chunk
    struct Judged {
        Bytes file;
        bool pillow_looks;  // Pillow checks no IDAT CRC, and decodes what it needs of a cut stream
    };
    // depth.png uses bit depth 4 with color type 2, a depth PNG does not allow for truecolour.
    // filter.png's only row starts with filter type 9, outside 0 to 4. indexed.png has a 30-byte
    // PLTE, which is 10 entries for 4-bit indexes.
    const std::map<std::string, Judged> files = {
        {"valid.png", {kValid, true}},
        {"interlaced.png", {simple_png({37, 21, 16, 6, 1}), true}},
        {"indexed.png", {png_of({chunk("IHDR", ihdr_of({5, 5, 4, 3, 0})), chunk("PLTE", Bytes(30, '\x10')),
                                 chunk("IDAT", zlib_stream(blank_scanlines({5, 5, 4, 3, 0}))), chunk("IEND", "")}),
                         true}},
        {"crc.png", {kBadCrc, false}},
        {"cut.png", {cut, false}},
        {"depth.png", {simple_png({1, 1, 4, 2, 0}), true}},
        {"filter.png", {png_of({chunk("IHDR", ihdr_of(kRgb)), chunk("IDAT", zlib_stream(Bytes("\x09\0\0\0", 4))),
                               chunk("IEND", "")}),
                        true}},
    };
    const char* pillow =
        "import sys\n"
        "from PIL import Image\n"
        "try:\n"
        "    Image.open(sys.argv[1]).load()\n"
        "    print('ok')\n"
        "except Exception as e:\n"
        "    print('refused')\n";
    for (const auto& [name, judged] : files) {
        SCOPED_TRACE(name);
        write_file(folder / name, judged.file);
        // Here a valid file means exit status 0; warnings do not change it without --strict.
        const bool ours = run_check({name}, folder.path).status == 0;
        EXPECT_EQ(pngcheck(folder.path, name).first == 0, ours) << "pngcheck";
        // Pillow is asked only where pillow_looks is set. For crc.png and cut.png, its not
        // checking IDAT CRCs and its partial decoding would make its answer no measure.
        if (judged.pillow_looks) {
            const std::string pil = command_output_in(folder.path, {"/usr/bin/python3", "-c", pillow, name});
            EXPECT_EQ(pil == "ok\n", ours) << "Pillow: " << pil;
        }
    }
}

}  // namespace
