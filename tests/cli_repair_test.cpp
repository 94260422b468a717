// pngchunk-cli repair end to end: a table of damaged files, each kind of
// damage alone and together, in still images and animations, repaired by the
// real program; the results read back by check, pngcheck and Pillow, their
// image data compared byte for byte with the input's; then a sweep of cut and
// changed files through repair that must never crash nor lose a sound chunk.
#include "cli_runner.h"
#include "png_builder.h"
#include "reference_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace {

const ImageFormat kFormat = {16, 16, 8, 2, 0};

Bytes image_stream()
{
    return zlib_stream(scanlines(kFormat, [](int, std::uint32_t row, std::uint32_t i) {
        return static_cast<std::uint8_t>(row * 7 + i * 3);
    }));
}

// IHDR, tEXt, IDAT, IDAT, tEXt, IEND: the image data in two chunks, so that
// a cut can leave it whole or short.
Bytes still_png()
{
    const Bytes data = image_stream();
    const std::size_t half = data.size() / 2;
    return png_of({chunk("IHDR", ihdr_of(kFormat)), chunk("tEXt", Bytes("Title\0repair", 12)),
                   chunk("IDAT", data.substr(0, half)), chunk("IDAT", data.substr(half)),
                   chunk("tEXt", Bytes("Comment\0after the image", 23)), chunk("IEND", "")});
}

// IHDR, acTL, fcTL, IDAT, fcTL, fdAT, IEND: two frames.
Bytes animated_png()
{
    const Bytes data = image_stream();
    return png_of({chunk("IHDR", ihdr_of(kFormat)), chunk("acTL", actl_data(2)), chunk("fcTL", fctl_data(0, 16, 16)),
                   chunk("IDAT", data), chunk("fcTL", fctl_data(1, 16, 16)), fdat(2, data), chunk("IEND", "")});
}

const ReferenceChunk& chunk_at(const Bytes& png, std::size_t index)
{
    static std::vector<ReferenceImage> held;  // the chunks outlive the call
    held.push_back(read_reference(png));
    return held.back().chunks.at(index);
}

// The file with chunk `index`'s CRC changed.
Bytes bad_crc(Bytes png, std::size_t index)
{
    const ReferenceChunk& c = chunk_at(png, index);
    png[c.offset + 8 + c.length + 3] ^= 0x5A;
    return png;
}

Bytes cut_at(const Bytes& png, std::size_t size)
{
    return png.substr(0, size);
}

Bytes without_iend(const Bytes& png)
{
    return png.substr(0, png.size() - 12);
}

// Where chunk `index` starts, plus `into` bytes.
std::size_t inside(const Bytes& png, std::size_t index, std::size_t into)
{
    return chunk_at(png, index).offset + into;
}

// The data of every IDAT and fdAT, in order: the image, which repair never changes.
Bytes image_data(const Bytes& png)
{
    Bytes data;
    for (const ReferenceChunk& c : read_reference(png).chunks)
        if (c.type == "IDAT" || c.type == "fdAT")
            data += png.substr(c.offset + 8, c.length);
        else if (c.type == "IEND")
            break;
    return data;
}

std::string python(const std::string& folder, const std::string& script)
{
    return command_output_in(folder, {"/usr/bin/python3", "-c", script});
}

// repair --json's line, parsed by Python: "codes | unrepaired codes | valid".
std::string json_summary(const std::string& folder)
{
    return python(folder, "import json\n"
                          "r = json.loads(open('report.json').read())\n"
                          "assert sorted(r) == ['file', 'repairs', 'unrepaired', 'valid'], sorted(r)\n"
                          "for e in r['repairs'] + r['unrepaired']:\n"
                          "    assert sorted(e) == ['chunk', 'code', 'message', 'offset', 'type'], sorted(e)\n"
                          "    assert e['message']\n"
                          "def at(e): return e['code'] + ('@%d' % e['chunk'] if e['chunk'] is not None else '')\n"
                          "print(' '.join(map(at, r['repairs'])), '|', ' '.join(map(at, r['unrepaired'])), '|',\n"
                          "      str(r['valid']).lower())\n");
}

struct RepairCase {
    std::string name;
    Bytes input;
    std::vector<std::string> options;
    std::string summary;  // json_summary's line
    int status;
};

}  // namespace

// Each kind of damage, alone and together: what repair says it did, and a
// result that check, pngcheck and Pillow accept, with the same image data;
// or, when the result would still be invalid, nothing written.
TEST(CliRepair, MendsEachKindOfDamage)
{
    const Bytes still = still_png();
    const Bytes apng = animated_png();
    const Bytes junk = "\r\nnot part of the image\0\x01", second_iend = chunk("IEND", "");
    const Bytes after_iend = chunk("tEXt", Bytes("Late\0x", 6)) + chunk("IEND", "");
    const Bytes cabx = png_of({chunk("IHDR", ihdr_of(kFormat)), chunk("caBX", "manifest"),
                               chunk("IDAT", image_stream()), chunk("IEND", "")});
    // A tEXt whose length field claims more than the file holds, with the
    // image's chunks inside what it claims: a damaged length, not a cut; and
    // one whose length stays inside the file, its CRC then wrong and no
    // chunk after it.
    Bytes long_length = still;
    long_length[inside(still, 1, 1)] = 0x01;
    Bytes shifted_length = still;
    shifted_length[inside(still, 1, 3)] = static_cast<char>(shifted_length[inside(still, 1, 3)] + 5);
    const std::vector<RepairCase> cases = {
        {"bad CRC of an ancillary chunk", bad_crc(still, 1), {}, "crc_recomputed@1 |  | true", 0},
        {"bad CRC of IDAT", bad_crc(still, 3), {}, "crc_recomputed@3 |  | true", 0},
        {"bad CRC of IHDR and IEND", bad_crc(bad_crc(still, 0), 5), {}, "crc_recomputed@0 crc_recomputed@5 |  | true",
         0},
        {"--drop-bad removes the ancillary chunk", bad_crc(still, 1), {"--drop-bad"}, "bad_crc_dropped@1 |  | true", 0},
        {"--drop-bad still recomputes a critical chunk's", bad_crc(bad_crc(still, 2), 4), {"--drop-bad"},
         "crc_recomputed@2 bad_crc_dropped@4 |  | true", 0},
        {"bytes after IEND", still + junk, {}, "after_iend_dropped |  | true", 0},
        {"a second IEND and chunks after IEND", still + after_iend + second_iend, {}, "after_iend_dropped |  | true", 0},
        {"IEND missing", without_iend(still), {}, "iend_appended |  | true", 0},
        {"cut inside IEND", cut_at(still, still.size() - 2), {}, "partial_chunk_dropped@5 iend_appended |  | true", 0},
        {"cut inside the last tEXt", cut_at(still, inside(still, 4, 15)), {},
         "partial_chunk_dropped@4 iend_appended |  | true", 0},
        {"cut inside a chunk header", cut_at(still, inside(still, 4, 5)), {},
         "partial_chunk_dropped iend_appended |  | true", 0},
        {"every kind together", cut_at(bad_crc(bad_crc(still, 1), 2), inside(still, 5, 6)), {},
         "crc_recomputed@1 crc_recomputed@2 partial_chunk_dropped iend_appended |  | true", 0},
        {"CRCs and junk after IEND together", bad_crc(bad_crc(still, 3), 4) + junk, {},
         "crc_recomputed@3 crc_recomputed@4 after_iend_dropped |  | true", 0},
        {"a bad IEND CRC before junk", bad_crc(still, 5) + junk, {}, "crc_recomputed@5 after_iend_dropped |  | true", 0},
        {"animation: bad fdAT and fcTL CRCs, even with --drop-bad", bad_crc(bad_crc(apng, 4), 5), {"--drop-bad"},
         "crc_recomputed@4 crc_recomputed@5 |  | true", 0},
        {"animation: cut inside IEND after a bad acTL CRC", cut_at(bad_crc(apng, 1), apng.size() - 5), {},
         "crc_recomputed@1 partial_chunk_dropped iend_appended |  | true", 0},
        {"animation: junk after IEND", apng + junk, {}, "after_iend_dropped |  | true", 0},
        // Still invalid: not written.
        {"cut inside the image data", cut_at(still, inside(still, 3, 20)), {},
         "partial_chunk_dropped@3 iend_appended | image_data_truncated@2 | false", 1},
        {"animation cut inside fdAT", cut_at(apng, inside(apng, 5, 30)), {},
         "partial_chunk_dropped@5 iend_appended | frame_data_missing@4 | false", 1},
        {"a length past the end is not guessed", long_length, {}, " | length_damaged@1 chunk_truncated@1 | false", 1},
        {"a length inside the file is not guessed", shifted_length, {},
         " | length_damaged@1 crc_mismatch@1 text_contains_nul@1 chunk_truncated@2 | false", 1},
        {"a damaged signature", "\x89PNG\r\r\x1a\n" + still.substr(8), {}, " | signature_damaged signature_invalid | false",
         1},
        {"no IHDR first", png_of({chunk("tEXt", Bytes("a\0b", 3)), chunk("IEND", "")}), {},
         " | no_ihdr@0 ihdr_not_first@0 idat_missing | false", 1},
        {"content credentials lifted by --force", bad_crc(cabx, 2), {"--force"}, "crc_recomputed@2 |  | true", 0},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        write_file(folder / "in.png", c.input);
        std::vector<std::string> args = {"repair", "--json", "in.png", "-o", "out.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = run_cli(args, folder.path);
        EXPECT_EQ(run.status, c.status) << run.err;
        write_file(folder / "report.json", run.out);
        EXPECT_EQ(json_summary(folder.path), c.summary + "\n") << run.out;
        EXPECT_EQ(read_file(folder / "in.png"), c.input);
        if (c.status != 0) {
            EXPECT_FALSE(file_exists(folder / "out.png"));
            continue;
        }
        const Bytes out = read_file(folder / "out.png");
        EXPECT_EQ(image_data(out), image_data(c.input));
        EXPECT_EQ(run_cli({"check", "out.png"}, folder.path).out, "out.png: OK\n");
        const std::string pngcheck = command_output_in(folder.path, {"pngcheck", "out.png"});
        EXPECT_EQ(pngcheck.rfind("OK: out.png", 0), 0u) << pngcheck;
        EXPECT_EQ(python(folder.path, "from PIL import Image\n"
                                      "im = Image.open('out.png')\n"
                                      "im.load()\n"
                                      "print(im.size, getattr(im, 'n_frames', 1))\n"),
                  c.input.find("acTL") != Bytes::npos ? "(16, 16) 2\n" : "(16, 16) 1\n");
    }
}

// The report line by line, the files left, and the statuses, byte for byte.
TEST(CliRepair, ReportsWritesAndRefuses)
{
    const Bytes still = still_png();
    const Bytes crc = bad_crc(still, 1);
    const Bytes mended = still;
    const ReferenceChunk text = chunk_at(still, 1);
    const std::string text_at = "chunk 1 tEXt at offset " + std::to_string(text.offset);
    const std::uint32_t right = zlib_crc(still.substr(text.offset + 4, 4 + text.length));
    char hex[64];
    std::snprintf(hex, sizeof hex, "(stored 0x%08X, computed 0x%08X)", right ^ 0x5Au, right);
    const std::string crc_line = "in.png: " + text_at + ": CRC recomputed " + hex + "\n";
    const Bytes short_data = cut_at(still, inside(still, 3, 20));
    const std::string cut_at_text = "chunk 3 IDAT at offset " + std::to_string(chunk_at(still, 3).offset);
    const std::string idat1 = std::to_string(chunk_at(still, 2).offset);
    const std::string idat2 = std::to_string(chunk_at(still, 3).offset);
    const std::string idat_at_text = "chunk 2 IDAT at offset " + std::to_string(chunk_at(still, 2).offset);
    const std::string cut_lines =
        "in.png: " + cut_at_text + ": the file ends inside this chunk: its 20 bytes dropped\n"
        "in.png: at offset " + std::to_string(chunk_at(still, 3).offset) + ": IEND appended\n"
        "in.png: error: " + idat_at_text + ": the image data ends after 148 of 784 bytes: its zlib stream is "
        "unfinished\n";
    const Bytes cabx = png_of({chunk("IHDR", ihdr_of(kFormat)), chunk("caBX", "manifest"),
                               chunk("IDAT", image_stream()), chunk("IEND", "")});
    run_cli_cases({
        {"a bad CRC mended in place", {{"in.png", crc}}, {"repair", "-i", "in.png"}, crc_line + "in.png: OK\n", "", 0,
         {{"in.png", mended}}},
        {"-n writes nothing", {{"in.png", crc}}, {"repair", "-n", "in.png"},
         crc_line + "in.png: OK (-n: nothing written)\n", "", 0},
        {"-q says nothing of a file it mends", {{"in.png", crc}}, {"repair", "-q", "-o", "out.png", "in.png"}, "", "",
         0, {{"out.png", mended}}},
        {"nothing to mend", {{"in.png", still}}, {"repair", "-i", "in.png"}, "in.png: OK\n", "", 0},
        {"still invalid: the original stays", {{"in.png", short_data}}, {"repair", "-i", "in.png"},
         cut_lines + "in.png: invalid; nothing written (--force writes it)\n", "", 1},
        {"-q tells only what stays wrong", {{"in.png", short_data}}, {"repair", "-q", "-i", "in.png"},
         "in.png: error: " + idat_at_text + ": the image data ends after 148 of 784 bytes: its zlib stream is "
         "unfinished\n"
         "in.png: invalid; nothing written (--force writes it)\n", "", 1},
        {"--force writes it all the same", {{"in.png", short_data}}, {"repair", "--force", "-o", "out.png", "in.png"},
         cut_lines + "in.png: invalid; written as --force asks\n", "", 1,
         {{"out.png", short_data.substr(0, chunk_at(still, 3).offset) + chunk("IEND", "")}}},
        {"content credentials refused, the other file mended", {{"in.png", bad_crc(cabx, 2)}, {"b.png", crc}},
         {"repair", "-i", "in.png", "b.png"},
         "b.png: " + text_at + ": CRC recomputed " + hex + "\nb.png: OK\n",
         failure("in.png", "holds content credentials (caBX), whose signature any change breaks; "
                           "--force changes it anyway"),
         2, {{"b.png", mended}}},
        {"--json -q: a line only for the file still invalid", {{"a.png", crc}, {"b.png", short_data}},
         {"repair", "--json", "-q", "-n", "a.png", "b.png"},
         "{\"file\":\"b.png\",\"repairs\":[{\"code\":\"partial_chunk_dropped\",\"message\":\"the file ends "
         "inside this chunk: its 20 bytes dropped\",\"chunk\":3,\"type\":\"IDAT\",\"offset\":" + idat2 +
             "},{\"code\":\"iend_appended\",\"message\":\"IEND appended\",\"chunk\":null,\"type\":\"IEND\","
             "\"offset\":" + idat2 +
             "}],\"unrepaired\":[{\"code\":\"image_data_truncated\",\"message\":\"the image data ends after 148 "
             "of 784 bytes: its zlib stream is unfinished\",\"chunk\":2,\"type\":\"IDAT\",\"offset\":" + idat1 +
             "}],\"valid\":false}\n",
         "", 1},
        {"neither -o, -i nor -n", {{"in.png", crc}}, {"repair", "in.png"}, "",
         usage_error("give -o OUT, or -i to replace FILE", "repair"), 2},
        {"-p is taken", {{"in.png", crc}}, {"repair", "-p", "-q", "-i", "in.png"}, "", "", 0, {{"in.png", mended}}},
        {"-r and -j: the files under a folder, in order",
         {{"d/", ""}, {"d/a.png", crc}, {"d/b.png", still}},
         {"repair", "-r", "-j", "2", "-n", "d"},
         native("d/a.png") + ": " + text_at + ": CRC recomputed " + hex + "\n" + native("d/a.png") +
             ": OK (-n: nothing written)\n" + native("d/b.png") + ": OK\n"},
    });
}

// A file with nothing to mend is left as it is: not even replaced by a copy.
TEST(CliRepair, LeavesASoundFileAlone)
{
    TempFolder folder;
    write_file(folder / "in.png", still_png());
    struct stat before = {};
    ASSERT_EQ(stat((folder / "in.png").c_str(), &before), 0);
    const RunResult run = run_cli({"repair", "-i", "in.png"}, folder.path);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat after = {};
    ASSERT_EQ(stat((folder / "in.png").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// Every cut and, sampled, changed bytes of a small file through repair: it
// never crashes, and a chunk of the input that is whole, sound and before
// IEND is in the output, byte for byte, whenever one is written.
TEST(CliRepair, SweepNeverLosesASoundChunk)
{
    const Bytes png = still_png();
    // Sanitized programs start many times slower: fewer places, as the other sweeps take.
    const std::size_t step = programs_are_sanitized() ? 29 : 7;
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (std::size_t size = 0; size < png.size(); size += step)
        inputs.push_back({"cut at " + std::to_string(size), png.substr(0, size)});
    for (std::size_t at = 0; at < png.size(); at += step) {
        Bytes changed = png;
        changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
        inputs.push_back({"bit flipped at " + std::to_string(at), changed});
    }
    TempFolder folder;
    for (const auto& [label, input] : inputs) {
        SCOPED_TRACE(label);
        write_file(folder / "in.png", input);
        std::remove((folder / "out.png").c_str());
        const RunResult run = run_cli({"repair", "--force", "--json", "-o", "out.png", "in.png"}, folder.path);
        ASSERT_EQ(run.signal, 0);
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
        if (!file_exists(folder / "out.png"))
            continue;
        const Bytes out = read_file(folder / "out.png");
        const ReferenceImage ref = read_reference(input);
        for (const ReferenceChunk& c : ref.chunks) {
            if (c.type == "IEND")
                break;
            const Bytes whole = input.substr(c.offset, 12 + c.length);
            if (zlib_crc(whole.substr(4, 4 + c.length)) != static_cast<std::uint32_t>(
                    (static_cast<std::uint8_t>(whole[8 + c.length]) << 24) |
                    (static_cast<std::uint8_t>(whole[9 + c.length]) << 16) |
                    (static_cast<std::uint8_t>(whole[10 + c.length]) << 8) |
                    static_cast<std::uint8_t>(whole[11 + c.length])))
                continue;
            EXPECT_NE(out.find(whole), Bytes::npos) << c.type << " at " << c.offset;
        }
        // What repair says of its result is what check says.
        const bool said_valid = run.out.find("\"valid\":true") != std::string::npos;
        EXPECT_EQ(run_cli({"check", "-q", "out.png"}, folder.path).status, said_valid ? 0 : 1) << run.out;
    }
}
