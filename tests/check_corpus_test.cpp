// check on real files: every PNG under /usr/share in one run of the program
// (-j, as users run it on a tree). A file it calls invalid that libpng reads
// without an error or a warning is a fault of the check until the reason is
// confirmed against the PNG standard; the confirmed ones are listed here with
// their reasons. Its verdicts are compared with pngcheck's, and each
// disagreement must be one of the known ones: a rule pngcheck does not check,
// or one it gets wrong.
#include "png/check/check_walk.h"
#include "png/inflate.h"
#include "png_builder.h"
#include "program_runner.h"
#include "rule_agreement.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace {

// Files check calls invalid although libpng reads them without complaint,
// each confirmed against the PNG Third Edition.
const std::map<std::string, std::string> kConfirmed = {
    {"/usr/share/doc/libpng-dev/examples/pngtest.png",
     "its eXIf chunk comes after IDAT; the Third Edition's chunk ordering puts eXIf before IDAT "
     "(w3c/png#277). libpng still reads it there for the files of earlier editions "
     "(pnggroup/libpng#640)."},
};

// Problems check finds and pngcheck does not look for: "code" or "code:TYPE".
const std::map<std::string, std::string> kBeyondPngcheck = {
    {"chunk_after_idat:eXIf", "pngcheck allows eXIf after IDAT (pnggroup/pngcheck#4)"},
    {"palette_index_invalid", "pngcheck does not unfilter the rows to see the pixels"},
    {"compressed_data_truncated", "pngcheck does not inflate iCCP"},
    {"icc_profile_size_mismatch", "pngcheck does not inflate iCCP"},
    {"text_not_utf8", "pngcheck does not decode iTXt text"},
};

// What pngcheck says of files that are valid: its faults.
const std::vector<std::string> kPngcheckFaults = {
    "illegal (unless recently approved) unknown, public chunk",  // cICP, mDCV, cLLI of the Third Edition
    "invalid tIME year",                                          // any year is valid; it refuses 1970
};

struct Verdict {
    bool valid = false;
    std::vector<std::string> errors;  // "code:TYPE", TYPE empty for the file as a whole
};

bool beyond_pngcheck(const std::string& error)
{
    return kBeyondPngcheck.count(error) == 1 || kBeyondPngcheck.count(error.substr(0, error.find(':'))) == 1;
}

// Reads check's JSON Lines with Python's json module: "valid<TAB>errors<TAB>file" per line.
std::map<std::string, Verdict> read_verdicts(const std::string& folder, const std::string& json)
{
    write_file(folder + "/out.json", json);
    const char* script =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    codes = ','.join(p['code'] + ':' + (p['type'] or '') for p in o['errors'])\n"
        "    print(int(o['valid']), codes, o['file'], sep='\\t')\n";
    std::istringstream lines(command_output_in(folder, {"/usr/bin/python3", "-c", script, "out.json"}));
    std::map<std::string, Verdict> verdicts;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        Verdict v;
        v.valid = line[0] == '1';
        std::istringstream codes(line.substr(first + 1, second - first - 1));
        for (std::string code; std::getline(codes, code, ',');)
            v.errors.push_back(code);
        verdicts[line.substr(second + 1)] = v;
    }
    return verdicts;
}

void count_png_warning(png_structp png, png_const_charp)
{
    ++*static_cast<int*>(png_get_error_ptr(png));
}

void raise_png_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// True when libpng reads the whole file, every CRC checked, without an error or a warning.
bool libpng_reads_cleanly(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    int warnings = 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &warnings, raise_png_error, count_png_warning);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_set_benign_errors(png, 0);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok && warnings == 0;
}

// pngcheck -q over every file: the ones it calls invalid, with its message.
std::map<std::string, std::string> pngcheck_errors(const std::string& folder, const std::vector<std::string>& files)
{
    std::string list;
    for (const std::string& f : files)
        list += f + '\0';
    write_file(folder + "/files", list);
    const std::string out = command_output_in(folder, {"sh", "-c", "xargs -0 pngcheck -q < files; true"});
    std::map<std::string, std::string> errors;
    std::istringstream lines(out);
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line)
        if (line.rfind("ERROR: ", 0) == 0)
            errors[line.substr(7)] = previous;
    return errors;
}

TEST(CheckCorpus, EveryPngUnderUsrShareInOneRun)
{
    const std::vector<std::string> files = pngs_under("/usr/share");
    if (files.empty())
        GTEST_SKIP() << "no PNG files under /usr/share";
    TempFolder folder;
    RunOptions options;
    options.folder = folder.path;
    options.program = PNGCHUNK_CLI_DEFAULT_PROGRAM;
    options.environment = {"LANGUAGE", "LC_ALL=C.UTF-8"};
    options.timeout_seconds = 240;
    std::vector<std::string> args = {"check", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult result = run_program(args, "", options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.err, "");
    const std::map<std::string, Verdict> verdicts = read_verdicts(folder.path, result.out);
    ASSERT_EQ(verdicts.size(), files.size()) << "one JSON line per file";

    std::size_t invalid = 0;
    for (const auto& [path, verdict] : verdicts) {
        if (verdict.valid)
            continue;
        ++invalid;
        SCOPED_TRACE(path);
        if (libpng_reads_cleanly(path)) {
            std::string codes;
            for (const std::string& code : verdict.errors)
                codes += " " + code;
            EXPECT_EQ(kConfirmed.count(path), 1u)
                << "libpng reads it without a warning, check finds:" << codes
                << "; a fault of check until the reason is confirmed";
        }
    }
    EXPECT_EQ(result.status, invalid > 0 ? 1 : 0);

    std::size_t disagreements = 0;
    if (access("/usr/bin/pngcheck", X_OK) == 0) {
        const std::map<std::string, std::string> theirs = pngcheck_errors(folder.path, files);
        for (const auto& [path, verdict] : verdicts) {
            SCOPED_TRACE(path);
            const auto found = theirs.find(path);
            const bool pngcheck_valid = found == theirs.end();
            if (verdict.valid == pngcheck_valid)
                continue;
            ++disagreements;
            if (!verdict.valid) {
                for (const std::string& error : verdict.errors)
                    EXPECT_TRUE(beyond_pngcheck(error)) << "pngcheck says valid; check finds " << error;
            } else {
                const bool known = std::any_of(kPngcheckFaults.begin(), kPngcheckFaults.end(), [&](const std::string& fault) {
                    return found->second.find(fault) != std::string::npos;
                });
                EXPECT_TRUE(known) << "check says valid; pngcheck says: " << found->second;
            }
        }
    }
    std::printf("check corpus: %zu files, %zu invalid, %zu verdicts apart from pngcheck's (all explained)\n",
                files.size(), invalid, disagreements);
}

// The same files in this process, each checked with whole streams inflated
// at once where the build can (inflate.h) and with every stream fed in
// pieces: the same findings, to the last value. Together with the crafted
// streams of inflate_whole_test, what makes the fast inflater safe to use.
TEST(CheckCorpus, TheSameFindingsWithEitherInflater)
{
    const std::vector<std::string> files = pngs_under("/usr/share");
    if (files.empty())
        GTEST_SKIP() << "no PNG files under /usr/share";
    if (!inflate_whole_enabled())
        GTEST_SKIP() << "built without a whole-stream inflater";
    for (const std::string& path : files) {
        const std::string file = read_file(path);
        std::string findings[2];
        for (int whole = 0; whole < 2; ++whole) {
            set_inflate_whole_enabled(whole == 1);
            Validator validator{};
            check_begin(validator, CheckSettings{std::uint64_t{256} << 20});
            const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
            EXPECT_TRUE(check_datastream(validator, block_source(data, file.size()), std::size_t{1} << 20));
            findings[whole] = problem_list_text(validator.problems);
        }
        set_inflate_whole_enabled(true);
        EXPECT_EQ(findings[1], findings[0]) << path;
    }
}

// Every known chunk and text chunk of every file, through every path of the
// rules: the validator, the judge of new chunks, insert putting it back, text
// decoding it. Read in this process: a few seconds for thousands of files.
TEST(CheckCorpus, EveryPathOfTheRulesAgreesOnEveryPng)
{
    const std::vector<std::string> files = pngs_under("/usr/share");
    if (files.empty())
        GTEST_SKIP() << "no PNG files under /usr/share";
    std::size_t chunks_apart = 0;
    for (const std::string& path : files) {
        const std::vector<std::string> found = rule_disagreements(read_file(path));
        chunks_apart += found.size();
        EXPECT_EQ(found, std::vector<std::string>{}) << path;
    }
    std::printf("rule paths: %zu files, %zu chunks where they disagree\n", files.size(), chunks_apart);
}

}  // namespace
