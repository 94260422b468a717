// Another program changing FILE while an editor works on it, made to happen
// at a chosen moment through the read seam (platform/file_faults.h): right
// after the editor's first read of FILE, so that every later read, the
// second pass included, meets the other program's file. Each editor runs in
// this process, as pngchunk-cli runs it, on every system (on Windows under
// Wine, where the other program cannot change a file that is being read).
#include "in_process_cli.h"
#include "platform/file_faults.h"
#include "png_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        static int counter = 0;
        for (;;) {
            path = fs::temp_directory_path() /
                   ("pngchunk-change-" + std::to_string(std::rand()) + "-" + std::to_string(++counter));
            if (fs::create_directory(path))
                break;
        }
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

Bytes contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the file could be written (Windows keeps writers out of a file being read).
bool put(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// What the other program does to FILE.
enum class Change { rewrite, replace, remove };

struct OtherProgram {
    std::string file;
    Change change = Change::rewrite;
    Bytes bytes;       // its own PNG file
    bool due = false;  // it acts at the next read
    bool acted = false;
};
OtherProgram g_other;

void act(OtherProgram& other)
{
    std::error_code error;
    switch (other.change) {
    case Change::rewrite:  // truncated and written again, in place
        other.acted = put(other.file, other.bytes);
        break;
    case Change::replace:  // a new file renamed over it, as editors save
        put(other.file + ".new", other.bytes);
        fs::rename(other.file + ".new", other.file, error);
        other.acted = !error;
        fs::remove(other.file + ".new", error);
        break;
    case Change::remove:
        other.acted = fs::remove(other.file, error) && !error;
        break;
    }
}

long read_then_change(NativeFile file, std::uint64_t offset, void* destination, std::uint32_t count)
{
    const long n = system_read_at(file, offset, destination, count);
    if (g_other.due) {
        g_other.due = false;
        act(g_other);
    }
    return n;
}

struct Seam {
    Seam() { g_read_at_call = read_then_change; }
    ~Seam() { g_read_at_call = system_read_at; }
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;
};

#ifdef _WIN32
constexpr bool kWritersKeptOut = true;
#else
constexpr bool kWritersKeptOut = false;  // the lock is advisory
#endif

const Bytes kText = chunk("tEXt", std::string("Title\0old", 9));

// A PNG with a text chunk to edit, and one of the other program's.
Bytes edited_png()
{
    const Bytes png = common_png();
    return png.substr(0, 33) + kText + png.substr(33);
}

Bytes others_png()
{
    const Bytes png = common_png();
    return png.substr(0, png.size() - 12) + chunk("ruSt", "the other program's data") + png.substr(png.size() - 12);
}

TEST(ConcurrentChange, NoEditorReplacesAFileThatChangedWhileItWasEdited)
{
    struct Editor {
        const char* name;
        std::vector<std::string> args;  // FILE is "in.png"
    };
    const std::vector<Editor> editors = {
        {"insert -i", {"insert", "in.png", "ruSt", "data.bin", "-i"}},
        {"remove -i", {"remove", "in.png", "tEXt", "-i"}},
        {"text -i", {"text", "in.png", "--set", "Title=new", "-i"}},
        {"strip -i", {"strip", "-q", "-i", "in.png"}},
        {"strip -i -j 2", {"strip", "-q", "-i", "-j", "2", "in.png"}},
        {"remove -o FILE", {"remove", "in.png", "tEXt", "-o", "in.png"}},
    };
    const struct {
        const char* name;
        Change change;
    } changes[] = {{"rewritten in place", Change::rewrite},
                   {"replaced by a rename", Change::replace},
                   {"removed", Change::remove}};
    for (const Editor& editor : editors) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(editor.name) + ", FILE " + change.name);
            ScratchFolder folder;
            ASSERT_TRUE(put(folder / "in.png", edited_png()));
            ASSERT_TRUE(put(folder / "data.bin", "data"));
            std::vector<std::string> args = editor.args;
            for (std::string& arg : args)
                if (arg == "in.png" || arg == "data.bin")
                    arg = folder / arg;
            g_other = OtherProgram{folder / "in.png", change.change, others_png(), true, false};
            testing::internal::CaptureStderr();
            int status = 0;
            {
                Seam seam;
                status = run_cli_in_process(args);
            }
            const std::string err = testing::internal::GetCapturedStderr();
            if (kWritersKeptOut) {
                // A file being read is closed to writers: the other program fails, the edit goes on.
                EXPECT_FALSE(g_other.acted);
                EXPECT_EQ(status, 0) << err;
                EXPECT_NE(contents(folder / "in.png"), edited_png());
                continue;
            }
            ASSERT_TRUE(g_other.acted) << "the other program did not get its turn";
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, "pngchunk-cli: " + (folder / "in.png") +
                               ": changed while it was being edited; nothing replaced\n");
            EXPECT_EQ(contents(folder / "in.png"), change.change == Change::remove ? "<missing>" : others_png())
                << "the other program's file is as it left it";
            const std::vector<std::string> left =
                change.change == Change::remove ? std::vector<std::string>{"data.bin"}
                                                : std::vector<std::string>{"data.bin", "in.png"};
            EXPECT_EQ(folder.names(), left) << "nothing is left behind";
        }
    }
}

TEST(ConcurrentChange, AnUnchangedFileIsEditedAsUsual)
{
    // The same run without the other program: the look before the
    // replacement lets every edit through.
    ScratchFolder folder;
    ASSERT_TRUE(put(folder / "in.png", edited_png()));
    g_other = OtherProgram{};
    int status = 0;
    {
        Seam seam;
        status = run_cli_in_process({"remove", folder / "in.png", "tEXt", "-i"});
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contents(folder / "in.png"), common_png());
}

}  // namespace
