// The console dialogue, end to end: the real program, scripted answers on
// standard input, its output compared byte for byte, and the files it leaves.
#include "dialogue_texts.h"
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>

namespace {

// The image with a new chunk spliced in `from_end` bytes before its end.
Bytes spliced(const Bytes& image, std::size_t from_end, const Bytes& new_chunk)
{
    // from_end must not exceed the image size, or the unsigned subtraction wraps. With from_end 12
    // the new chunk lands in front of a final empty IEND chunk, whose 12 bytes are its length,
    // type and CRC.
    const std::size_t at = image.size() - from_end;
    return image.substr(0, at) + new_chunk + image.substr(at);
}

using Files = std::map<std::string, Bytes>;
using Expected = std::map<std::string, std::optional<Bytes>>;  // nullopt: must not exist

// One scripted run. Cases are brace-initialised by position, so the member order is part of every
// case below. A case that sets err must also give after, typed_paths and status, as the failing
// writes do with {…, true, 1, kWriteFailed, 8192}.
struct Case {
    std::string name;
    Files files;                     // made in the working folder before the run
    std::vector<std::string> args;
    std::string input;
    std::string out = {};            // UTF-8 with LF line ends; {cwd} is the working folder
    Expected after = {};             // files that must (not) be there afterwards
    bool typed_paths = false;        // answers the console choosers, which only POSIX has
    int status = 0;
    std::string err = {};
    // Handed to RunOptions as it stands: -1 sets no limit, while 8192 makes the write of a
    // 20000-byte chunk stop part-way.
    long file_size_limit = -1;
};

// mkdir's result is ignored, so a folder already made for an earlier name sharing it does not stop
// the file from being written.
void make_files(const TempFolder& folder, const Files& files)
{
    for (const auto& [name, bytes] : files) {
        // Each slash names one parent to make, outermost first: "a/b/c.png" makes "a" and then
        // "a/b".
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            mkdir((folder / name.substr(0, slash)).c_str(), 0755);
        write_file(folder / name, bytes);
    }
}

// The search resumes after the inserted text, so a replacement containing `from` is not replaced
// again. For example, "{cwd}/sub/in.png" with folder /tmp/x becomes "/tmp/x/sub/in.png".
std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every name at the top of the folder must be one the case made or expects.
void expect_no_stray_files(const TempFolder& folder, const Case& c)
{
    // Only the first component of each name counts, so "sub/in.png" allows "sub".
    std::set<std::string> allowed;
    for (const auto& [name, bytes] : c.files)
        allowed.insert(name.substr(0, name.find('/')));
    // Names expected to be absent are not allowed, so one left behind is also reported as stray.
    for (const auto& [name, bytes] : c.after)
        if (bytes)
            allowed.insert(name.substr(0, name.find('/')));
    for (const std::string& name : folder.names())
        EXPECT_TRUE(allowed.count(name) == 1) << "unexpected file left behind: " << name;
}

// Each case gets a fresh folder, so no file from one case reaches the next. Expected standard
// output and standard error pass through console_text, so the same UTF-8 texts also check the
// Windows build's Shift_JIS with CR LF.
void run_case(const Case& c)
{
    SCOPED_TRACE(c.name);
    TempFolder folder;
    make_files(folder, c.files);
    RunOptions options;
    options.folder = folder.path;
    options.file_size_limit = c.file_size_limit;
    const RunResult result =
        run_program(c.args, replace_all(c.input, "{cwd}", folder.path), options);
    // ASSERT returns from run_case only, so a run stopped by the timeout is compared no further
    // while the remaining cases still run.
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, console_text(replace_all(c.out, "{cwd}", folder.path)));
    // err defaults to empty, so every case that names no error also requires that nothing be
    // written to standard error.
    EXPECT_EQ(result.err, console_text(c.err));
    EXPECT_EQ(result.status, c.status);
    // A value must equal the file's bytes exactly; nullopt requires that the name not exist.
    for (const auto& [name, bytes] : c.after) {
        if (bytes)
            EXPECT_EQ(read_file(folder / name), *bytes) << name;
        else
            EXPECT_FALSE(file_exists(folder / name)) << name << " should not exist";
    }
    expect_no_stray_files(folder, c);
}

// Cases run in order, each on its own; a failed expectation in one does not stop the rest.
void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        if (c.typed_paths && target_is_windows())
            continue;  // the Windows dialogs are driven by the dialog tests
        run_case(c);
    }
}

// A file that cannot be loaded prints its name and an empty line and exits with status 0, whatever
// is typed. An answer that is not 1 or 2, text included, ends the run after the listing.
TEST(Dialogue, LoadAndList)
{
    const Bytes kPng = common_png();
    const Bytes trailing = kPng + "abc";
    // The explicit length keeps the zero byte in the type; the program lists that type as just
    // "a".
    const Bytes zero_in_type = kSignature + chunk(Bytes("a\0cd", 4), "hello") + chunk("IEND", "");
    // The literal is split so that \x1b does not swallow the hex digit D. Control bytes and DEL
    // are shown as '?', while space and '~' are kept.
    const Bytes control_in_type = kSignature + chunk("I\x1b" "D\x07", "hello") +
                                  chunk("a~ \x7f", "") + chunk("IEND", "");
    // 200 + 1 + 54 + 4 = 259 bytes. Adding EXTRA gives a 264-byte argument whose first 259 bytes
    // name a real PNG, so cutting it there would list that file instead of failing.
    const std::string long_folder(200, 'd');
    const std::string long_name = long_folder + "/" + std::string(54, 'f') + ".png";  // 259 bytes
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1. "3 1" shows that only the first number on
    // the line is acted on.
    run_cases({
        {"path argument", {{"in.png", kPng}}, {"in.png"}, "3\n", loaded("in.png", kCommonListing)},
        {"no argument: the chooser takes a relative path",
         {{"sub/in.png", kPng}}, {}, "sub/in.png\n0\n",
         kSelectPng + kPngPrompt + loaded("{cwd}/sub/in.png", kCommonListing), {}, true},
        {"no argument: the chooser asks again for a missing file or a folder",
         {{"sub/in.png", kPng}}, {}, "missing.png\nsub\n  {cwd}/sub/in.png\n3\n",
         kSelectPng + kPngPrompt + kPngPrompt + kPngPrompt + loaded("{cwd}/sub/in.png", kCommonListing),
         {}, true},
        {"no argument: end of input cancels the chooser", {}, {}, "", kSelectPng + kPngPrompt, {},
         true},
        {"no argument: a path too long for the buffer is asked for again",
         {}, {}, std::string(300, 'x') + "\n", kSelectPng + kPngPrompt + kPngPrompt, {}, true},
        {"missing file", {}, {"missing.png"}, "1\n", "missing.png\n\n"},
        {"not a PNG file", {{"text.png", "hello, world\n"}}, {"text.png"}, "1\n", "text.png\n\n"},
        {"empty file", {{"empty.png", ""}}, {"empty.png"}, "1\n", "empty.png\n\n"},
        {"empty argument", {}, {""}, "1\n", "\n\n"},
        {"signature only", {{"sig.png", kSignature}}, {"sig.png"}, "0\n", loaded("sig.png", "")},
        {"trailing bytes", {{"t.png", trailing}}, {"t.png"}, "3\n", loaded("t.png", kCommonListing)},
        {"a type with a zero byte", {{"z.png", zero_in_type}}, {"z.png"}, "9\n",
         loaded("z.png", "0 : a        5 byte\n1 : IEND        0 byte\n")},
        {"argument over 259 bytes is refused, not cut to a different file",
         {{long_name, kPng}}, {long_name + "EXTRA"}, "0\n", long_name + "EXTRA\n\n"},
        {"argument of 300 bytes", {}, {std::string(300, 'a')}, "0\n", std::string(300, 'a') + "\n\n"},
        {"control bytes in a type are shown as ?", {{"c.png", control_in_type}}, {"c.png"}, "9\n",
         loaded("c.png", "0 : I?D?        5 byte\n1 : a~ ?        0 byte\n"
                         "2 : IEND        0 byte\n")},
        {"answer 0", {{"in.png", kPng}}, {"in.png"}, "0\n", loaded("in.png", kCommonListing)},
        {"answer 3", {{"in.png", kPng}}, {"in.png"}, "3 1\n", loaded("in.png", kCommonListing)},
        {"answer text", {{"in.png", kPng}}, {"in.png"}, "one\n2\n", loaded("in.png", kCommonListing)},
        {"answer beyond the 32-bit range is not 1", {{"in.png", kPng}}, {"in.png"}, "4294967297\n",
         loaded("in.png", kCommonListing)},
        {"white space and then the end of input", {{"in.png", kPng}}, {"in.png"}, " \n\t\n  ",
         loaded("in.png", kCommonListing)},
    });
}

// --help and --version act only as the sole argument. The usage is printed even though a file
// named --help exists, and the typed "1" is not acted on.
TEST(Dialogue, HelpAndVersionOnlyAsTheOnlyArgument)
{
    const Bytes kPng = common_png();
    const std::string usage =
        "使い方: pngchunk [PNGファイル]\n"
        "PNGファイルのチャンクを番号付きで一覧表示し、次のどちらかを行います。\n"
        "  1: ファイルの内容を新しいチャンクとしてIENDの前に挿入し、新しいPNGファイルに保存\n"
        "  2: チャンクのデータをファイルに抽出\n"
        "PNGファイルを指定しないときは、最初に開くファイルを尋ねます。\n"
        "--help はこの説明を、--version はバージョンを表示します。\n"
        "「--help」という名前のファイルは「./--help」のように指定してください。\n";
    // PNGCHUNK_VERSION is joined to the literal, so it must be defined as a string literal when
    // the tests are built.
    run_cases({
        {"--help alone: the usage, nothing read", {{"--help", kPng}}, {"--help"}, "1\n", usage},
        {"--version alone", {}, {"--version"}, "", "pngchunk " PNGCHUNK_VERSION "\n"},
        {"a file named --help is reached as ./--help", {{"--help", kPng}}, {"./--help"}, "3\n",
         loaded("./--help", kCommonListing)},
        {"with a second argument --help is a path again", {{"--help", kPng}}, {"--help", "x"},
         "3\n", loaded("--help", kCommonListing)},
        {"other words are paths as before", {}, {"-h"}, "1\n", "-h\n\n"},
        {"--version= is a path", {}, {"--version=1"}, "1\n", "--version=1\n\n"},
    });
}

// While `other` holds the file, the program shows the failed-load form, the name and an empty
// line, and still exits with status 0.
TEST(Dialogue, APngHeldByAnotherProgramIsNotOpened)
{
    if (target_is_windows())
        GTEST_SKIP() << "flock is the POSIX form of no sharing";
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    LockHolder other(folder / "in.png");
    RunOptions options;
    options.folder = folder.path;
    const RunResult result = run_program({"in.png"}, "3\n", options);
    EXPECT_EQ(result.out, "in.png\n\n");
    EXPECT_EQ(result.status, 0);
}

TEST(Dialogue, AFileOf4GiBOrMoreIsRefusedNotCut)
{
    // Sparse: a whole PNG file, then a hole of exactly 4 GiB. Cut to its low
    // 32 bits, the size would make the program read just that PNG file.
    TempFolder folder;
    const Bytes png = common_png();
    write_file(folder / "huge.png", png);
    // The new size is 4294967296 plus the PNG's size; the expected output is the failed-load form.
    ASSERT_EQ(truncate((folder / "huge.png").c_str(), (std::int64_t{1} << 32) + static_cast<std::int64_t>(png.size())), 0);
    RunOptions options;
    options.folder = folder.path;
    const RunResult result = run_program({"huge.png"}, "3\n", options);
    EXPECT_EQ(result.out, console_text("huge.png\n\n"));
    EXPECT_EQ(result.status, 0);
}

TEST(Dialogue, AFileToInsertOverTheLargestChunkIsRefused)
{
    if (target_is_windows())
        GTEST_SKIP() << "the file is chosen in a dialog there";
    // Sparse, so it costs no disk: one byte more than a PNG chunk may hold.
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    write_file(folder / "big.bin", "");
    // 2^31 is 2147483648 bytes.
    ASSERT_EQ(truncate((folder / "big.bin").c_str(), std::int64_t{1} << 31), 0);
    RunOptions options;
    options.folder = folder.path;
    const RunResult result = run_program({"in.png"}, "1\nbig.bin\nruSt\nout.png\n", options);
    // The echoed path and three line ends come with no name prompt, so the insertion is refused
    // before a chunk name is asked for.
    EXPECT_EQ(result.out, loaded("in.png", kCommonListing) + kSelectInsert + kAllPrompt +
                              folder.path + "/big.bin\n\n\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(file_exists(folder / "out.png"));
}

// Chunk numbers count from 0 in listing order. A number equal to the chunk count, a negative
// number, or any number when nothing is listed shows kSelectChunk and writes nothing. Under an
// 8192-byte limit, the 20000-byte chunk leaves the old target, status 1 and kWriteFailed.
TEST(Dialogue, Extraction)
{
    const Bytes kPng = common_png();
    // A chunk after IEND is still listed and extracted, here as number 3.
    const Bytes after_iend = kPng + chunk("tEXt", "late");
    // kPng.substr(41, 12) is chunk 1's data: it starts after the signature (8), the IHDR chunk (12
    // + 13 = 25) and chunk 1's length and type (8).
    run_cases({
        {"chunk 0 gives the IHDR data", {{"in.png", kPng}}, {"in.png"}, "2\n0\nout.bin\n",
         loaded("in.png", kCommonListing) + extraction(), {{"out.bin", ihdr_data()}}, true},
        {"the last listed chunk, IEND, gives an empty file", {{"in.png", kPng}}, {"in.png"},
         "2\n2\nout.bin\n", loaded("in.png", kCommonListing) + extraction(), {{"out.bin", ""}},
         true},
        {"a chunk after IEND", {{"in.png", after_iend}}, {"in.png"}, "2\n3\nout.bin\n",
         loaded("in.png", kCommonListing + "3 : tEXt        4 byte\n") + extraction(),
         {{"out.bin", "late"}}, true},
        {"text selects chunk 0", {{"in.png", kPng}}, {"in.png"}, "2\nlast\nout.bin\n",
         loaded("in.png", kCommonListing) + extraction(), {{"out.bin", ihdr_data()}}, true},
        {"number typed ahead on the operation's line", {{"in.png", kPng}}, {"in.png"},
         "2 1\nout.bin\n", loaded("in.png", kCommonListing) + extraction(),
         {{"out.bin", kPng.substr(41, 12)}}, true},
        {"an existing target is replaced", {{"in.png", kPng}, {"out.bin", "old contents"}},
         {"in.png"}, "2\n0\nout.bin\n", loaded("in.png", kCommonListing) + extraction(),
         {{"out.bin", ihdr_data()}}, true},
        {"cancelling the save chooser", {{"in.png", kPng}}, {"in.png"}, "2\n0\n",
         loaded("in.png", kCommonListing) + extraction(), {}, true},
        {"a number equal to the chunk count", {{"in.png", kPng}}, {"in.png"}, "2\n3\nout.bin\n",
         loaded("in.png", kCommonListing) + kSelectChunk, {{"out.bin", std::nullopt}}},
        {"a negative number", {{"in.png", kPng}}, {"in.png"}, "2\n-1\nout.bin\n",
         loaded("in.png", kCommonListing) + kSelectChunk, {{"out.bin", std::nullopt}}},
        {"no chunk listed", {{"sig.png", kSignature}}, {"sig.png"}, "2\n0\nout.bin\n",
         loaded("sig.png", "") + kSelectChunk, {{"out.bin", std::nullopt}}},
        {"a write that fails part-way leaves the target as it was",
         {{"in.png", kPng + chunk("big!", std::string(20000, 'b'))}, {"out.bin", "old contents"}},
         {"in.png"}, "2\n3\nout.bin\n",
         loaded("in.png", kCommonListing + "3 : big!    20000 byte\n") + extraction(),
         {{"out.bin", "old contents"}}, true, 1, kWriteFailed, 8192},
        {"a target in a folder that does not exist", {{"in.png", kPng}}, {"in.png"},
         "2\n0\nno/such/folder/out.bin\n", loaded("in.png", kCommonListing) + extraction(),
         {{"no", std::nullopt}}, true, 1, kWriteFailed},
    });
}

// The new chunk goes in front of the first IEND, or where the walk stops when there is none. The
// source PNG stays as it was unless it is also the chosen output. Inserting it into itself stores
// the original bytes as the chunk data.
TEST(Dialogue, Insertion)
{
    const Bytes kPng = common_png();
    // 12 bytes of frame plus 5 of data: the chunk adds 17 bytes to the image.
    const Bytes ruSt = chunk("ruSt", "hello");
    const Bytes ihdr = chunk("IHDR", ihdr_data());
    // No IEND and nothing after IHDR, so the new chunk is appended at the end.
    const Bytes no_iend = kSignature + ihdr;
    // The tail is 11 bytes, one short of an empty chunk's frame. The walk stops at them and the
    // new chunk goes in front, 11 bytes from the end.
    const Bytes short_tail = kSignature + ihdr + "abcdefghijk";
    // The IDAT claims 500 bytes but has 2, so only IHDR is listed. The new chunk goes at byte 33
    // (8 + 12 + 13), which is the size less 33 counted from the end.
    const Bytes stops_fitting = kSignature + ihdr + chunk_with_length(500, "IDAT", "xy") + chunk("IEND", "");
    const std::string one_chunk_listing = "0 : IHDR       13 byte\n";
    // The file chooser echoes the absolute path it resolved, so the expected text names the case's
    // own folder.
    const std::string five = "{cwd}/five.bin";
    run_cases({
        {"a 5-byte file before IEND", {{"in.png", kPng}, {"five.bin", "hello"}}, {"in.png"},
         "1\nfive.bin\nruSt\nout.png\n",
         loaded("in.png", kCommonListing) + insertion(five, "ruSt"),
         {{"out.png", spliced(kPng, 12, ruSt)}, {"in.png", kPng}}, true},
        {"an empty file", {{"in.png", kPng}, {"empty", ""}}, {"in.png"}, "1\nempty\nabCd\nout.png\n",
         loaded("in.png", kCommonListing) + insertion("{cwd}/empty", "abCd"),
         {{"out.png", spliced(kPng, 12, chunk("abCd", ""))}}, true},
        {"no IEND: appended after the last chunk", {{"in.png", no_iend}, {"five.bin", "hello"}},
         {"in.png"}, "1\nfive.bin\nruSt\nout.png\n",
         loaded("in.png", one_chunk_listing) + insertion(five, "ruSt"),
         {{"out.png", no_iend + ruSt}}, true},
        {"fewer than 12 trailing bytes stay behind the new chunk",
         {{"in.png", short_tail}, {"five.bin", "hello"}}, {"in.png"}, "1\nfive.bin\nruSt\nout.png\n",
         loaded("in.png", one_chunk_listing) + insertion(five, "ruSt"),
         {{"out.png", spliced(short_tail, 11, ruSt)}}, true},
        {"chunks that stop fitting part-way", {{"in.png", stops_fitting}, {"five.bin", "hello"}},
         {"in.png"}, "1\nfive.bin\nruSt\nout.png\n",
         loaded("in.png", one_chunk_listing) + insertion(five, "ruSt"),
         {{"out.png", spliced(stops_fitting, stops_fitting.size() - 33, ruSt)}}, true},
        {"signature only", {{"sig.png", kSignature}, {"five.bin", "hello"}}, {"sig.png"},
         "1\nfive.bin\nruSt\nout.png\n", loaded("sig.png", "") + insertion(five, "ruSt"),
         {{"out.png", kSignature + ruSt}}, true},
        {"a name of more than four bytes: the rest of its line is not a path",
         {{"in.png", kPng}, {"five.bin", "hello"}}, {"in.png"}, "1\nfive.bin\nruStacean\nout.png\n",
         loaded("in.png", kCommonListing) + insertion(five, "ruSt"),
         {{"out.png", spliced(kPng, 12, ruSt)}}, true},
        {"a name of two bytes is padded with zero bytes",
         {{"in.png", kPng}, {"five.bin", "hello"}}, {"in.png"}, "1\nfive.bin\nab\nout.png\n",
         loaded("in.png", kCommonListing) + insertion(five, "ab"),
         {{"out.png", spliced(kPng, 12, chunk(Bytes("ab\0\0", 4), "hello"))}}, true},
        {"IEND typed as the name", {{"in.png", kPng}, {"five.bin", "hello"}}, {"in.png"},
         "1\nfive.bin\nIEND\nout.png\n", loaded("in.png", kCommonListing) + insertion(five, "IEND"),
         {{"out.png", spliced(kPng, 12, chunk("IEND", "hello"))}}, true},
        {"the source PNG chosen as the output is replaced",
         {{"in.png", kPng}, {"five.bin", "hello"}}, {"in.png"}, "1\nfive.bin\nruSt\nin.png\n",
         loaded("in.png", kCommonListing) + insertion(five, "ruSt"),
         {{"in.png", spliced(kPng, 12, ruSt)}}, true},
        {"the source PNG inserted into itself and saved over itself", {{"in.png", kPng}}, {"in.png"},
         "1\nin.png\nruSt\nin.png\n",
         loaded("in.png", kCommonListing) + insertion("{cwd}/in.png", "ruSt"),
         {{"in.png", spliced(kPng, 12, chunk("ruSt", kPng))}}, true},
        {"end of input at the name ends the operation", {{"in.png", kPng}, {"five.bin", "hello"}},
         {"in.png"}, "1\nfive.bin\n",
         loaded("in.png", kCommonListing) + kSelectInsert + kAllPrompt + five + "\n\n\n" + kNamePrompt,
         {}, true},
        {"cancelling the file chooser", {{"in.png", kPng}}, {"in.png"}, "1\n",
         loaded("in.png", kCommonListing) + kSelectInsert + kAllPrompt, {}, true},
        {"cancelling the save chooser", {{"in.png", kPng}, {"five.bin", "hello"}}, {"in.png"},
         "1\nfive.bin\nruSt\n", loaded("in.png", kCommonListing) + insertion(five, "ruSt"), {},
         true},
        {"a failed write leaves the source PNG as it was",
         {{"in.png", kPng}, {"big.bin", std::string(20000, 'b')}}, {"in.png"},
         "1\nbig.bin\nruSt\nin.png\n",
         loaded("in.png", kCommonListing) + insertion("{cwd}/big.bin", "ruSt"), {{"in.png", kPng}},
         true, 1, kWriteFailed, 8192},
    });
}

}  // namespace
