// pngchunk-cli set, list -v and list --json's "value", and -p of every
// editor, run as a script runs them: output bytes compared whole, the files
// read back by Pillow, exiftool and pngcheck, and in Japanese.
#include "cli_runner.h"
#include "png_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fcntl.h>

#include <string>
#include <vector>

namespace {

// Compresses at level 9 into a buffer of compressBound's worst-case size, then shrinks it to the
// length compress2 wrote back through size. The result is a zlib stream that IDAT and fdAT
// payloads can hold.
Bytes deflated(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&stream[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    stream.resize(size);
    return stream;
}

// Concatenates the eight-byte signature and the given chunks in order. Nothing checks the order,
// so tests can build files with duplicate or misplaced chunks.
Bytes png(const std::vector<Bytes>& chunks)
{
    // Not kSignature: the fixtures below are made before other files' constants may be.
    Bytes bytes("\x89PNG\r\n\x1a\n", 8);
    for (const Bytes& c : chunks)
        bytes += c;
    return bytes;
}

const Bytes kIhdr = chunk("IHDR", ihdr_data());  // 1 x 1, 8-bit RGB
// A 1 x 1 8-bit RGB image has one row: a filter byte and three sample bytes, hence four zero bytes
// before deflating.
const Bytes kIdat = chunk("IDAT", deflated(Bytes(4, '\0')));
const Bytes kIend = chunk("IEND", "");
// The smallest complete image, which most cases start from: header, one data chunk, end.
const Bytes kPlain = png({kIhdr, kIdat, kIend});

// Builds pHYs from two big-endian 32-bit values and a unit byte. The cases use 1 for per-metre
// resolutions and 0 for a bare aspect ratio.
Bytes phys(std::uint32_t x, std::uint32_t y, char unit)
{
    return chunk("pHYs", be32(x) + be32(y) + Bytes(1, unit));
}

// Takes the value as stored, the gamma times 100000, so gama(45455) stands for 0.45455.
Bytes gama(std::uint32_t gamma)
{
    return chunk("gAMA", be32(gamma));
}

// Eight big-endian values, each a chromaticity times 100000: white, red, green, blue, each x then
// y. The --srgb cases expect exactly these beside sRGB.
const Bytes kSrgbChrm = chunk("cHRM", be32(31270) + be32(32900) + be32(64000) + be32(33000) + be32(30000) +
                                          be32(60000) + be32(15000) + be32(6000));
// 2026-12-14 10:40:00 UTC
const Bytes kTime = chunk("tIME", Bytes("\x07\xea\x0c\x0e\x0a\x28\x00", 7));
// The explicit length keeps the NUL between keyword and text; a plain C string would end at that
// NUL.
const Bytes kText = chunk("tEXt", Bytes("Title\0A cat", 11));

// A 1 x 1 indexed image with a palette of two entries.
const Bytes kIndexedIhdr = chunk("IHDR", be32(1) + be32(1) + Bytes("\x08\x03\0\0\0", 5));
const Bytes kPlte = chunk("PLTE", Bytes("\xff\0\0\0\xff\0", 6));
// One row of the indexed image: a filter byte and a single palette index.
const Bytes kIndexedIdat = chunk("IDAT", deflated(Bytes(2, '\0')));

TEST(CliSet, WritesEachValueWhereTheStandardWantsIt)
{
    // Holds two pHYs chunks, one before and one after IDAT, so the replace case can show the first
    // edited in place and the second dropped.
    const Bytes with_phys = png({kIhdr, kText, phys(2835, 2835, 1), kIdat, phys(1, 1, 1), kIend});
    const Bytes indexed = png({kIndexedIhdr, kPlte, kIndexedIdat, kIend});
    // Already holds gAMA, sRGB, a 300 dpi pHYs and tIME, so it serves both the removal case and
    // the case where nothing needs writing.
    const Bytes everything = png({kIhdr, gama(45455), chunk("sRGB", Bytes(1, '\0')), phys(11811, 11811, 1), kIdat, kTime, kIend});
    // Each brace list fills CliCase in declaration order: name, files, args, out, err, status,
    // after, input, pipe, binary. Expected pHYs values are dots per inch divided by 0.0254. So 300
    // gives 11811.02, stored as 11811; 150.5 gives 5925.2 and 72 gives 2834.6, stored as 5925 and
    // 2835. --ppm 1000 reports 1000 x 0.0254 = 25.4 dpi. --gamma 2.2 stores 1/2.2 = 0.454545 as
    // 45455, and 2.4 stores 41667. A case with an empty after must leave every file as it was.
    std::vector<CliCase> cases = {
        {"--dpi goes before the image data", {{"in.png", kPlain}}, {"set", "in.png", "--dpi", "300", "-o", "out.png"},
         "in.png: set pHYs (300 x 300 dpi)\n", "", 0,
         {{"out.png", png({kIhdr, phys(11811, 11811, 1), kIdat, kIend})}}},
        {"a pHYs is replaced where it stands, and a second goes", {{"in.png", with_phys}},
         {"set", "-i", "in.png", "--dpi=150.5x72"}, "in.png: set pHYs (150.5 x 72 dpi)\n", "", 0,
         {{"in.png", png({kIhdr, kText, phys(5925, 2835, 1), kIdat, kIend})}}},
        {"--ppm as stored", {{"in.png", kPlain}}, {"set", "in.png", "--ppm", "1000x2000", "-o", "out.png"},
         "in.png: set pHYs (25.4 x 50.8 dpi)\n", "", 0,
         {{"out.png", png({kIhdr, phys(1000, 2000, 1), kIdat, kIend})}}},
        {"--aspect: no unit", {{"in.png", kPlain}}, {"set", "in.png", "--aspect", "3:2", "-o", "out.png"},
         "in.png: set pHYs (aspect 3:2)\n", "", 0, {{"out.png", png({kIhdr, phys(3, 2, 0), kIdat, kIend})}}},
        {"--time with an offset is stored in UTC, before IEND", {{"in.png", kPlain}},
         {"set", "in.png", "--time", "2026-12-14T19:40:00+09:00", "-o", "out.png"},
         "in.png: set tIME (2026-12-14T10:40:00Z)\n", "", 0, {{"out.png", png({kIhdr, kIdat, kTime, kIend})}}},
        {"--time across a day, a month and a year backwards", {{"in.png", kPlain}},
         {"set", "in.png", "--time", "2027-01-01T01:00:00+02:30", "-o", "out.png"},
         "in.png: set tIME (2026-12-31T22:30:00Z)\n", "", 0,
         {{"out.png", png({kIhdr, kIdat, chunk("tIME", Bytes("\x07\xea\x0c\x1f\x16\x1e\x00", 7)), kIend})}}},
        {"--gamma 2.2 is the display's exponent", {{"in.png", kPlain}},
         {"set", "in.png", "--gamma", "2.2", "-o", "out.png"}, "in.png: set gAMA (gamma 0.45455)\n", "", 0,
         {{"out.png", png({kIhdr, gama(45455), kIdat, kIend})}}},
        {"--gamma up to 1 is stored as it is", {{"in.png", kPlain}},
         {"set", "in.png", "--gamma", "0.5", "-o", "out.png"}, "in.png: set gAMA (gamma 0.5)\n", "", 0,
         {{"out.png", png({kIhdr, gama(50000), kIdat, kIend})}}},
        {"--srgb brings gAMA and cHRM, before PLTE", {{"in.png", indexed}},
         {"set", "in.png", "--srgb", "relative", "-o", "out.png"},
         "in.png: set gAMA (gamma 0.45455), cHRM (white 0.3127 0.329, red 0.64 0.33, green 0.3 0.6, blue 0.15 "
         "0.06), sRGB (relative)\n",
         "", 0,
         {{"out.png", png({kIndexedIhdr, gama(45455), kSrgbChrm, chunk("sRGB", "\1"), kPlte, kIndexedIdat, kIend})}}},
        {"--srgb with --gamma takes the gamma given", {{"in.png", kPlain}},
         {"set", "in.png", "--srgb", "absolute", "--gamma", "2.4", "-o", "out.png"},
         "in.png: set gAMA (gamma 0.41667), cHRM (white 0.3127 0.329, red 0.64 0.33, green 0.3 0.6, blue 0.15 "
         "0.06), sRGB (absolute)\n",
         "", 0, {{"out.png", png({kIhdr, gama(41667), kSrgbChrm, chunk("sRGB", "\3"), kIdat, kIend})}}},
        {"--no-KIND removes every chunk of the type", {{"in.png", everything}},
         {"set", "in.png", "-i", "--no-dpi", "--no-time", "--no-srgb"}, "in.png: removed pHYs, tIME, sRGB\n", "", 0,
         {{"in.png", png({kIhdr, gama(45455), kIdat, kIend})}}},
        {"-n says what would change and writes nothing", {{"in.png", kPlain}},
         {"set", "in.png", "-n", "--dpi", "300", "--no-time"}, "in.png: would set pHYs (300 x 300 dpi)\n"},
        {"-q says nothing", {{"in.png", kPlain}}, {"set", "in.png", "-q", "-i", "--dpi", "72"}, "", "", 0,
         {{"in.png", png({kIhdr, phys(2835, 2835, 1), kIdat, kIend})}}},
        {"a file that holds every value already is not rewritten", {{"in.png", everything}},
         {"set", "in.png", "-i", "--dpi", "300", "--gamma", "0.45455", "--time", "2026-12-14T10:40:00Z"}, ""},
        {"several files with -i, one line each", {{"a.png", kPlain}, {"b.png", with_phys}},
         {"set", "-i", "a.png", "b.png", "--dpi", "300"},
         "a.png: set pHYs (300 x 300 dpi)\nb.png: set pHYs (300 x 300 dpi)\n", "", 0,
         {{"a.png", png({kIhdr, phys(11811, 11811, 1), kIdat, kIend})},
          {"b.png", png({kIhdr, kText, phys(11811, 11811, 1), kIdat, kIend})}}},
        {"-o -: the image on standard output, the report on standard error", {{"in.png", kPlain}},
         {"set", "in.png", "--aspect", "1:1", "-o", "-"}, png({kIhdr, phys(1, 1, 0), kIdat, kIend}),
         "pngchunk-cli: in.png: set pHYs (aspect 1:1)\n", 0, {}, "", false, true},
        {"not a PNG file", {{"in.png", "hello"}}, {"set", "in.png", "--dpi", "300", "-i"}, "",
         failure("in.png", "not a PNG file"), 1},
    };
    // Each case gets its own folder, so one case's output never shows up as a leftover in another.
    run_cli_cases(cases);
}

TEST(CliSet, RefusesAsTheOtherEditorsDo)
{
    // A caBX chunk makes set refuse unless --force is given. When forced, the expected bytes keep
    // caBX after IDAT, untouched.
    const Bytes sealed = png({kIhdr, kIdat, chunk("caBX", "jumbf"), kIend});
    // An APNG: set writes beside the animation and never touches it.
    const auto frame = [](std::uint32_t sequence) {
        return chunk("fcTL", be32(sequence) + be32(1) + be32(1) + be32(0) + be32(0) + Bytes("\0\1\0\x0a\0\0", 6));
    };
    // acTL announces two frames and 0 plays, which list -v reports as playing forever. The
    // sequence numbers of fcTL, fcTL and fdAT run 0, 1, 2 in file order.
    const Bytes apng = png({kIhdr, chunk("acTL", be32(2) + be32(0)), frame(0), kIdat, frame(1),
                            chunk("fdAT", be32(2) + deflated(Bytes(4, '\0'))), kIend});
    // The expected result puts pHYs after the first fcTL and before IDAT, and tIME just before
    // IEND. Every frame chunk and sequence number stays as it was.
    const Bytes apng_set = png({kIhdr, chunk("acTL", be32(2) + be32(0)), frame(0), phys(11811, 11811, 1), kIdat,
                                frame(1), chunk("fdAT", be32(2) + deflated(Bytes(4, '\0'))), kTime, kIend});
    const std::string credentials =
        failure("in.png", "holds content credentials (caBX), whose signature any change breaks; --force changes it "
                          "anyway");
    // A refusal exits with status 2 and leaves the file unchanged. A case with nothing to change
    // exits 0 silently, even with caBX present.
    std::vector<CliCase> cases = {
        {"content credentials", {{"in.png", sealed}}, {"set", "in.png", "-i", "--dpi", "300"}, "", credentials, 2},
        {"content credentials, forced", {{"in.png", sealed}}, {"set", "in.png", "-i", "--dpi", "300", "--force"},
         "in.png: set pHYs (300 x 300 dpi)\n", "", 0,
         {{"in.png", png({kIhdr, phys(11811, 11811, 1), kIdat, chunk("caBX", "jumbf"), kIend})}}},
        {"content credentials, nothing to change", {{"in.png", sealed}}, {"set", "in.png", "-i", "--no-time"}, ""},
        {"an sRGB beside an ICC profile", {{"in.png", png({kIhdr, chunk("iCCP", Bytes("p\0\0", 3)), kIdat, kIend})}},
         {"set", "in.png", "-i", "--srgb", "perceptual"}, "",
         failure("in.png", "sRGB: sRGB and iCCP together: decoders use sRGB (--force writes it anyway)"), 2},
        {"an animation keeps its frames", {{"in.png", apng}},
         {"set", "in.png", "-i", "--dpi", "300", "--time", "2026-12-14T10:40:00"},
         "in.png: set pHYs (300 x 300 dpi), tIME (2026-12-14T10:40:00Z)\n", "", 0, {{"in.png", apng_set}}},
    };
    run_cli_cases(cases);
    // Besides matching the expected bytes, the written animation must pass the program's own check
    // command with exit status 0.
    TempFolder folder;
    write_file(folder / "in.png", apng_set);
    EXPECT_EQ(run_cli({"check", "in.png"}, folder.path).status, 0);
}

TEST(CliSet, RejectsNonsenseValues)
{
    // One rejected option list, and the message text that follows "pngchunk-cli: " on the usage
    // line.
    struct Bad {
        std::vector<std::string> options;
        std::string message;
    };
    const std::string dpi = "--dpi takes X or XxY, each a number above 0 and below 10000000, such as 300: ";
    // 2147483647 is 2^31 - 1, the largest value the PNG standard allows in a four-byte unsigned
    // field.
    const std::string ppm = "--ppm takes X or XxY, whole numbers from 1 to 2147483647: ";
    const std::string aspect = "--aspect takes X:Y, whole numbers from 1 to 2147483647: ";
    const std::string gamma =
        "--gamma takes a number above 0, such as 2.2 or 0.45455, whose stored value is at least 0.00001: ";
    const std::string time =
        "--time takes now or YYYY-MM-DDTHH:MM:SS, with an offset such as +09:00 where it is not UTC: ";
    // Rejected forms include an exponent, a trailing separator, a negative sign, a zero in either
    // part, an hour of 24, a day the month does not have, a date without a time, and an offset not
    // written as HH:MM. The last entries pair options that conflict, or give no option at all.
    const std::vector<Bad> bad = {
        {{"--dpi", "0"}, dpi + "0"},
        {{"--dpi", "0.01"}, dpi + "0.01"},  // rounds to 0 pixels per metre
        {{"--dpi", "300x"}, dpi + "300x"},
        {{"--dpi", "3e2"}, dpi + "3e2"},
        {{"--dpi", "10000000"}, dpi + "10000000"},
        {{"--dpi", "-300"}, dpi + "-300"},
        {{"--ppm", "2147483648"}, ppm + "2147483648"},
        {{"--ppm", "0x5"}, ppm + "0x5"},
        {{"--ppm", "1.5"}, ppm + "1.5"},
        {{"--aspect", "3x2"}, aspect + "3x2"},
        {{"--aspect", "3:0"}, aspect + "3:0"},
        {{"--gamma", "0"}, gamma + "0"},
        {{"--gamma", "0.000004"}, gamma + "0.000004"},  // stored as 0
        {{"--gamma", "300000"}, gamma + "300000"},      // 1/G stored as 0
        {{"--gamma", "-2.2"}, gamma + "-2.2"},
        {{"--time", "2026-02-29T00:00:00"}, time + "2026-02-29T00:00:00"},
        {{"--time", "2026-12-14T24:00:00"}, time + "2026-12-14T24:00:00"},
        {{"--time", "2026-12-14"}, time + "2026-12-14"},
        {{"--time", "2026-12-14T10:00:00+9"}, time + "2026-12-14T10:00:00+9"},
        {{"--time", "yesterday"}, time + "yesterday"},
        {{"--srgb", "vivid"}, "--srgb takes perceptual, relative, saturation or absolute: vivid"},
        {{"--dpi", "300", "--aspect", "1:1"}, "give one of --dpi, --ppm and --aspect"},
        {{"--dpi", "300", "--no-dpi"}, "give either a resolution or --no-dpi, not both"},
        {{"--time", "now", "--no-time"}, "give either --time or --no-time, not both"},
        {{"--srgb", "perceptual", "--no-gamma"}, "--no-gamma goes with neither --gamma nor --srgb"},
        {{"--srgb", "perceptual", "--no-srgb"}, "give either --srgb or --no-srgb, not both"},
        {{}, "give a value to set or remove, such as --dpi 300"},
    };
    std::vector<CliCase> cases;
    // The message doubles as the case name, so a failure's trace shows which value was refused.
    // Every case carries -i, so only the option under test is wrong.
    for (const Bad& b : bad) {
        std::vector<std::string> args = {"set", "in.png", "-i"};
        args.insert(args.end(), b.options.begin(), b.options.end());
        cases.push_back({b.message, {{"in.png", kPlain}}, args, "", usage_error(b.message, "set"), 2});
    }
    // Added outside the loop because its arguments carry no -i, which the loop adds to every other
    // case.
    cases.push_back({"neither -o nor -i", {{"in.png", kPlain}}, {"set", "in.png", "--dpi", "300"}, "",
                     usage_error("give -o OUT, or -i to replace FILE", "set"), 2});
    run_cli_cases(cases);
}

// What set writes, as the readers people use see it.
TEST(CliSet, ReadersSeeTheValues)
{
    if (target_is_windows())
        GTEST_SKIP() << "the readers run on the host";
    TempFolder folder;
    write_file(folder / "in.png", kPlain);
    // One run sets a resolution with different x and y, the sRGB group and a time with an offset,
    // so each reader below sees every value.
    const RunResult set = run_cli({"set", "in.png", "-i", "--dpi", "300x72", "--srgb", "perceptual", "--time",
                                   "2026-12-14T19:40:00+09:00"},
                                  folder.path);
    // The ASSERT stops the test here, since the readers would only report a missing or unchanged
    // file.
    ASSERT_EQ(set.status, 0) << set.err;
    const char* script =
        "from PIL import Image\n"
        "a = Image.open('in.png')\n"
        "print(a.info['dpi'], a.info['gamma'], a.info['srgb'], a.info['chromaticity'])\n";
    // Pillow turns pixels per metre back into dpi by multiplying by 0.0254: 11811 gives 299.9994
    // and 2835 gives 72.009. srgb 0 is the perceptual intent, and the chromaticities are the cHRM
    // values divided by 100000.
    EXPECT_EQ(command_output_in(folder.path, {"/usr/bin/python3", "-c", script}),
              "(299.9994, 72.009) 0.45455 0 (0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06)\n");
    // exiftool shows the raw pixels per unit, and its Gamma of 2.2 is the reciprocal of the stored
    // 0.45455. ModifyDate carries the time with the +09:00 offset already taken out.
    EXPECT_EQ(command_output_in(folder.path, {"exiftool", "-s", "-s", "-PixelsPerUnitX", "-PixelsPerUnitY",
                                              "-PixelUnits", "-Gamma", "-SRGBRendering", "-ModifyDate", "in.png"}),
              "PixelsPerUnitX: 11811\nPixelsPerUnitY: 2835\nPixelUnits: meters\nGamma: 2.2\n"
              "SRGBRendering: Perceptual\nModifyDate: 2026:12:14 10:40:00\n");
    // pngcheck -q prints only problems, so an empty string means the file passed.
    EXPECT_EQ(command_output_in(folder.path, {"pngcheck", "-q", "in.png"}), "");
    EXPECT_EQ(run_cli({"check", "in.png"}, folder.path).status, 0);
}

TEST(CliSet, SpeaksJapanese)
{
    // Only a host run needs the Japanese locale installed; a Windows target skips the probe.
    if (!target_is_windows()) {
        TempFolder probe;
        if (command_output_in(probe.path, {"locale", "-a"}).find("ja_JP.utf8\n") == std::string::npos)
            GTEST_SKIP() << "ja_JP.UTF-8 is not installed: scripts/install-deps.sh makes it";
    }
    TempFolder folder;
    write_file(folder / "in.png", png({kIhdr, kIdat, kTime, kIend}));
    // Options are built here rather than through run_cli, which would set LC_ALL to C.UTF-8 and
    // force English.
    RunOptions options;
    options.folder = folder.path;
    options.program = cli_program();
    options.environment = {"LANGUAGE", "LC_ALL=ja_JP.UTF-8"};
    // Unlike the English -n case, this file holds a tIME, so the dry run reports its removal as
    // well as the new pHYs.
    const RunResult dry = run_program({"set", "in.png", "-n", "--dpi", "300", "--no-time"}, "", options);
    EXPECT_EQ(dry.out, console_text("in.png: pHYs (300 x 300 dpi) を設定します; tIME を取り除きます\n"));
    EXPECT_EQ(dry.status, 0);
    // Both lines of the usage error must be translated, including the pointer to set's help, with
    // the same status 2 as in English.
    const RunResult bad = run_program({"set", "in.png", "-i", "--gamma", "0"}, "", options);
    EXPECT_EQ(bad.err, console_text("pngchunk-cli: --gamma には 2.2 や 0.45455 のような 0 より大きい数を、格納値が "
                                    "0.00001 以上になるように指定してください: 0\n"
                                    "pngchunk-cli: 詳しくは pngchunk-cli set --help を参照してください\n"));
    EXPECT_EQ(bad.status, 2);
}

// --- list -v and list --json's "value" ---------------------------------------

TEST(CliList, VerboseSaysWhatEachKnownChunkMeans)
{
    Bytes bad_crc = gama(0);  // says nothing: gamma 0 breaks its rules
    // Flipping every bit of the last byte, which is the final byte of the CRC, makes the stored
    // CRC disagree. This pHYs is therefore listed NG with no value, and as crc_ok false in JSON.
    Bytes damaged = phys(1, 1, 1);
    damaged.back() = static_cast<char>(damaged.back() ^ 0xFF);
    // Offsets follow from 12 bytes of framing per chunk. IHDR at 8 with 13 data bytes ends at 33,
    // and the 4-byte gAMA placed there ends at 49. ruSt is listed without a value.
    const Bytes file = png({kIhdr, gama(45455), chunk("sRGB", Bytes(1, '\0')), bad_crc, phys(11811, 11811, 1), damaged,
                            chunk("iTXt", Bytes("Title\0\0\0ja\0\xe9\xa1\x8c\0\xe7\x8c\xab", 16)), kText,
                            chunk("acTL", be32(1) + be32(0)), kIdat, kTime, chunk("ruSt", "x"), kIend});
    TempFolder folder;
    write_file(folder / "in.png", file);
    const RunResult verbose = run_cli({"list", "-v", "in.png"}, folder.path);
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(verbose.out,
              " chunk       offset type     length CRC      check  value\n"
              "     0            8 IHDR         13 907753DE OK  1 x 1, 8-bit RGB\n"
              "     1           33 gAMA          4 0BFC6105 OK  gamma 0.45455\n"
              "     2           49 sRGB          1 AECE1CE9 OK  perceptual\n"
              "     3           62 gAMA          4 8B25604D OK\n"
              "     4           78 pHYs          9 78A53F76 OK  300 x 300 dpi\n"
              "     5           99 pHYs          9 3822F4BF NG\n"
              "     6          120 iTXt         16 6E6B1033 OK  Title [ja]\n"
              "     7          148 tEXt         11 5882FA2D OK  Title\n"
              "     8          171 acTL          8 B42DE9A0 OK  1 frame, plays forever\n"
              "     9          191 IDAT         12 C8EAEBF9 OK\n"
              "    10          215 tIME          7 0EEE230A OK  2026-12-14T10:40:00Z\n"
              "    11          234 ruSt          1 62A6C109 OK\n"
              "    12          247 IEND          0 AE426082 OK\n");
    // Each expected member is matched as a substring, so key order matters only within the
    // fragments listed.
    const RunResult json = run_cli({"list", "--json", "in.png"}, folder.path);
    EXPECT_EQ(json.status, 0) << json.err;
    // The members each type's "value" has, as the manual lists them.
    for (const char* member :
         {"\"type\":\"IHDR\",\"length\":13,\"crc\":2423739358,\"crc_ok\":true,\"value\":{\"width\":1,\"height\":1,"
          "\"bit_depth\":8,\"colour_type\":2,\"interlace\":0}}",
          "\"type\":\"gAMA\",\"length\":4,\"crc\":201089285,\"crc_ok\":true,\"value\":{\"gamma\":0.45455}}",
          "\"value\":{\"intent\":0,\"name\":\"perceptual\"}}",
          "\"type\":\"gAMA\",\"length\":4,\"crc\":2334482509,\"crc_ok\":true}",
          "\"value\":{\"x\":11811,\"y\":11811,\"unit\":1,\"dpi_x\":299.9994,\"dpi_y\":299.9994}}",
          "\"crc_ok\":false}",
          "\"value\":{\"keyword\":\"Title\",\"compressed\":false,\"language\":\"ja\",\"translated_keyword\":"
          "\"\xe9\xa1\x8c\"}}",
          "\"value\":{\"keyword\":\"Title\",\"compressed\":false}}",
          "\"value\":{\"frames\":1,\"plays\":0}}",
          "\"type\":\"IDAT\",\"length\":12,\"crc\":3370839033,\"crc_ok\":true}",
          "\"value\":{\"time\":\"2026-12-14T10:40:00Z\"}}"})
        EXPECT_NE(json.out.find(member), std::string::npos) << member << "\n" << json.out;
    // Python's json module takes the line whole.
    if (!target_is_windows()) {
        // Eight chunks carry a value: IHDR, the first gAMA, sRGB, the first pHYs, iTXt, tEXt, acTL
        // and tIME. chunks[4] is the intact pHYs.
        write_file(folder / "out.json", json.out);
        EXPECT_EQ(command_output_in(folder.path,
                                    {"/usr/bin/python3", "-c",
                                     "import json; d = json.load(open('out.json')); "
                                     "print(sum('value' in c for c in d['chunks']), d['chunks'][4]['value']['dpi_x'])"}),
                  "8 299.9994\n");
    }
    // Without -v the listing is as it always was.
    const RunResult plain = run_cli({"list", "in.png"}, folder.path);
    // Neither word may appear anywhere, which also rules out a value column heading.
    EXPECT_EQ(plain.out.find("value"), std::string::npos);
    EXPECT_EQ(plain.out.find("dpi"), std::string::npos);
}

// A keyword goes to a terminal as the console takes it, read from standard input too.
TEST(CliList, VerboseReadsStandardInput)
{
    TempFolder folder;
    // tEXt keywords are Latin-1 under the PNG standard, so its single byte 0xE9 must come out as
    // the UTF-8 pair C3 A9.
    const Bytes file = png({kIhdr, chunk("tEXt", Bytes("Caf\xe9\0x", 6)), kIdat, kIend});
    // The file goes in through a pipe and '-' names standard input, so reading must work without a
    // regular file behind it.
    const RunResult piped = run_cli({"list", "-v", "-"}, folder.path, file, true);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find(" OK  Caf\xc3\xa9\n"), std::string::npos) << piped.out;
}

// --- -p: the output keeps FILE's times ------------------------------------------

TEST(CliEditors, PreserveTimeKeepsTheTimesOfFile)
{
    if (target_is_windows())
        GTEST_SKIP() << "times read with stat on the host";
    struct Editor {
        std::vector<std::string> args;
        const char* written;  // the file whose times are checked
    };
    // Each editor runs with -p or --preserve-time, writing through -i, through -o, or, for text
    // --delete, through -o naming the input itself. repair gets an already valid file, so its
    // output is an unchanged copy.
    const std::vector<Editor> editors = {
        {{"set", "in.png", "-i", "-p", "--dpi", "300"}, "in.png"},
        {{"set", "in.png", "-o", "out.png", "--preserve-time", "--gamma", "2.2"}, "out.png"},
        {{"strip", "in.png", "-i", "-p"}, "in.png"},
        {{"remove", "in.png", "tEXt", "-i", "-p"}, "in.png"},
        {{"insert", "in.png", "ruSt", "data.bin", "-o", "out.png", "-p"}, "out.png"},
        {{"text", "in.png", "--set", "Title=A dog", "-i", "-p"}, "in.png"},
        {{"text", "in.png", "--delete", "Title", "-o", "in.png", "-p"}, "in.png"},
        {{"repair", "in.png", "-o", "out.png", "-p"}, "out.png"},  // nothing to mend: a copy
    };
    for (const Editor& editor : editors) {
        // The trace names the command and its third argument, enough to tell the two set entries
        // and the two text entries apart.
        SCOPED_TRACE(editor.args[0] + " " + editor.args[2]);
        TempFolder folder;
        // Every editor starts from the same file, which has a tEXt for remove and text to act on,
        // with data.bin as insert's payload.
        write_file(folder / "in.png", png({kIhdr, kText, kIdat, kIend}));
        write_file(folder / "data.bin", "x");
        // Whole seconds and nanoseconds apart, in the past.
        const struct timespec times[2] = {{1600000000, 111111111}, {1500000000, 987654321}};
        // utimensat takes access time first and modification time second. The distinct values show
        // whether the program copied both times and kept each in its place.
        ASSERT_EQ(utimensat(AT_FDCWD, (folder / "in.png").c_str(), times, 0), 0);
        const RunResult result = run_cli(editor.args, folder.path);
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat st;
        // stat reads the written file itself, which is in.png for -i and for -o naming the input.
        ASSERT_EQ(stat((folder / editor.written).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
        EXPECT_EQ(st.st_atim.tv_sec, 1600000000);
        EXPECT_EQ(st.st_atim.tv_nsec, 111111111);
        // The output must differ from the input, so a program that kept the times by skipping the
        // write fails. repair is exempt because its copy is identical.
        if (editor.args[0] != "repair") {
            EXPECT_NE(read_file(folder / editor.written), png({kIhdr, kText, kIdat, kIend})) << "it was edited";
        }
    }
    // Without -p the output is as new as its writing.
    TempFolder folder;
    write_file(folder / "in.png", kPlain);
    // Both times are set well in the past, so any fresh write lands after them.
    const struct timespec old[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "in.png").c_str(), old, 0), 0);
    ASSERT_EQ(run_cli({"set", "in.png", "-i", "--dpi", "300"}, folder.path).status, 0);
    struct stat st;
    ASSERT_EQ(stat((folder / "in.png").c_str(), &st), 0);
    // Only seconds are compared: the new modification time must be later than the old one.
    EXPECT_GT(st.st_mtim.tv_sec, 1500000000);
}

}  // namespace
