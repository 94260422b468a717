// pngchunk-cli text end to end: listings and values byte for byte, edited
// files byte for byte (or chunk by chunk where zlib's output may differ),
// the readers people use reading what it writes and the other way round,
// and large values and bombs in little memory.
#include "cli_runner.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

#include <climits>
#include <set>
#include <cstdio>
#include <sstream>
#include <zlib.h>

namespace {

// --- Fixtures -------------------------------------------------------------

const Bytes kIdat("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12);
// One NUL byte; the length is passed so that the NUL is kept as data instead of ending the
// literal, and the text-chunk builders below use it as their field separator.
const Bytes kNul("\0", 1);
// A chunk that is not text, placed among text chunks so that listings must leave it out and edits
// must keep it where it stood.
const Bytes kPhys = chunk("pHYs", be32(2835) + be32(2835) + "\x01");
// Its presence makes any edit that changes the file be refused unless --force is given, as
// ContentCredentials checks.
const Bytes kCredentials = chunk("caBX", "c2pa manifest store");

// Compresses `data` into a complete zlib stream (header, deflate data, Adler-32) at `level`, which
// defaults to 9.
Bytes deflated(const Bytes& data, int level = 9)
{
    // compressBound gives the worst-case output size, so one compress2 call always has room and no
    // retry loop is needed.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), level);
    // compress2 writes the bytes it really produced back into `size`; the rest of the worst-case
    // buffer is cut off.
    out.resize(size);
    return out;
}

// A tEXt's data is the keyword, one NUL, then the Latin-1 text up to the end of the chunk, with no
// terminator after it.
Bytes text_chunk(const Bytes& keyword, const Bytes& latin1)
{
    return chunk("tEXt", keyword + kNul + latin1);
}

// The second NUL is the compression method byte; 0 is the only method, and a deflate stream
// follows it.
Bytes ztxt_chunk(const Bytes& keyword, const Bytes& latin1)
{
    return chunk("zTXt", keyword + kNul + kNul + deflated(latin1));
}

// The data is keyword NUL, compression flag, compression method 0, language NUL, translated
// keyword NUL, text. For example, itxt_chunk("Title", "x", "de", "Titel") gives
// "Title\0\0\0de\0Titel\0x".
Bytes itxt_chunk(const Bytes& keyword, const Bytes& utf8, const Bytes& language = "", const Bytes& translated = "",
                 bool compressed = false)
{
    // The flag is 1 when compressed and 0 when not; the method byte that follows it is 0 in both
    // cases, and only the text itself is deflated.
    return chunk("iTXt", keyword + kNul + (compressed ? "\x01" : kNul) + kNul + language + kNul + translated + kNul +
                             (compressed ? deflated(utf8) : utf8));
}

// Signature, IHDR, the chunks `before` the image data, IDAT, those `after` it, IEND.
Bytes png_with(const std::vector<Bytes>& before, const std::vector<Bytes>& after = {})
{
    // Each test's chunk order depends on this layout: edits put new text chunks just before the
    // first IDAT, so `before` stands where new chunks land and `after` lies between IDAT and IEND.
    Bytes png = kSignature + chunk("IHDR", ihdr_data());
    for (const Bytes& c : before)
        png += c;
    // One IDAT with fixed data; it is never decoded, and it only marks where new chunks go.
    png += chunk("IDAT", kIdat);
    for (const Bytes& c : after)
        png += c;
    // IEND closes the file with empty data. Tests that need chunks after IEND append them to the
    // returned bytes.
    return png + chunk("IEND", "");
}

// The listing's heading of a text chunk.
std::string heading(const std::string& keyword, const std::string& type, int index, const std::string& more = "")
{
    // For example, heading("Comment", "zTXt", 3, ", compressed") gives "Comment (zTXt, chunk 3,
    // compressed)\n". Chunks are numbered with IHDR as 0, so the first chunk after IHDR is chunk
    // 1.
    return keyword + " (" + type + ", chunk " + std::to_string(index) + more + ")\n";
}

// Three characters in 9 bytes of UTF-8; KeywordsOnly expects that size in its listing.
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
const std::string kTitleInJapanese = "\xE8\xAA\xAC\xE6\x98\x8E";      // 説明

// How the listing shows "Café": the console of the Windows program has no é.
std::string cafe_shown()
{
    return target_is_windows() ? "Caf\\u00e9" : "Caf\xC3\xA9";
}

// --- Reading PNG files back, independently of the program -----------------

Bytes inflated(const Bytes& stream)
{
    // Zero-initialising the stream leaves zalloc, zfree and opaque null, so inflateInit uses
    // zlib's default allocators.
    z_stream z{};
    inflateInit(&z);
    // zlib's next_in is not const-qualified, but inflate only reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    Bytes out;
    // Output is drained 64 KiB at a time, so any size of text can be inflated without knowing it
    // in advance.
    char buffer[65536];
    int result = Z_OK;
    // Z_OK means progress was made and more may follow. A complete stream ends the loop with
    // Z_STREAM_END. A truncated stream ends it with Z_BUF_ERROR, and garbage ends it with
    // Z_DATA_ERROR.
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        // The bytes produced in this round are the buffer's size minus the space inflate left
        // unused.
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    // Frees zlib's state whatever the result, including after an error.
    inflateEnd(&z);
    // Anything other than a clean end, such as the "not zlib" bytes of the broken zTXt fixtures,
    // becomes a fixed marker, so expected chunk lines stay plain strings.
    return result == Z_STREAM_END ? out : "<not zlib>";
}

// Every chunk of `png`, one line each: its type, and for text chunks their
// fields and text (decompressed); "bad CRC" where the CRC is wrong.
std::vector<std::string> chunks_of(const Bytes& png)
{
    // Reading starts after the 8-byte signature; the signature itself is not checked.
    std::vector<std::string> lines;
    std::size_t at = 8;
    // A chunk needs at least 12 bytes: 4 of length, 4 of type and 4 of CRC. Trailing bytes shorter
    // than that are ignored.
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        // The length is big-endian; it is assembled byte by byte so the result does not depend on
        // the host's byte order.
        const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (p[2] << 8) | p[3];
        const Bytes type = png.substr(at + 4, 4);
        // substr stops at the end of the string, so a length that runs past the file yields
        // shorter data instead of throwing.
        const Bytes data = png.substr(at + 8, length);
        std::string line = type;
        // PNG's CRC covers the type and the data but not the length; it is compared as the
        // big-endian bytes stored after the data.
        if (png.substr(at + 8 + length, 4) != be32(zlib_crc(type + data)))
            line += " bad CRC";
        // Every text type puts its keyword before the first NUL, so one search serves all three
        // branches below.
        const std::size_t nul = data.find('\0');
        if (type == "tEXt") {
            line += " " + data.substr(0, nul) + "=" + data.substr(nul + 1);
        } else if (type == "zTXt") {
            // The byte after the NUL is the compression method, which is skipped; the zlib stream
            // starts two bytes past the NUL.
            line += " " + data.substr(0, nul) + "=" + inflated(data.substr(nul + 2));
        } else if (type == "iTXt") {
            // For iTXt the compression flag sits right after the keyword's NUL, and the method
            // byte follows it, so the language starts at nul + 3.
            const bool compressed = data[nul + 1] == 1;
            // The language and the translated keyword are each NUL-terminated, so two more
            // searches bound them; the text is everything after the second.
            const std::size_t language_end = data.find('\0', nul + 3);
            const std::size_t translated_end = data.find('\0', language_end + 1);
            const Bytes text = data.substr(translated_end + 1);
            // Gives lines such as "iTXt compressed [en|Tale] Story=x"; an empty language and
            // translated keyword show as "[|]".
            line += std::string(compressed ? " compressed" : "") + " [" + data.substr(nul + 3, language_end - nul - 3) +
                    "|" + data.substr(language_end + 1, translated_end - language_end - 1) + "] " +
                    data.substr(0, nul) + "=" + (compressed ? inflated(text) : text);
        }
        // A chunk of any other type is still listed, by its type alone, so the expected vectors
        // pin the full chunk order.
        lines.push_back(line);
        // Each chunk takes its data length plus 12 bytes of framing.
        at += 12 + length;
    }
    return lines;
}

// Under Wine each run of the program costs about half a second. The Windows
// program runs the cases named here, where it has code of its own (console
// text in code page 932, the command line's code page, the standard streams,
// replacing files, its zlib); the host runs every case.
std::vector<CliCase> also_on_windows(std::vector<CliCase> cases, const std::set<std::string>& names)
{
    // Counts how many cases matched a name. The check below then catches a misspelt name, which
    // would otherwise silently drop that case from the Windows run.
    std::size_t named = 0;
    for (CliCase& c : cases) {
        named += names.count(c.name);
        // A case already marked POSIX-only stays so; otherwise only cases named in `names` also
        // run on Windows.
        c.posix_only = c.posix_only || names.count(c.name) == 0;
    }
    EXPECT_EQ(named, names.size()) << "a name for Windows matches no case";
    return cases;
}

// --- Listing ---------------------------------------------------------------------

TEST(CliText, Listing)
{
    // Chunk numbers here: IHDR 0, Title 1, pHYs 2, Comment 3, Description 4, workflow 5, IDAT 6,
    // Empty 7. The headings below use these numbers, which skip the pHYs and IDAT chunks they
    // leave out.
    const Bytes each_kind = png_with({text_chunk("Title", "Sunset\nover the bay"), kPhys, ztxt_chunk("Comment", "zipped"),
                                      itxt_chunk("Description", kJapanese, "ja", kTitleInJapanese),
                                      itxt_chunk("workflow", "{\"a\":1}", "", "", true)},
                                     {text_chunk("Empty", "")});
    // Each line of a text is indented by four spaces, so "Sunset\nover the bay" becomes two
    // indented lines. The empty text of Empty adds no line under its heading.
    const std::string each_kind_listed =
        heading("Title", "tEXt", 1) + "    Sunset\n    over the bay\n" + heading("Comment", "zTXt", 3, ", compressed") +
        "    zipped\n" +
        heading("Description", "iTXt", 4, ", language ja, translated keyword " + kTitleInJapanese) + "    " +
        kJapanese + "\n" + heading("workflow", "iTXt", 5, ", compressed") + "    {\"a\":1}\n" +
        heading("Empty", "tEXt", 7);
    // The zTXt holds method 0 followed by bytes that are no zlib stream. The listing reports it in
    // place and still shows the tEXt chunks on both sides.
    const Bytes broken = png_with({text_chunk("A", "first"), chunk("zTXt", Bytes("Broken\0\0", 8) + "not zlib"),
                                   text_chunk("B", "second")});
    // Each chunk hits one decoding error: a keyword starting with a space, no NUL at all, bytes in
    // an iTXt that are not UTF-8, compression method 1, a stream cut after 10 bytes, and an ESC in
    // the keyword, which the heading shows escaped as \x1b.
    const Bytes undecodable =
        png_with({text_chunk(" lead", "x"), chunk("tEXt", "no separator"), itxt_chunk("Bad", "Caf\xE9"),
                  chunk("zTXt", Bytes("Method\0\x01", 8) + deflated("x")),
                  chunk("zTXt", Bytes("Short\0\0", 7) + deflated("a longer text, cut short").substr(0, 10)),
                  chunk("tEXt", Bytes("k\x1b[2J\0v", 7))});
    // The prefix of every per-chunk error line in the listing, at the text's indentation.
    const std::string error = "    error: ";
    // A 5-byte text puts the --max-size boundary between 5 (read) and 4 (refused).
    const Bytes sized = png_with({text_chunk("Size", "12345")});
    // The set that closes this list names the cases that the Windows program also runs. Two of
    // them show sizes being parsed: 1k means 1024, so the 5-byte text passes, while 1.5k is
    // refused as a usage error with status 2.
    run_cli_cases(also_on_windows({
        {"each kind in file order, decoded; other chunks left out", {{"in.png", each_kind}}, {"text", "in.png"},
         each_kind_listed},
        {"Latin-1 decoded", {{"in.png", png_with({text_chunk("Title", "Caf\xE9")})}}, {"text", "in.png"},
         heading("Title", "tEXt", 1) + "    " + cafe_shown() + "\n"},
        {"a broken zTXt is listed with its error, the others still", {{"in.png", broken}}, {"text", "in.png"},
         heading("A", "tEXt", 1) + "    first\n" + heading("Broken", "zTXt", 2, ", compressed") + error +
             "the compressed text is damaged\n" + heading("B", "tEXt", 3) + "    second\n"},
        {"chunks that cannot be decoded: data, not failures", {{"in.png", undecodable}}, {"text", "in.png"},
         heading(" lead", "tEXt", 1) + error + "the keyword starts with a space\n" +
             heading("no separator", "tEXt", 2) + error + "no NUL ends the keyword\n" +
             heading("Bad", "iTXt", 3) + error + "the text is not valid UTF-8\n" +
             heading("Method", "zTXt", 4, ", compressed") + error + "unknown compression method\n" +
             heading("Short", "zTXt", 5, ", compressed") + error + "the compressed text is cut short\n" +
             heading("k\\x1b[2J", "tEXt", 6) + error +
             "the keyword holds a character that is not printable Latin-1\n"},
        {"control characters of a text go into a pipe as they are",
         {{"in.png", png_with({itxt_chunk("Color", "\x1b[31mred\r\n")})}}, {"text", "in.png"},
         heading("Color", "iTXt", 1) + "    \x1b[31mred\r\n"},
        {"--max-size: a text of exactly that size is read", {{"in.png", sized}},
         {"text", "--max-size", "5", "in.png"}, heading("Size", "tEXt", 1) + "    12345\n"},
        {"--max-size: one byte more is not", {{"in.png", sized}}, {"text", "--max-size=4", "in.png"},
         heading("Size", "tEXt", 1) + error + "the text is larger than --max-size allows\n"},
        {"no text chunks: nothing", {{"in.png", png_with({})}}, {"text", "in.png"}, ""},
        {"fields in front of the text beyond the first MiB are not read",
         {{"in.png", png_with({itxt_chunk("Huge", "x", "en", std::string((1 << 20) + 1, 'k'))})}}, {"text", "in.png"},
         heading("Huge", "iTXt", 1, ", language en") + error + "the fields in front of the text are longer than 1 MiB\n"},
        {"several files, one missing: headings, the others listed, status 1",
         {{"a.png", sized}, {"b.png", png_with({})}, {"c.png", sized}},
         {"text", "a.png", "missing.png", "b.png", "c.png"},
         "a.png:\n" + heading("Size", "tEXt", 1) + "    12345\n\nb.png:\n\nc.png:\n" + heading("Size", "tEXt", 1) +
             "    12345\n",
         failure("missing.png", "no such file"), 1},
        {"not a PNG file", {{"in.png", "hello"}}, {"text", "in.png"}, "", failure("in.png", "not a PNG file"), 1},
        {"standard input from a pipe", {}, {"text", "-"}, heading("Size", "tEXt", 1) + "    12345\n", "", 0, {}, sized,
         true},
        {"standard input twice", {}, {"text", "-", "-"}, "",
         usage_error("standard input (-) can be read only once", "text"), 2},
        {"an edit's option without an edit", {{"in.png", sized}}, {"text", "in.png", "--compress"}, "",
         usage_error("option needs an edit (--set, --set-file or --delete): --compress", "text"), 2},
        {"-o without an edit", {{"in.png", sized}}, {"text", "in.png", "-o", "out.png"}, "",
         usage_error("option needs an edit (--set, --set-file or --delete): --output", "text"), 2,
         {{"out.png", kAbsent}}},
        {"--max-size takes a size", {{"in.png", sized}}, {"text", "--max-size", "1.5k", "in.png"}, "",
         usage_error("--max-size takes a size in bytes, such as 1048576, 64M or 1GiB: 1.5k", "text"), 2},
        {"--max-size: 1k is 1024 bytes", {{"in.png", sized}}, {"text", "--max-size", "1k", "in.png"},
         heading("Size", "tEXt", 1) + "    12345\n"},
    }, {"each kind in file order, decoded; other chunks left out", "Latin-1 decoded", "control characters of a text go into a pipe as they are", "several files, one missing: headings, the others listed, status 1", "standard input from a pipe"}));
}

// The JSON Lines, read back by Python's json module.
TEST(CliText, ListingJsonParses)
{
    // One file mixes good and broken texts, and the run also names a missing file and a file that
    // is not PNG, so every kind of JSON line is parsed.
    TempFolder folder;
    write_file(folder / "a.png",
               png_with({text_chunk("Title", "Caf\xE9"), ztxt_chunk("Comment", "line\nbreak \"quoted\""),
                         itxt_chunk("Description", kJapanese, "ja", kTitleInJapanese, true),
                         chunk("zTXt", Bytes("Broken\0\0", 8) + "not zlib"), text_chunk("Odd", Bytes("a\0b\x01", 4))}));
    // The second iTXt's compression flag is 2, which is neither 0 nor 1, so the listing reports an
    // unknown flag.
    write_file(folder / "b.png", png_with({itxt_chunk("Bad", "\xFF"), chunk("iTXt", Bytes("T\0\x02\0\0\0x", 7))}));
    write_file(folder / "c.txt", "not a PNG");
    // Listing goes on past the two failing files, yet the status is 1, and their errors go to
    // standard error as well as into the JSON.
    const RunResult result = run_cli({"text", "--json", "a.png", "missing.png", "b.png", "c.txt"}, folder.path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, console_text(failure("missing.png", "no such file") + failure("c.txt", "not a PNG file")));
    // The JSON lines must not contain a carriage return.
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << "JSON Lines end in LF everywhere";
    // The output goes into a file so that Python reads it as UTF-8, independently of the console's
    // encoding.
    write_file(folder / "out.json", result.out);
    // The script checks each object's exact set of keys and prints its values through ascii(), so
    // non-ASCII text compares as fixed escapes. For example, the Latin-1 é comes back as '\xe9',
    // which shows it was decoded to that character and not passed on as a raw byte.
    const char* script =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    if 'error' in o:\n"
        "        print(o['file'], 'error:', o['error'], sorted(o))\n"
        "        continue\n"
        "    assert sorted(o) == ['file', 'texts'], sorted(o)\n"
        "    print(o['file'])\n"
        "    for t in o['texts']:\n"
        "        value = 'text' if 'text' in t else 'error'\n"
        "        names = ['chunk', 'compressed', 'keyword', 'language', 'translated_keyword', 'type', value]\n"
        "        assert sorted(t) == sorted(names), sorted(t)\n"
        "        print(' ', t['chunk'], t['type'], ascii(t['keyword']), value, ascii(t[value]), t['compressed'],\n"
        "              ascii(t['language']), ascii(t['translated_keyword']))\n";
    // Runs the system's Python on the script with out.json as its argument, in the test folder.
    const std::string view = command_output_in(folder.path, {"/usr/bin/python3", "-c", script, "out.json"});
    EXPECT_EQ(view,
              "a.png\n"
              "  1 tEXt 'Title' text 'Caf\\xe9' False '' ''\n"
              "  2 zTXt 'Comment' text 'line\\nbreak \"quoted\"' True '' ''\n"
              "  3 iTXt 'Description' text '\\u65e5\\u672c\\u8a9e' True 'ja' '\\u8aac\\u660e'\n"
              "  4 zTXt 'Broken' error 'the compressed text is damaged' True '' ''\n"
              "  5 tEXt 'Odd' error 'the text holds a NUL byte, which no text chunk may hold' False '' ''\n"
              "missing.png error: no such file ['error', 'file']\n"
              "b.png\n"
              "  1 iTXt 'Bad' error 'the text is not valid UTF-8' False '' ''\n"
              "  2 iTXt 'T' error 'unknown compression flag' False '' ''\n"
              "c.txt error: not a PNG file ['error', 'file']\n");
}

// --- --get -----------------------------------------------------------------------

// --keywords: one line per text, without the text; the size is the text's
// in UTF-8, as --get writes it.
TEST(CliText, KeywordsOnly)
{
    // A zTXt whose stream is not zlib, so the keyword lines end with an error line in place of a
    // size.
    const Bytes broken = chunk("zTXt", Bytes("bad\0\0", 5) + "not zlib");
    // The sizes below are of UTF-8: Title's "Caf\xE9" is 4 bytes in the file but is listed as 5,
    // because é takes two bytes in UTF-8. The 5000 bytes of notes are counted after inflating.
    const Bytes file = png_with({text_chunk("Title", "Caf\xE9"), ztxt_chunk("notes", Bytes(5000, 'n')),
                                 itxt_chunk("Story", kJapanese, "ja", kTitleInJapanese, true), broken});
    // The command name passed to usage_error, whose message text depends on it.
    const std::string rules = "text";
    const std::string bad = "bad (zTXt, compressed): error: the compressed text is damaged\n";
    run_cli_cases(also_on_windows({
        {"plain", {{"in.png", file}}, {"text", "--keywords", "in.png"},
         "Title (tEXt): 5 bytes\nnotes (zTXt, compressed): 5000 bytes\nStory (iTXt, compressed, language ja): 9 "
         "bytes\n" + bad,
         "", 0},
        {"JSON", {{"in.png", file}, {"b.png", png_with({})}}, {"text", "--keywords", "--json", "in.png", "b.png"},
         "{\"file\":\"in.png\",\"keywords\":["
         "{\"chunk\":1,\"type\":\"tEXt\",\"keyword\":\"Title\",\"compressed\":false,\"language\":\"\",\"size\":5},"
         "{\"chunk\":2,\"type\":\"zTXt\",\"keyword\":\"notes\",\"compressed\":true,\"language\":\"\",\"size\":5000},"
         "{\"chunk\":3,\"type\":\"iTXt\",\"keyword\":\"Story\",\"compressed\":true,\"language\":\"ja\",\"size\":9},"
         "{\"chunk\":4,\"type\":\"zTXt\",\"keyword\":\"bad\",\"compressed\":true,\"language\":\"\","
         "\"error\":\"the compressed text is damaged\"}]}\n"
         "{\"file\":\"b.png\",\"keywords\":[]}\n",
         "", 0, {}, "", false, true},  // JSON Lines end in LF everywhere
        {"with --get", {{"in.png", file}}, {"text", "--keywords", "in.png", "--get", "Title"}, "",
         usage_error("option not allowed with --get: --keywords", rules), 2},
        {"with an edit", {{"in.png", file}}, {"text", "--keywords", "in.png", "--delete", "Title", "-i"}, "",
         usage_error("option not allowed with an edit: --keywords", rules), 2},
    }, {"JSON"}));
    // The Japanese run below relies on choosing the language through environment variables.
    if (target_is_windows())
        return;  // Windows chooses the language from the user's settings
    TempFolder folder;
    write_file(folder / "in.png", file);
    // Runs the program directly, with Japanese asked for through LANGUAGE and a UTF-8 locale
    // through LC_ALL.
    RunOptions japanese;
    japanese.folder = folder.path;
    japanese.program = cli_program();
    japanese.environment = {"LANGUAGE=ja", "LC_ALL=C.UTF-8"};
    const RunResult listed = run_program({"text", "--keywords", "in.png"}, "", japanese);
    EXPECT_EQ(listed.status, 0);
    // Only the lines before the broken chunk are compared, so the translation of its error message
    // is not pinned.
    EXPECT_EQ(listed.out.substr(0, listed.out.find("bad")),
              "Title (tEXt): 5 バイト\nnotes (zTXt, 圧縮): 5000 バイト\nStory (iTXt, 圧縮, 言語 ja): 9 バイト\n");
    // The JSON's words are English in every language.
    EXPECT_EQ(run_program({"text", "--keywords", "--json", "in.png"}, "", japanese).out,
              run_cli({"text", "--keywords", "--json", "in.png"}, folder.path).out);
}

// The file holds a second Title after IDAT, so --get must return the first Title's value and not
// this later one.
TEST(CliText, Get)
{
    // The later "second" Title must not be returned, so --get gives the text of the first chunk
    // with the keyword.
    const Bytes kinds = png_with({text_chunk("Title", "Caf\xE9"), ztxt_chunk("Comment", "zipped\n"),
                                  itxt_chunk("workflow", "{\"a\": \"" + kJapanese + "\"}\n", "", "", true),
                                  chunk("zTXt", Bytes("Broken\0\0", 8) + "not zlib")},
                                 {text_chunk("Title", "second")});
    run_cli_cases(also_on_windows({
        {"Latin-1 comes out as UTF-8, nothing added", {{"in.png", kinds}}, {"text", "in.png", "--get", "Title"},
         "Caf\xC3\xA9", "", 0, {}, "", false, true},
        {"a zTXt, its line end kept", {{"in.png", kinds}}, {"text", "--get=Comment", "in.png"}, "zipped\n", "", 0, {},
         "", false, true},
        {"a compressed iTXt, exactly", {{"in.png", kinds}}, {"text", "in.png", "--get", "workflow"},
         "{\"a\": \"" + kJapanese + "\"}\n", "", 0, {}, "", false, true},
        {"keywords are case-sensitive", {{"in.png", kinds}}, {"text", "in.png", "--get", "title"}, "",
         failure("in.png", "no text chunk has this keyword: title"), 1, {}, "", false, true},
        {"a broken text: status 1 and nothing written", {{"in.png", kinds}}, {"text", "in.png", "--get", "Broken"}, "",
         failure("in.png", "Broken: the compressed text is damaged"), 1, {}, "", false, true},
        {"over --max-size", {{"in.png", kinds}}, {"text", "in.png", "--get", "Title", "--max-size", "3"}, "",
         failure("in.png", "Title: the text is larger than --max-size allows"), 1, {}, "", false, true},
        {"from a pipe", {}, {"text", "-", "--get", "Comment"}, "zipped\n", "", 0, {}, kinds, true, true},
        {"not a PNG file", {{"in.png", "hello"}}, {"text", "in.png", "--get", "Title"}, "",
         failure("in.png", "not a PNG file"), 1},
        {"two files", {{"in.png", kinds}}, {"text", "in.png", "in.png", "--get", "Title"}, "",
         usage_error("--get reads one FILE", "text"), 2},
        {"with --json", {{"in.png", kinds}}, {"text", "in.png", "--json", "--get", "Title"}, "",
         usage_error("option not allowed with --get: --json", "text"), 2},
        {"with an edit", {{"in.png", kinds}}, {"text", "in.png", "--get", "Title", "--delete", "Title", "-i"}, "",
         usage_error("option not allowed with --get: --delete", "text"), 2},
        {"a keyword that breaks the rules", {{"in.png", kinds}}, {"text", "in.png", "--get", "Title "}, "",
         usage_error("the keyword ends with a space: Title ", "text"), 2},
        {"a keyword that is not Latin-1", {{"in.png", kinds}}, {"text", "in.png", "--get", kJapanese}, "",
         usage_error("KEYWORD must be Latin-1 (one byte per character in the file): " + kJapanese, "text"), 2, {},
         "", false, false, true},
    }, {"Latin-1 comes out as UTF-8, nothing added", "a compressed iTXt, exactly", "a broken text: status 1 and nothing written", "from a pipe"}));
}

// --- Edits -------------------------------------------------------------------------

TEST(CliText, Edits)
{
    // Most cases below edit `base`, whose chunks are Title, pHYs, Comment, then IDAT.
    const Bytes title = text_chunk("Title", "Sunset");
    const Bytes comment = text_chunk("Comment", "old");
    const Bytes base = png_with({title, kPhys, comment});
    // An iTXt with language de and a translated keyword, for the cases that check whether those
    // fields are kept or replaced.
    const Bytes international = png_with({itxt_chunk("Title", "x", "de", "Titel"), kPhys});
    // The name of the output file, as a key of the expected-files maps.
    const Bytes out = "out.png";
    // Several cases show the placement rules. A new keyword goes just before IDAT. Duplicates
    // collapse into one chunk where the first stood. After --set B=1, --set A=2 and --set B=3, B
    // comes before A and holds 3. A tab forces iTXt while a line feed does not. The set that
    // closes this list names the cases that the Windows program also runs.
    run_cli_cases(also_on_windows({
        {"a new keyword: tEXt just before the first IDAT", {{"in.png", base}},
         {"text", "in.png", "--set", "Author=Me", "-o", "out.png"}, "in.png: set Author\n", "", 0,
         {{out, png_with({title, kPhys, comment, text_chunk("Author", "Me")})}}},
        {"replaced where it stood, in its form", {{"in.png", base}},
         {"text", "in.png", "--set", "Title=Night", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({text_chunk("Title", "Night"), kPhys, comment})}}},
        {"Latin-1 from the command line goes into a tEXt as Latin-1", {{"in.png", base}},
         {"text", "in.png", "--set", "Title=Caf\xC3\xA9", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({text_chunk("Title", "Caf\xE9"), kPhys, comment})}}, "", false, false, true},
        {"duplicates: one chunk where the first stood",
         {{"in.png", png_with({title, kPhys, ztxt_chunk("Title", "again")}, {itxt_chunk("Title", "late")})}},
         {"text", "in.png", "--set", "Title=One", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({text_chunk("Title", "One"), kPhys})}}},
        {"--delete removes every copy, of every type",
         {{"in.png", png_with({title, kPhys, ztxt_chunk("Title", "again"), comment}, {itxt_chunk("Title", "late")})}},
         {"text", "in.png", "--delete", "Title", "-o", "out.png"}, "in.png: deleted Title\n", "", 0,
         {{out, png_with({kPhys, comment})}}},
        {"--delete of a chunk whose fields are too long to read",
         {{"in.png", png_with({title, itxt_chunk("Huge", "x", "en", std::string((1 << 20) + 1, 'k'))})}},
         {"text", "in.png", "--delete", "Huge", "-o", "out.png"}, "in.png: deleted Huge\n", "", 0,
         {{out, png_with({title})}}},
        {"--delete of a keyword no chunk has: -o writes the same file", {{"in.png", base}},
         {"text", "in.png", "--delete", "Nothing", "-o", "out.png"}, "", "", 0, {{out, base}}},
        {"setting the value the file holds changes nothing", {{"in.png", base}},
         {"text", "in.png", "--set", "Title=Sunset", "-o", "out.png"}, "", "", 0, {{out, base}}},
        {"a Japanese value makes a tEXt an iTXt in its place", {{"in.png", base}, {"ja.txt", kJapanese}},
         {"text", "in.png", "--set-file", "Title=ja.txt", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({itxt_chunk("Title", kJapanese), kPhys, comment})}}},
        {"a value with a tab goes to iTXt", {{"in.png", base}}, {"text", "in.png", "--set", "Note=a\tb", "-o", "out.png"},
         "in.png: set Note\n", "", 0, {{out, png_with({title, kPhys, comment, itxt_chunk("Note", "a\tb")})}}},
        {"an iTXt keeps its language and translated keyword", {{"in.png", international}},
         {"text", "in.png", "--set", "Title=y", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({itxt_chunk("Title", "y", "de", "Titel"), kPhys})}}},
        {"--lang gives another language and drops the translated keyword", {{"in.png", international}},
         {"text", "in.png", "--set", "Title=y", "--lang", "en-US", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({itxt_chunk("Title", "y", "en-US"), kPhys})}}},
        {"--lang with the same language keeps the translated keyword", {{"in.png", international}},
         {"text", "in.png", "--set", "Title=y", "--lang=de", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({itxt_chunk("Title", "y", "de", "Titel"), kPhys})}}},
        {"--itxt for a Latin-1 value", {{"in.png", base}}, {"text", "in.png", "--itxt", "--set", "A=b", "-o", "out.png"},
         "in.png: set A\n", "", 0, {{out, png_with({title, kPhys, comment, itxt_chunk("A", "b")})}}},
        {"a broken chunk of the keyword is replaced", {{"in.png", png_with({itxt_chunk("Title", "\xFF")})}},
         {"text", "in.png", "--set", "Title=fixed", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({itxt_chunk("Title", "fixed")})}}},
        {"in order: a set, then a delete", {{"in.png", base}},
         {"text", "in.png", "--set", "Title=x", "--delete", "Title", "-o", "out.png"}, "in.png: deleted Title\n", "", 0,
         {{out, png_with({kPhys, comment})}}},
        {"in order: a delete, then a set adds the keyword anew", {{"in.png", base}},
         {"text", "in.png", "--delete", "Title", "--set", "Title=New", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({kPhys, comment, text_chunk("Title", "New")})}}},
        {"in order: the last set decides; new keywords in the order given", {{"in.png", base}},
         {"text", "in.png", "--set", "B=1", "--set", "A=2", "--set", "B=3", "-o", "out.png"},
         "in.png: set B, A\n", "", 0,
         {{out, png_with({title, kPhys, comment, text_chunk("B", "3"), text_chunk("A", "2")})}}},
        {"VALUE splits at the first =; an empty value", {{"in.png", base}},
         {"text", "in.png", "--set", "A=b=c", "--set", "Empty=", "-o", "out.png"}, "in.png: set A, Empty\n", "", 0,
         {{out, png_with({title, kPhys, comment, text_chunk("A", "b=c"), text_chunk("Empty", "")})}}},
        {"no IDAT: before IEND",
         {{"in.png", kSignature + chunk("IHDR", ihdr_data()) + title + chunk("IEND", "")}},
         {"text", "in.png", "--set", "A=1", "-o", "out.png"}, "in.png: set A\n", "", 0,
         {{out, kSignature + chunk("IHDR", ihdr_data()) + title + text_chunk("A", "1") + chunk("IEND", "")}}},
        {"no IDAT nor IEND: after the last chunk, trailing bytes kept",
         {{"in.png", kSignature + chunk("IHDR", ihdr_data()) + "abc"}},
         {"text", "in.png", "--set", "A=1", "-o", "out.png"}, "in.png: set A\n", "", 0,
         {{out, kSignature + chunk("IHDR", ihdr_data()) + text_chunk("A", "1") + "abc"}}},
        {"-i replaces FILE", {{"in.png", base}}, {"text", "-i", "in.png", "--delete", "Comment"},
         "in.png: deleted Comment\n", "", 0,
         {{"in.png", png_with({title, kPhys})}}},
        {"-o FILE replaces it too", {{"in.png", base}}, {"text", "in.png", "--delete", "Comment", "-o", "in.png"},
         "in.png: deleted Comment\n",
         "", 0, {{"in.png", png_with({title, kPhys})}}},
        {"a value from standard input", {{"in.png", base}},
         {"text", "in.png", "--set-file", "Comment=-", "-o", "out.png"}, "in.png: set Comment\n", "", 0,
         {{out, png_with({title, kPhys, text_chunk("Comment", "piped\n")})}}, "piped\n", true},
        {"FILE from a pipe, OUT to standard output", {}, {"text", "-", "--delete", "Title", "-o", "-"},
         png_with({kPhys, comment}), "pngchunk-cli: standard input: deleted Title\n", 0, {}, base, true, true},
        // Readers stop at IEND: a value left there is never read.
        {"the keyword's only chunk after IEND: the new one goes before the image data",
         {{"in.png", png_with({kPhys}) + text_chunk("Title", "old")}}, {"text", "in.png", "--set", "Title=new", "-i"},
         "in.png: set Title\n",
         failure("in.png", "Title: its text chunk stood after IEND, where readers do not look; the new one goes "
                           "before the image data"),
         0, {{"in.png", png_with({kPhys, text_chunk("Title", "new")})}}},
        {"the same value after IEND moves too", {{"in.png", png_with({kPhys}) + title}},
         {"text", "in.png", "--set", "Title=Sunset", "-o", "out.png"}, "in.png: set Title\n",
         failure("in.png", "Title: its text chunk stood after IEND, where readers do not look; the new one goes "
                           "before the image data"),
         0, {{out, png_with({kPhys, title})}}},
        {"a first chunk before IEND takes the value; the one after IEND goes",
         {{"in.png", png_with({title, kPhys}) + text_chunk("Title", "late")}},
         {"text", "in.png", "--set", "Title=new", "-o", "out.png"}, "in.png: set Title\n", "", 0,
         {{out, png_with({text_chunk("Title", "new"), kPhys})}}},
    }, {"a new keyword: tEXt just before the first IDAT", "the keyword's only chunk after IEND: the new one goes before the image data", "a Japanese value makes a tEXt an iTXt in its place", "-i replaces FILE", "-o FILE replaces it too", "a value from standard input", "FILE from a pipe, OUT to standard output"}));
}

// New chunks compressed by the program's zlib, read back here by the test's.
TEST(CliText, CompressedEdits)
{
    // The three chunks are uncompressed, zTXt and compressed iTXt, so every case shows whether an
    // existing chunk keeps its form.
    const Bytes base = png_with({text_chunk("Title", "Sunset"), ztxt_chunk("Comment", "old"),
                                 itxt_chunk("Story", "x", "en", "Tale", true)});
    // One edit, with the decoded chunk lines chunks_of must give for out.png.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> chunks;
        bool on_windows = false;  // where the Windows program's zlib is worth the run under Wine
    };
    // The Japanese value cannot be Latin-1, so it forces an iTXt. When it replaces a zTXt, the new
    // iTXt stays compressed and has an empty language, shown as "[|]".
    const std::vector<Case> cases = {
        {"--compress: a new Latin-1 value is a zTXt, a tEXt replaced becomes one",
         {"--compress", "--set", "Title=Night", "--set", "Author=Me"},
         {"IHDR", "zTXt Title=Night", "zTXt Comment=old", "iTXt compressed [en|Tale] Story=x", "zTXt Author=Me", "IDAT",
          "IEND"},
         true},
        {"a zTXt stays compressed, a compressed iTXt too", {"--set", "Comment=new", "--set-file", "Story=ja.txt"},
         {"IHDR", "tEXt Title=Sunset", "zTXt Comment=new", "iTXt compressed [en|Tale] Story=" + kJapanese, "IDAT",
          "IEND"}},
        {"a zTXt that must become an iTXt stays compressed", {"--set-file", "Comment=ja.txt"},
         {"IHDR", "tEXt Title=Sunset", "iTXt compressed [|] Comment=" + kJapanese,
          "iTXt compressed [en|Tale] Story=x", "IDAT", "IEND"},
         true},
        {"--compress --lang: a compressed iTXt with its language", {"--compress", "--lang", "ja", "--set", "New=x"},
         {"IHDR", "tEXt Title=Sunset", "zTXt Comment=old", "iTXt compressed [en|Tale] Story=x",
          "iTXt compressed [ja|] New=x", "IDAT", "IEND"}},
    };
    // Each case gets a fresh folder, so one case's out.png never stands in for another's.
    for (const Case& c : cases) {
        if (target_is_windows() && !c.on_windows)
            continue;
        SCOPED_TRACE(c.name);
        TempFolder folder;
        write_file(folder / "in.png", base);
        write_file(folder / "ja.txt", kJapanese);
        // The edit's own options come after -o out.png; the order of options between the two does
        // not matter to the program.
        std::vector<std::string> args = {"text", "in.png", "-o", "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = run_cli(args, folder.path);
        // ASSERT stops this case when the run fails, so the chunk check never reads a missing
        // output.
        ASSERT_EQ(result.status, 0) << result.err;
        // The chunks are compared after decoding and not byte for byte, because the program's
        // deflate output may differ from this test's and still inflate to the same text.
        EXPECT_EQ(chunks_of(read_file(folder / "out.png")), c.chunks);
    }
}

TEST(CliText, EditErrors)
{
    const Bytes base = png_with({text_chunk("Title", "Sunset")});
    const std::string rules = "text";
    // Usage errors give status 2 and leave any -o output absent. A value file that is missing or
    // not UTF-8 gives status 1, while one holding a NUL gives 2. A keyword must be at most 79
    // bytes, and a tab in it is shown as ? in the message.
    run_cli_cases(also_on_windows({
        {"no -o, no -i", {{"in.png", base}}, {"text", "in.png", "--set", "A=b"}, "",
         usage_error("give -o OUT, or -i to replace FILE", rules), 2},
        {"both -o and -i", {{"in.png", base}}, {"text", "in.png", "--set", "A=b", "-i", "-o", "out.png"}, "",
         usage_error("give either -o OUT or -i, not both", rules), 2, {{"out.png", kAbsent}}},
        {"-o with two files", {{"a.png", base}, {"b.png", base}}, {"text", "a.png", "b.png", "--set", "A=b", "-o", "o.png"},
         "", usage_error("-o takes one FILE; use -i for several", rules), 2, {{"o.png", kAbsent}}},
        {"-i with standard input", {}, {"text", "-", "--set", "A=b", "-i"}, "",
         usage_error("-i cannot replace standard input", rules), 2},
        {"--set without =", {{"in.png", base}}, {"text", "in.png", "--set", "A", "-i"}, "",
         usage_error("--set takes KEYWORD=VALUE: A", rules), 2},
        {"--set-file without =", {{"in.png", base}}, {"text", "in.png", "--set-file", "A", "-i"}, "",
         usage_error("--set-file takes KEYWORD=PATH: A", rules), 2},
        {"an empty keyword", {{"in.png", base}}, {"text", "in.png", "--set", "=x", "-i"}, "",
         usage_error("the keyword is empty", rules), 2},
        {"a keyword of 80 bytes", {{"in.png", base}}, {"text", "in.png", "--delete", std::string(80, 'k'), "-i"}, "",
         usage_error("the keyword is longer than 79 bytes: " + std::string(80, 'k'), rules), 2},
        {"a leading space", {{"in.png", base}}, {"text", "in.png", "--set", " A=b", "-i"}, "",
         usage_error("the keyword starts with a space:  A", rules), 2},
        {"two spaces in a row", {{"in.png", base}}, {"text", "in.png", "--set", "A  B=b", "-i"}, "",
         usage_error("the keyword holds two spaces in a row: A  B", rules), 2},
        {"a tab in a keyword", {{"in.png", base}}, {"text", "in.png", "--delete", "A\tB", "-i"}, "",
         usage_error("the keyword holds a character that is not printable Latin-1: A?B", rules), 2},
        {"a Japanese keyword", {{"in.png", base}}, {"text", "in.png", "--set", kJapanese + "=x", "-i"}, "",
         usage_error("KEYWORD must be Latin-1 (one byte per character in the file): " + kJapanese, rules), 2, {}, "",
         false, false, true},
        {"a bad language tag", {{"in.png", base}}, {"text", "in.png", "--set", "A=b", "--lang", "en_US", "-i"}, "",
         usage_error("TAG is not a language tag (such as ja or en-US): en_US", rules), 2},
        {"--compress with deletes only", {{"in.png", base}}, {"text", "in.png", "--delete", "A", "--compress", "-i"}, "",
         usage_error("option applies to --set and --set-file only: --compress", rules), 2},
        {"--json with an edit", {{"in.png", base}}, {"text", "in.png", "--delete", "A", "--json", "-i"}, "",
         usage_error("option not allowed with an edit: --json", rules), 2},
        {"standard input twice", {}, {"text", "-", "--set-file", "A=-", "-o", "out.png"}, "",
         usage_error("standard input (-) can be read only once", rules), 2, {{"out.png", kAbsent}}},
        {"a value file that is not UTF-8: its content is wrong, status 1", {{"in.png", base}, {"v.txt", "Caf\xE9"}},
         {"text", "in.png", "--set-file", "A=v.txt", "-i"}, "", failure("v.txt", "is not valid UTF-8 text"), 1},
        {"a value with a NUL byte is refused", {{"in.png", base}, {"v.txt", Bytes("a\0b", 3)}},
         {"text", "in.png", "--set-file", "A=v.txt", "-i"}, "",
         failure("v.txt", "holds a NUL byte, which no text chunk may hold"), 2},
        {"a value file missing", {{"in.png", base}}, {"text", "in.png", "--set-file", "A=v.txt", "-i"}, "",
         failure("v.txt", "no such file"), 1},
        {"FILE not a PNG file", {{"in.png", "hello"}}, {"text", "in.png", "--set", "A=b", "-o", "out.png"}, "",
         failure("in.png", "not a PNG file"), 1, {{"out.png", kAbsent}}},
        {"FILE missing", {}, {"text", "in.png", "--set", "A=b", "-o", "out.png"}, "", failure("in.png", "no such file"),
         1, {{"out.png", kAbsent}}},
    }, {"a value file that is not UTF-8: its content is wrong, status 1", "FILE not a PNG file"}));
}

// What the in-place test compares before and after a run: the inode shows whether the file was
// replaced, and the mode shows whether its permissions were kept.
struct FileIdentity {
    ino_t inode;
    mode_t mode;
};

FileIdentity identity_of(const std::string& path)
{
    // stat's result is not checked; the struct starts zeroed, so a failed call yields inode 0 and
    // mode 0.
    struct stat st {};
    stat(path.c_str(), &st);
    // Masking with 07777 keeps the permission bits together with setuid, setgid and sticky, and
    // drops the file-type bits, so 0640 compares as 0640.
    return {st.st_ino, st.st_mode & 07777};
}

// -i on several files: each is replaced whole or not at all, keeping its
// mode; one that fails leaves the others done; one the edits leave as it
// is is not written at all.
TEST(CliText, InPlaceOnSeveralFiles)
{
    // a.png and c.png need the edit, b.png fails, and d.png has no prompt, so the run shows all
    // three outcomes at once.
    TempFolder folder;
    const Bytes with_prompt = png_with({text_chunk("prompt", "a cat"), text_chunk("Title", "Sunset")});
    const Bytes without = png_with({text_chunk("Title", "Sunset")});
    write_file(folder / "a.png", with_prompt);
    write_file(folder / "b.png", "not a PNG");
    write_file(folder / "c.png", with_prompt);
    write_file(folder / "d.png", without);
    // The two files get different modes, so a result that kept one file's mode for both, or used a
    // default mode, would be caught.
    chmod((folder / "a.png").c_str(), 0640);
    chmod((folder / "c.png").c_str(), 0604);
    // If the program wrote d.png again through a new file, the inode would change, even though the
    // bytes would compare equal.
    const FileIdentity d_before = identity_of(folder / "d.png");
    const RunResult result =
        run_cli({"text", "-i", "a.png", "b.png", "c.png", "d.png", "--delete", "prompt"}, folder.path);
    // One failure among the files makes the status 1, while the files that succeeded stay edited.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, console_text(failure("b.png", "not a PNG file")));
    EXPECT_EQ(read_file(folder / "a.png"), without);
    EXPECT_EQ(read_file(folder / "b.png"), "not a PNG");
    EXPECT_EQ(read_file(folder / "c.png"), without);
    EXPECT_EQ(read_file(folder / "d.png"), without);
    // The mode check runs only when the target is not Windows.
    if (!target_is_windows()) {
        EXPECT_EQ(identity_of(folder / "a.png").mode, 0640u);
        EXPECT_EQ(identity_of(folder / "c.png").mode, 0604u);
    }
    EXPECT_EQ(identity_of(folder / "d.png").inode, d_before.inode) << "d.png was written though nothing changed";
    // Exactly the four files remain, so no temporary file is left behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
}

// -r: a folder stands for the PNG files under it, for listing and for edits.
TEST(CliText, FoldersWithRecursive)
{
    // The tree has an upper-case .PNG in a subfolder and a .txt beside the PNG files. The expected
    // output shows that the first is included and the second is skipped.
    const Bytes sized = png_with({text_chunk("Size", "12345")});
    const Bytes with_prompt = png_with({text_chunk("prompt", "a cat"), text_chunk("Title", "Sunset")});
    const Bytes without = png_with({text_chunk("Title", "Sunset")});
    const Files tree = {{"d/", ""}, {"d/b.png", sized}, {"d/a.png", with_prompt}, {"d/sub/", ""},
                        {"d/sub/c.PNG", with_prompt}, {"d/notes.txt", "not a PNG"}};
    // The listing goes in path order (a.png, b.png, then sub/c.PNG). The in-place edit reports
    // only the two files it changed, since b.png has no prompt.
    run_cli_cases(also_on_windows({
        {"listed in order of their paths, each under its name", tree, {"text", "-r", "d"},
         native("d/a.png") + ":\n" + heading("prompt", "tEXt", 1) + "    a cat\n" + heading("Title", "tEXt", 2) +
             "    Sunset\n\n" + native("d/b.png") + ":\n" + heading("Size", "tEXt", 1) + "    12345\n\n" +
             native("d/sub/c.PNG") + ":\n" + heading("prompt", "tEXt", 1) + "    a cat\n" +
             heading("Title", "tEXt", 2) + "    Sunset\n"},
        {"edited in place; a file the edits leave as it is stays", tree,
         {"text", "-r", "-i", "d", "--delete", "prompt"},
         native("d/a.png") + ": deleted prompt\n" + native("d/sub/c.PNG") + ": deleted prompt\n", "", 0,
         {{"d/a.png", without}, {"d/sub/c.PNG", without}}},
        {"without -r a folder is an error", tree, {"text", "d"}, "", failure("d", "is a folder"), 1},
    }, {"listed in order of their paths, each under its name"}));
}

TEST(CliText, ContentCredentials)
{
    const Bytes signed_png = png_with({kCredentials, text_chunk("prompt", "a cat")});
    const Bytes plain = png_with({text_chunk("prompt", "a cat")});
    // The refusal message; its status is 2, the same as a usage error, as the cases show.
    const std::string refused = "holds content credentials (caBX), whose signature any change breaks; --force "
                                "changes it anyway";
    // An edit that deletes a keyword the file lacks changes nothing, so it writes nothing and it
    // is not refused. Beside a file that is not PNG (status 1), the refusal's 2 is the status
    // returned. The one named case also runs on Windows.
    run_cli_cases(also_on_windows({
        {"an edit of a signed file is refused", {{"in.png", signed_png}},
         {"text", "in.png", "--delete", "prompt", "-o", "out.png"}, "", failure("in.png", refused), 2,
         {{"out.png", kAbsent}}},
        {"--force edits it", {{"in.png", signed_png}}, {"text", "in.png", "--delete", "prompt", "-i", "--force"},
         "in.png: deleted prompt\n",
         "", 0, {{"in.png", png_with({kCredentials})}}},
        {"an edit that changes nothing is no change", {{"in.png", signed_png}},
         {"text", "in.png", "--delete", "other", "-i"}, "", "", 0},
        {"several files: the others are done, status 2 even beside a failure",
         {{"a.png", plain}, {"b.png", signed_png}, {"c.png", "not a PNG"}},
         {"text", "-i", "a.png", "b.png", "c.png", "--delete", "prompt"}, "a.png: deleted prompt\n",
         failure("b.png", refused) + failure("c.png", "not a PNG file"), 2, {{"a.png", png_with({})}}},
    }, {"several files: the others are done, status 2 even beside a failure"}));
}

// --- The readers people use --------------------------------------------------------

// Pillow refuses to open a file whose compressed text inflates past 1 MiB
// (exactly 1 MiB opens): text refuses to write one unless --force, check
// warns about it, and strip takes it away. Pillow opens every output.
TEST(CliText, CompressedTextCommonReadersRefuse)
{
    // Pillow is run here from the host's Python.
    if (target_is_windows())
        GTEST_SKIP() << "Pillow runs on the host";
    TempFolder folder;
    // Exactly 1 MiB, the largest inflated size Pillow still opens, so the next file is one byte
    // past it.
    const Bytes mebibyte(1 << 20, 'a');
    write_file(folder / "exact.txt", mebibyte);
    write_file(folder / "over.txt", mebibyte + "a");
    write_file(folder / "over-ja.txt", Bytes((1 << 20) - 2, 'a') + kJapanese);  // 1 MiB + 7 bytes of UTF-8
    write_file(folder / "in.png", png_with({text_chunk("Title", "x")}));
    write_file(folder / "zipped.png", png_with({ztxt_chunk("workflow", "{}")}));
    // Builds the start of the refusal message around an inflated size; each case appends its own
    // way out.
    const auto why = [](const std::string& bytes) {
        return "the compressed text would inflate to " + bytes + " bytes, past the 1 MiB that common readers such "
               "as Pillow inflate, and they would refuse to open the file; uncompressed text is not held to that "
               "limit: ";
    };
    const std::string drop = "drop --compress (--force writes it anyway)";
    const std::string first = "--delete KEYWORD before --set makes a new, uncompressed chunk (--force writes it "
                              "anyway)";
    // One run of text with its -o output, and what Pillow makes of that output.
    struct ReaderCase {
        std::vector<std::string> args;  // after "text", then "-o out.png"
        int status;
        std::string err;
        std::string pillow;  // what Pillow makes of out.png: its chunks, or why it refuses it
    };
    // With --compress, exactly 1048576 bytes is written and 1048577 is refused. The same value
    // uncompressed is written as tEXt, and --force writes the oversized zTXt, which Pillow then
    // refuses. A replacement keeps its compressed form, so deleting first is what yields an
    // uncompressed chunk.
    const ReaderCase kCases[] = {
        {{"in.png", "--compress", "--set-file", "workflow=exact.txt"}, 0, "", "zTXt 1048576"},
        {{"in.png", "--compress", "--set-file", "workflow=over.txt"}, 2,
         failure("in.png", "workflow: " + why("1048577") + drop),
         ""},
        {{"in.png", "--compress", "--lang", "ja", "--set-file", "workflow=over-ja.txt"}, 2,
         failure("in.png", "workflow: " + why("1048583") + drop), ""},
        {{"in.png", "--set-file", "workflow=over.txt"}, 0, "", "tEXt 1048577"},
        {{"in.png", "--compress", "--force", "--set-file", "workflow=over.txt"}, 0, "",
         "refused: Decompressed Data Too Large"},
        // A replacement keeps the compressed form: the way out is a new chunk.
        {{"zipped.png", "--set-file", "workflow=over.txt"}, 2,
         failure("zipped.png", "workflow: " + why("1048577") + first), ""},
        {{"zipped.png", "--delete", "workflow", "--set-file", "workflow=over.txt"}, 0, "", "tEXt 1048577"},
    };
    // The type of the chunk that holds the value, then what Pillow reads of it.
    const char* pillow =
        "import struct\n"
        "from PIL import Image\n"
        "data = open('out.png', 'rb').read()\n"
        "at, kind = 8, ''\n"
        "while at < len(data):\n"
        "    n, = struct.unpack('>I', data[at:at + 4])\n"
        "    if data[at + 8:at + 17] == b'workflow\\0':\n"
        "        kind = data[at + 4:at + 8].decode()\n"
        "    at += 12 + n\n"
        "try:\n"
        "    im = Image.open('out.png')\n"
        "    im.load()\n"
        "    print(kind, len(im.text['workflow']))\n"
        "except Exception as e:\n"
        "    print('refused:', e)\n";
    for (const ReaderCase& c : kCases) {
        std::vector<std::string> args = {"text"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", "out.png"});
        // Names the case by its first three arguments after "text".
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
        // Any output from the previous case is removed, so a refused run is shown to have written
        // nothing.
        std::remove((folder / "out.png").c_str());
        const RunResult result = run_cli(args, folder.path);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // A refused edit must leave no out.png, and then there is nothing for Pillow to read.
        if (c.status != 0) {
            EXPECT_FALSE(file_exists(folder / "out.png"));
            continue;
        }
        std::string seen = command_output_in(folder.path, {"/usr/bin/python3", "-c", pillow});
        EXPECT_EQ(seen, c.pillow + "\n");
    }

    // check names the chunk and the ways out, in both languages; strip is one.
    ASSERT_EQ(run_cli({"text", "in.png", "--compress", "--force", "--set-file", "workflow=over.txt", "-o", "big.png"},
                      folder.path)
                  .status,
              0);
    // The 52 in the expected warning is the offset of chunk 2: 8 signature bytes, a 25-byte IHDR
    // chunk and the 19-byte tEXt of Title=x (7 data bytes plus 12).
    const RunResult checked = run_cli({"check", "big.png"}, folder.path);
    // A warning alone still lets check succeed with status 0.
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, "big.png: OK\nbig.png: warning: chunk 2 zTXt at offset 52: the text inflates to 1048577 "
                           "bytes, past the 1 MiB that common readers such as Pillow inflate: they refuse to open the "
                           "file (strip, or text --delete KEYWORD, removes it)\n");
    // --strict turns the same warning into status 1.
    EXPECT_EQ(run_cli({"check", "--strict", "big.png"}, folder.path).status, 1);
    const RunResult json = run_cli({"check", "--json", "big.png"}, folder.path);
    // The JSON gives the warning a fixed code, which stays the same whatever language is chosen.
    EXPECT_NE(json.out.find("\"warnings\":[{\"code\":\"compressed_text_too_large_for_readers\""),
              std::string::npos)
        << json.out;
    // The same run with Japanese messages, for check's warning and for text's refusal.
    RunOptions japanese;
    japanese.folder = folder.path;
    japanese.program = cli_program();
    japanese.environment = {"LANGUAGE=ja", "LC_ALL=C.UTF-8"};
    EXPECT_EQ(run_program({"check", "big.png"}, "", japanese).out,
              "big.png: OK\nbig.png: warning: チャンク 2 zTXt (オフセット 52): テキストは伸長すると 1048577 バイトで、"
              "Pillow などの一般的な読み手が伸長する 1 MiB を超えるため、それらはファイルを開けません (strip か text "
              "--delete KEYWORD で取り除けます)\n");
    EXPECT_EQ(run_program({"text", "in.png", "--compress", "--set-file", "workflow=over.txt", "-o", "x.png"}, "",
                          japanese)
                  .err,
              "pngchunk-cli: in.png: workflow: 圧縮したテキストは伸長すると 1048577 バイトになり、Pillow などの一般的な"
              "読み手が伸長する 1 MiB を超えるため、それらはファイルを開けなくなります。圧縮しないテキストにはこの上限は"
              "ありません: --compress を外してください (--force を付ければそれでも書き込みます)\n");
    // strip removes the text chunk, after which check finds nothing to warn about and Pillow opens
    // the file with no texts.
    ASSERT_EQ(run_cli({"strip", "big.png", "-o", "out.png"}, folder.path).status, 0);
    EXPECT_EQ(run_cli({"check", "out.png"}, folder.path).out, "out.png: OK\n");
    EXPECT_EQ(command_output_in(folder.path, {"/usr/bin/python3", "-c",
                                              "from PIL import Image\n"
                                              "im = Image.open('out.png')\n"
                                              "im.load()\n"
                                              "print(im.size, sorted(im.text))\n"}),
              "(1, 1) []\n");
}

// Values written by `text` read back by Pillow, exiftool and pngcheck.
TEST(CliText, ReadersReadWhatItWrites)
{
    // A Japanese value and a two-line value: the first must become an iTXt, while the line feed is
    // allowed in a tEXt.
    TempFolder folder;
    write_file(folder / "in.png", png_with({text_chunk("Title", "old")}));
    write_file(folder / "ja.txt", kJapanese);
    write_file(folder / "multi.txt", "line one\nline two");
    const RunResult set = run_cli({"text", "in.png", "-o", "out.png", "--set", "Title=Sunset", "--set-file",
                                   "Description=ja.txt", "--set-file", "Comment=multi.txt"},
                                  folder.path);
    ASSERT_EQ(set.status, 0) << set.err;
    // A second run on the output: with --compress and --lang ja, both new values become compressed
    // iTXt chunks with language ja, even the Latin-1 one, while the chunks written by the first
    // run stay as they were.
    const RunResult zipped = run_cli({"text", "out.png", "-o", "zip.png", "--compress", "--set", "Software=pngchunk",
                                      "--set-file", "Story=ja.txt", "--lang", "ja"},
                                     folder.path);
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    // This checks the layout the readers are about to read, so a reader's failure cannot be blamed
    // on an unexpected chunk form.
    EXPECT_EQ(chunks_of(read_file(folder / "zip.png")),
              (std::vector<std::string>{"IHDR", "tEXt Title=Sunset", "iTXt [|] Description=" + kJapanese,
                                        "tEXt Comment=line one\nline two", "iTXt compressed [ja|] Software=pngchunk",
                                        "iTXt compressed [ja|] Story=" + kJapanese, "IDAT", "IEND"}));

    // Pillow's text dictionary gives the values in file order; ascii() makes the Japanese compare
    // as fixed escapes.
    const std::string pillow = command_output_in(
        folder.path, {"/usr/bin/python3", "-c",
                      "from PIL import Image\n"
                      "for k, v in Image.open('zip.png').text.items(): print(ascii(k), ascii(v))"});
    EXPECT_EQ(pillow,
              "'Title' 'Sunset'\n'Description' '\\u65e5\\u672c\\u8a9e'\n'Comment' 'line one\\nline two'\n"
              "'Software' 'pngchunk'\n'Story' '\\u65e5\\u672c\\u8a9e'\n");

    // exiftool names a tag with a language "Tag-ja"; the names are its own.
    write_file(folder / "exiftool.json",
               command_output_in(folder.path, {"exiftool", "-j", "-PNG:Title", "-PNG:Description", "-PNG:Comment",
                                               "-PNG:Software*", "-PNG:Story*", "zip.png"}));
    // split('-') drops the "-ja" language suffix from a tag name, and the sort makes exiftool's
    // own key order irrelevant.
    const std::string exiftool = command_output_in(
        folder.path, {"/usr/bin/python3", "-c",
                      "import json\n"
                      "tags = json.load(open('exiftool.json'))[0]\n"
                      "for k in sorted(tags):\n"
                      "    if k != 'SourceFile': print(k.split('-')[0], ascii(tags[k]))\n"});
    EXPECT_EQ(exiftool, "Comment 'line one\\nline two'\nDescription '\\u65e5\\u672c\\u8a9e'\n"
                        "Software 'pngchunk'\nStory '\\u65e5\\u672c\\u8a9e'\nTitle 'Sunset'\n");

    // pngcheck shows tEXt texts and checks every chunk's CRC and layout.
    const std::string pngcheck = command_output_in(folder.path, {"pngcheck", "-t", "zip.png"});
    EXPECT_NE(pngcheck.find("Title:\n    Sunset\n"), std::string::npos) << pngcheck;
    EXPECT_NE(pngcheck.find("OK: zip.png"), std::string::npos) << pngcheck;
}

// Values written by Pillow and exiftool read by `text`: its JSON agrees with
// what Pillow itself reads.
TEST(CliText, ReadsWhatReadersWrite)
{
    // The reading is the host's, as the skip message says.
    if (target_is_windows())
        GTEST_SKIP() << "the same reading as the host's; ReadersReadWhatItWrites covers the Windows writes";
    TempFolder folder;
    // A PNG with no text, which exiftool then adds its tags to.
    write_file(folder / "base.png", png_with({}));
    // Pillow writes one text of each form: a tEXt, a zTXt, an iTXt with language and translated
    // keyword, and a compressed iTXt.
    command_output_in(folder.path,
                      {"/usr/bin/python3", "-c",
                       "from PIL import Image, PngImagePlugin\n"
                       "info = PngImagePlugin.PngInfo()\n"
                       "info.add_text('Title', 'Caf\\xe9')\n"
                       "info.add_text('Comment', 'zipped\\nby Pillow', zip=True)\n"
                       "info.add_itxt('Description', '\\u65e5\\u672c\\u8a9e', lang='ja', tkey='\\u8aac\\u660e')\n"
                       "info.add_itxt('workflow', '{\"a\": [1, 2]}', zip=True)\n"
                       "Image.new('RGB', (2, 2)).save('pillow.png', pnginfo=info)\n"});
    // exiftool writes three tags, and given UTF-8 for a Japanese title, it decides on its own
    // which chunk type holds each.
    command_output_in(folder.path, {"exiftool", "-q", "-o", "exiftool.png", "-PNG:Title=\xE6\x97\xA5\xE6\x9C\xAC",
                                    "-PNG:Author=Me", "-PNG:Comment=Caf\xC3\xA9", "base.png"});
    for (const std::string name : {"pillow.png", "exiftool.png"}) {
        SCOPED_TRACE(name);
        const RunResult listed = run_cli({"text", "--json", name}, folder.path);
        ASSERT_EQ(listed.status, 0) << listed.err;
        write_file(folder / "out.json", listed.out);
        // Builds a keyword-to-text dictionary from the JSON and compares it with Pillow's text
        // dictionary for the same file.
        const std::string compared = command_output_in(
            folder.path, {"/usr/bin/python3", "-c",
                          "import json, sys\n"
                          "from PIL import Image\n"
                          "ours = {t['keyword']: t['text'] for t in json.loads(open('out.json').read())['texts']}\n"
                          "theirs = dict(Image.open(sys.argv[1]).text)\n"
                          "print('same' if ours == theirs else 'ours %r theirs %r' % (ours, theirs), len(ours))\n",
                          name});
        // Also checks the counts, four texts from Pillow and three from exiftool, so two equally
        // empty dictionaries cannot pass.
        EXPECT_EQ(compared, name == "pillow.png" ? "same 4\n" : "same 3\n");
    }
}

// --- Large values, bombs -----------------------------------------------------------

// A JSON workflow of about 20 MB, with Japanese in it.
Bytes large_workflow()
{
    // Built with a stream so the large string grows in one buffer; it holds 185000 nodes.
    std::ostringstream json;
    json << "{\"nodes\": [";
    // Each node's id, values and title change with i, and every title holds the Japanese text, so
    // the value needs iTXt.
    for (int i = 0; i < 185000; ++i)
        json << (i > 0 ? ", " : "") << "{\"id\": " << i << ", \"type\": \"KSampler\", \"widgets_values\": [" << i * 7919 % 100003
             << ", \"euler\", \"normal\", 1.0], \"title\": \"" << kJapanese << i << "\"}";
    json << "]}\n";
    return json.str();
}

// The most a run may take whatever the size of its texts.
long small_memory_kib()
{
    // AddressSanitizer's own shadow memory and quarantine are no measure of
    // the program's; under Wine the peak measured is Wine's own.
    return programs_are_sanitized() || target_is_windows() ? LONG_MAX : 16 * 1024;
}

// A child's peak memory counts from the fork, before the program replaces
// the test in it: the test gives back what it freed before each measured run.
void release_freed_memory()
{
    // Padding 0 keeps nothing spare at the top of the heap, so as much freed memory as possible
    // goes back before the fork.
    malloc_trim(0);
}

// The test holds no large value while it runs the program: the value stays
// in its file, and outputs are checked and dropped at once.
TEST(CliText, LargeValuesCompressedAndNot)
{
    TempFolder folder;
    // Only the CRC of the workflow is kept, so the ~20 MB value can be freed before any run is
    // measured.
    std::uint32_t workflow_crc = 0;
    {
        // The inner scope frees the value before the program runs, keeping it out of the child's
        // counted memory.
        const Bytes workflow = large_workflow();
        ASSERT_GT(workflow.size(), std::size_t{20} << 20);
        write_file(folder / "workflow.json", workflow);
        workflow_crc = zlib_crc(workflow);
    }
    write_file(folder / "in.png", png_with({text_chunk("Title", "x")}));
    // The same checks run on an uncompressed chunk and on a compressed one.
    for (const bool compress : {false, true}) {
        if (target_is_windows() && !compress)
            continue;  // the compressed case runs the Windows program's zlib as well
        SCOPED_TRACE(compress ? "compressed" : "not compressed");
        std::vector<std::string> args = {"text", "in.png", "--set-file", "workflow=workflow.json", "-o", "out.png"};
        // --force is needed because the value inflates past 1 MiB, which --compress alone refuses.
        if (compress)
            args.insert(args.end(), {"--compress", "--force"});  // past what Pillow inflates, which is read below
        ASSERT_EQ(run_cli(args, folder.path).status, 0);
        // Frees whatever the previous run and its output left in this process before the measured
        // --get run forks.
        release_freed_memory();
        long get_peak = 0;
        {
            const RunResult got = run_cli({"text", "out.png", "--get", "workflow"}, folder.path);
            EXPECT_EQ(got.status, 0) << got.err;
            // The output is compared by CRC, so the test never holds the expected value and the
            // output together.
            EXPECT_EQ(zlib_crc(got.out), workflow_crc) << "the value read back differs";
            get_peak = got.max_rss_kib;
        }
        // The value is over 20 MiB and the limit 16 MiB, so this fails if --get keeps the whole
        // value in memory.
        EXPECT_LT(get_peak, small_memory_kib()) << "--get holds the value";
        release_freed_memory();
        long list_peak = 0;
        {
            const RunResult listed = run_cli({"text", "--json", "out.png"}, folder.path);
            EXPECT_EQ(listed.status, 0);
            // The listing is written to a file for Python, and the RunResult is dropped at the end
            // of the scope.
            write_file(folder / "out.json", listed.out);
            list_peak = listed.max_rss_kib;
        }
        EXPECT_LT(list_peak, small_memory_kib()) << "the listing holds the value";
        if (!compress)
            continue;
        // Read back by Python's json and by Pillow, which refuses texts over
        // 1 MB unless told otherwise.
        const std::string check = command_output_in(
            folder.path, {"/usr/bin/python3", "-c",
                          "import json\n"
                          "from PIL import Image, PngImagePlugin\n"
                          "PngImagePlugin.MAX_TEXT_CHUNK = 1 << 30\n"
                          "PngImagePlugin.MAX_TEXT_MEMORY = 1 << 30\n"
                          "want = open('workflow.json', encoding='utf-8').read()\n"
                          "ours = json.loads(open('out.json').read())['texts'][1]\n"
                          "print(ours['text'] == want, ours['compressed'], ours['type'],\n"
                          "      Image.open('out.png').text['workflow'] == want)\n"});
        EXPECT_EQ(check, "True True iTXt True\n");
    }
}

// A zlib stream of `mebibytes` MiB of '0' made in a moment: after the
// first MiB, every further one is the same block of back-references into a
// window of '0's, so its bytes are repeated instead of compressed again.
Bytes zeros_bomb(std::size_t mebibytes)
{
    // Each MiB of '0' fed to deflate; the window it leaves behind is also all '0'.
    const Bytes mebibyte(1 << 20, '0');
    z_stream z{};
    // Level 9 over a MiB of one byte gives a small stream. deflateInit's result is not checked.
    deflateInit(&z, 9);
    // Feeds `input` and collects all the output for this flush. The loop repeats while deflate
    // filled the whole buffer, since more output may then be waiting.
    const auto step = [&](const Bytes& input, int flush) {
        Bytes out;
        std::vector<char> buffer(1 << 16);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        z.avail_in = static_cast<uInt>(input.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    // Z_SYNC_FLUSH ends the output on a byte boundary, so another block can be appended right
    // after it.
    const Bytes first = step(mebibyte, Z_SYNC_FLUSH);
    // The second MiB is compressed against a window that already holds only '0's, so its block
    // depends only on that window. That block is the piece repeated for every further MiB.
    const Bytes again = step(mebibyte, Z_SYNC_FLUSH);
    // Finishing with no more input gives the final block and then the 4-byte Adler-32 trailer of
    // the two MiB fed so far.
    Bytes end = step("", Z_FINISH);
    deflateEnd(&z);
    end.resize(end.size() - 4);  // the Adler-32 of two MiB: replaced by that of all of them
    // The Adler-32 of one MiB, computed once; adler32(0, nullptr, 0) gives zlib's starting value.
    const uLong one = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(mebibyte.data()), 1 << 20);
    uLong adler = one;
    Bytes stream = first;
    // For zeros_bomb(3), the stream is first, again, again, end, and then the Adler-32 of three
    // MiB built by combining one MiB at a time. It inflates to 3 MiB of '0', as the test checks.
    for (std::size_t i = 1; i < mebibytes; ++i) {
        stream += again;
        adler = adler32_combine(adler, one, 1 << 20);
    }
    // zlib stores its trailer big-endian, which be32 gives.
    return stream + end + be32(static_cast<std::uint32_t>(adler));
}

TEST(CliText, DecompressionBombStopsAtTheCap)
{
    if (target_is_windows())
        GTEST_SKIP() << "the cap is the same code on every system, and Wine's peak memory is not the program's";
    TempFolder folder;
    // The bomb is only a few hundred kilobytes on disk, and inflating it in full would use 300 MiB
    // of memory.
    const Bytes bomb = zeros_bomb(300);  // 300 MiB, over the default cap of 256 MiB
    // Shows the repeated blocks and the combined Adler-32 form a stream that zlib's inflate
    // accepts and that gives the expected bytes.
    ASSERT_EQ(inflated(zeros_bomb(3)), Bytes(3 << 20, '0'));
    // The bomb sits in a zTXt after a normal tEXt, so the listing must report the bomb and still
    // show the chunk before it.
    write_file(folder / "bomb.png", png_with({text_chunk("Title", "x"), chunk("zTXt", Bytes("bomb\0\0", 6) + bomb)}));
    release_freed_memory();
    // No --max-size is given, so the cap the listing reports is the program's default.
    const RunResult listed = run_cli({"text", "bomb.png"}, folder.path);
    EXPECT_EQ(listed.status, 0);
    // The bomb is reported as a per-chunk error, and the listing still succeeds with status 0.
    EXPECT_EQ(listed.out, console_text(heading("Title", "tEXt", 1) + "    x\n" + heading("bomb", "zTXt", 2, ", compressed") +
                                       "    error: the text is larger than --max-size allows\n"));
    // Stopping at the cap must also bound memory, so the peak stays under the small limit even
    // though the text would inflate to 300 MiB.
    EXPECT_LT(listed.max_rss_kib, small_memory_kib());
    // --get of the bomb fails with status 1 and writes none of the text, even the part inflated
    // before the cap was reached.
    const RunResult got = run_cli({"text", "bomb.png", "--get", "bomb"}, folder.path);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, console_text(failure("bomb.png", "bomb: the text is larger than --max-size allows")));
    EXPECT_LT(got.max_rss_kib, small_memory_kib());
}

}  // namespace
