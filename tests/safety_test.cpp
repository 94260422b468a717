// Both programs against what an adversarial user or an odd environment does:
// links planted by another user, standard output that cannot be written,
// endless inputs, closed standard streams, names full of escapes, files that
// change while they are read. Host only: these need users, /dev/full, FIFOs.
#include "program_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::string cli_program()
{
    // An empty value counts as unset, so the compiled-in default is used.
    const char* program = std::getenv("PNGCHUNK_CLI_PROGRAM");
    return program != nullptr && *program != '\0' ? program : PNGCHUNK_CLI_DEFAULT_PROGRAM;
}

std::string dialogue_program()
{
    // Same rule as for the command-line program: an unset or empty variable falls back to the
    // compiled-in default.
    const char* program = std::getenv("PNGCHUNK_PROGRAM");
    return program != nullptr && *program != '\0' ? program : PNGCHUNK_DEFAULT_PROGRAM;
}

RunOptions english_in(const std::string& folder)
{
    // The tests compare English messages, so LC_ALL is pinned to C.UTF-8 and LANGUAGE is given as
    // well.
    RunOptions options;
    options.folder = folder;
    options.program = cli_program();
    options.environment = {"LANGUAGE", "LC_ALL=C.UTF-8"};
    return options;
}

RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options,
                  const std::string& input = "")
{
    return run_program(args, input, options);
}

// --- Links planted in a sticky folder by another user ----------------------

constexpr uid_t kVictim = 2001;
// The victim owns the home folder and its files; the planter only makes links in the sticky
// folder.
constexpr uid_t kPlanter = 2002;

// Runs a command as `uid` (setpriv, from util-linux), waiting for it.
int run_as(uid_t uid, const std::vector<std::string>& command)
{
    // The child execs setpriv with the real and effective user and group set to `uid` and no
    // supplementary groups. Its output and errors go to /dev/null, and the parent waits for it.
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> words = {"setpriv", "--reuid=" + std::to_string(uid),
                                          "--regid=" + std::to_string(uid), "--clear-groups"};
        words.insert(words.end(), command.begin(), command.end());
        std::vector<char*> argv;
        // The pointers point into `words`, which lives until execvp replaces the child, so they
        // stay valid.
        for (std::string& w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        // Reached only when exec fails. _exit leaves the parent's atexit handlers and stdio
        // buffers alone in the child, and 127 tells the caller the command never ran.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which never matches an expected exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// fs.protected_symlinks on for the object's lifetime, as it was before afterwards.
struct ProtectedLinks {
    std::string before;
    bool on = false;
    ProtectedLinks()
    {
        const char* path = "/proc/sys/fs/protected_symlinks";
        before = read_file(path);
        // Already on: nothing is written, and the destructor has nothing to restore.
        if (before == "1\n") {
            on = true;
            return;
        }
        if (FILE* f = std::fopen(path, "w")) {
            std::fputs("1\n", f);
            // On only when the write and the close succeed and reading the setting back gives "1".
            on = std::fclose(f) == 0 && read_file(path) == "1\n";
        }
    }
    ~ProtectedLinks()
    {
        // Restores the old value only if it was something else and could be read; an empty read
        // leaves the setting untouched.
        if (before != "1\n" && !before.empty())
            if (FILE* f = std::fopen("/proc/sys/fs/protected_symlinks", "w")) {
                std::fputs(before.c_str(), f);
                std::fclose(f);
            }
    }
};

TEST(PlantedLinks, AreNotFollowedWhereTheKernelWouldNotFollowThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "two users and setpriv need the superuser";
    ProtectedLinks protection;
    if (!protection.on)
        GTEST_SKIP() << "fs.protected_symlinks cannot be turned on here";
    // A trivial command proves setpriv can switch users before the real steps depend on it.
    if (run_as(kVictim, {"true"}) != 0)
        GTEST_SKIP() << "setpriv cannot switch users here";
    TempFolder root;
    // Both users must be able to pass through the test root to reach the sticky and home folders.
    chmod(root.path.c_str(), 0755);
    const std::string sticky = root / "sticky";
    const std::string home = root / "home";
    mkdir(sticky.c_str(), 01777);
    // mkdir's mode is cut by the umask, so chmod sets the sticky, world-writable bits for certain,
    // as on /tmp.
    chmod(sticky.c_str(), 01777);
    mkdir(home.c_str(), 0755);
    write_file(home + "/precious.txt", "precious");
    write_file(home + "/ok.png", common_png());
    write_file(home + "/d.txt", "data");
    // The empty name chowns the home folder itself, so the victim owns the folder and every file
    // in it.
    for (const char* name : {"", "/precious.txt", "/ok.png", "/d.txt"})
        ASSERT_EQ(chown((home + name).c_str(), kVictim, kVictim), 0);
    ASSERT_EQ(run_as(kPlanter, {"ln", "-s", home + "/precious.txt", sticky + "/out.png"}), 0);
    ASSERT_EQ(run_as(kPlanter, {"ln", "-s", home + "/new.txt", sticky + "/dangling.png"}), 0);
    // A baseline: with the protection on, the kernel will not let the victim write through another
    // user's link in a sticky folder. The programs must fail in the same way.
    ASSERT_NE(run_as(kVictim, {"cp", home + "/ok.png", sticky + "/out.png"}), 0)
        << "the kernel refuses to follow the planted link";

    for (const std::string target : {"out.png", "dangling.png"}) {
        SCOPED_TRACE(target);
        // The planted link to precious.txt and the dangling link to a file that does not exist
        // must both make the run fail with status 1.
        const int status = run_as(kVictim, {cli_program(), "insert", home + "/ok.png", "ruSt",
                                            home + "/d.txt", "-o", sticky + "/" + target});
        EXPECT_EQ(status, 1);
        // The interactive program saves through the same layer.
        const std::string answers = "1\n" + home + "/d.txt\nruSt\n" + sticky + "/" + target + "\n";
        write_file(root / "answers", answers);
        chmod((root / "answers").c_str(), 0644);
        // run_as passes only an argument list, so a shell is started with exec to give the
        // interactive program the answers file as its standard input.
        EXPECT_EQ(run_as(kVictim, {"sh", "-c", "exec \"$0\" \"$1\" < \"$2\"", dialogue_program(),
                                   home + "/ok.png", root / "answers"}),
                  1);
    }
    EXPECT_EQ(read_file(home + "/precious.txt"), "precious");
    EXPECT_FALSE(file_exists(home + "/new.txt")) << "nothing is created where the dangling link points";
    struct stat st;
    ASSERT_EQ(lstat((sticky + "/out.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays as it was";

    // The victim's own link in the victim's own folder is followed as before:
    // the file it names is replaced, and the link stays a link.
    ASSERT_EQ(run_as(kVictim, {"ln", "-s", "ok.png", home + "/mine.png"}), 0);
    EXPECT_EQ(run_as(kVictim, {cli_program(), "insert", home + "/ok.png", "ruSt", home + "/d.txt", "-o",
                               home + "/mine.png"}),
              0);
    ASSERT_EQ(lstat((home + "/mine.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The link is followed: ok.png grows by 16 bytes, 4 of data ("data") plus 12 of length, type
    // and CRC.
    EXPECT_EQ(read_file(home + "/ok.png").size(), common_png().size() + 16);
}

// --- Access control lists and extended attributes ----------------------------

// True when `command` ran with status 0 (its output dropped).
bool quietly(const std::string& command)
{
    // std::system returns 0 only when the shell, and so the command, exits with status 0.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string acl_of(const std::string& path)
{
    // -c drops getfacl's header comments and -p keeps absolute paths, so two listings of the same
    // file compare as text.
    return command_output_in("/", {"getfacl", "-cp", path});
}

std::string attribute_of(const std::string& path, const std::string& name)
{
    char value[256];
    const ssize_t n = getxattr(path.c_str(), name.c_str(), value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n));
}

bool set_attribute(const std::string& path, const std::string& name, const std::string& value)
{
    return setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

TEST(AccessControl, AReplacedFileKeepsItsAclAndAttributesAndInheritsNone)
{
    TempFolder probe;
    write_file(probe / "f", "x");
    // A probe file shows whether the tools and the file system support ACLs and user attributes,
    // before any edit depends on them.
    if (!quietly("setfacl -m u:nobody:rw '" + (probe / "f") + "'") || !set_attribute(probe / "f", "user.probe", "1"))
        GTEST_SKIP() << "no setfacl, or the test folder's file system has no ACLs or user attributes";
    // 33 bytes of signature and IHDR (8 + 12 + 13), then a tEXt chunk, then the rest of the common
    // image from its second chunk on.
    const Bytes png = kSignature + chunk("IHDR", ihdr_data()) + chunk("tEXt", std::string("a\0b", 3)) +
                      common_png().substr(33);
    struct Way {
        const char* name;
        std::vector<std::string> args;  // in the folder, on f.png
        bool dialogue;
    };
    // Each way writes a replacement over f.png in the same folder, which is where a new file would
    // pick up the folder's default ACL.
    const std::vector<Way> ways = {
        {"remove -i", {"remove", "f.png", "tEXt", "-i"}, false},
        {"strip -i", {"strip", "-i", "f.png"}, false},
        {"text -o FILE", {"text", "f.png", "--delete", "a", "-o", "f.png"}, false},
        {"pngchunk saving over its image", {"f.png"}, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TempFolder folder;
        // A folder whose default would give a new file to a user the file never had.
        ASSERT_TRUE(quietly("setfacl -d -m u:daemon:rwx '" + folder.path + "'"));
        const std::string file = folder / "f.png";
        write_file(file, png);
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        // Every extended entry is cleared first, so the file's ACL holds exactly the one named
        // user added next.
        ASSERT_TRUE(quietly("setfacl -b '" + file + "'"));
        ASSERT_TRUE(quietly("setfacl -m u:nobody:rw '" + file + "'"));
        ASSERT_TRUE(set_attribute(file, "user.origin", "camera"));
        const std::string acl = acl_of(file);
        ASSERT_NE(acl.find("user:nobody:rw-"), std::string::npos) << acl;

        RunOptions options = english_in(folder.path);
        if (way.dialogue) {
            options.program = dialogue_program();
            write_file(folder / "d.bin", "data");
        }
        const auto edit = [&] {
            // The interactive program saves over its own image from typed answers; the
            // command-line ways take none.
            return way.dialogue ? run_program(way.args, "1\nd.bin\nruSt\nf.png\n", options) : run_cli(way.args, options);
        };
        const RunResult result = edit();
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(read_file(file), png) << "replaced";
        EXPECT_EQ(acl_of(file), acl) << "the same ACL: the named user keeps access, the group gets none";
        EXPECT_EQ(attribute_of(file, "user.origin"), "camera");

        // Without an ACL of its own, the replacement takes none from the folder.
        write_file(file, png);
        // Clears the file's ACL so that only the folder default could add entries to the
        // replacement.
        ASSERT_TRUE(quietly("setfacl -b '" + file + "'"));
        const std::string plain = acl_of(file);
        ASSERT_EQ(edit().status, 0);
        EXPECT_EQ(acl_of(file), plain);
    }
}

// --- Standard output that cannot be written --------------------------------

TEST(StandardOutput, AListingThatCannotBeWrittenIsAFailure)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    struct Way {
        const char* name;
        std::vector<std::string> args;
        bool full;  // /dev/full; otherwise closed
        std::string reason;
    };
    const std::vector<Way> ways = {
        {"list to a full device", {"list", "in.png"}, true, "No space left on device"},
        {"list --json to a full device", {"list", "--json", "in.png"}, true, "No space left on device"},
        {"--help to a full device", {"--help"}, true, "No space left on device"},
        {"--version to a full device", {"--version"}, true, "No space left on device"},
        {"list to a closed output", {"list", "in.png"}, false, "Bad file descriptor"},
        {"--help to a closed output", {"--help"}, false, "Bad file descriptor"},
        {"extract to a closed output", {"extract", "in.png", "0"}, false, "Bad file descriptor"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        RunOptions options = english_in(folder.path);
        // Writes to /dev/full fail with "No space left on device"; a closed descriptor fails with
        // "Bad file descriptor".
        if (way.full)
            options.output_path = "/dev/full";
        else
            options.close_output = true;
        const RunResult result = run_cli(way.args, options);
        EXPECT_EQ(result.status, 1);
        // The message names standard output and the system's reason, with status 1 for every
        // command.
        EXPECT_EQ(result.err, "pngchunk-cli: standard output: " + way.reason + "\n");
    }
}

// A reader that went away (`| head -1`): SIGPIPE at its default ends the
// program quietly, as any filter ends; ignored by whoever started it, the
// write fails and the program says so, with status 1.
TEST(StandardOutput, AReaderThatWentAwayEndsTheProgramAsAFilterOrFails)
{
    TempFolder folder;
    const Bytes png = common_png();
    write_file(folder / "in.png", png);
    // The same image with a tEXt chunk after the first 33 bytes, so text and strip have a text
    // chunk to write about.
    write_file(folder / "text.png", png.substr(0, 33) + chunk("tEXt", std::string("k\0v", 3)) + png.substr(33));
    const std::vector<std::vector<std::string>> commands = {
        {"list", "in.png"},          {"list", "--json", "in.png"}, {"check", "in.png"},
        {"extract", "in.png", "1"},  {"remove", "in.png", "1", "--force", "-o", "-"},
        {"text", "text.png"},        {"strip", "-n", "text.png"},  {"--help"},
    };
    for (const bool ignored : {false, true}) {
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + (ignored ? ", SIGPIPE ignored" : ", SIGPIPE at its default"));
            int ends[2];
            // O_CLOEXEC keeps the test's own copies of the pipe out of any other child it starts.
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            // With the read end closed before the program starts, its first write to standard
            // output meets a pipe with no reader.
            close(ends[0]);  // nobody reads
            RunOptions options = english_in(folder.path);
            options.output_fd = ends[1];
            if (ignored)
                options.ignored_signals = {SIGPIPE};
            const RunResult result = run_cli(args, options);
            // The test's write end is closed only after the run; the program got its own copy.
            close(ends[1]);
            if (ignored) {
                EXPECT_EQ(result.signal, 0);
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.err, "pngchunk-cli: standard output: Broken pipe\n");
            } else {
                // Ended by SIGPIPE at its default, the program writes nothing to standard error.
                EXPECT_EQ(result.signal, SIGPIPE);
                EXPECT_EQ(result.err, "");
            }
        }
    }
}

TEST(StandardOutput, TheDialogueEndsWhenItCannotBeShown)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "a full device" : "closed");
        // No English locale settings are given here, and the dialogue's message is compared as it
        // stands.
        RunOptions options;
        options.folder = folder.path;
        options.program = dialogue_program();
        if (full)
            options.output_path = "/dev/full";
        else
            options.close_output = true;
        // Typed answers that would extract chunk 0 if the run went on unseen.
        const RunResult result = run_program({"in.png"}, "2 0\nout.bin\n", options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "標準出力に書き込めませんでした\n");
        // The run stops at the first output it cannot show, so the typed answers never produce
        // out.bin.
        EXPECT_FALSE(file_exists(folder / "out.bin"));
    }
}

// --- Inputs without a known size -------------------------------------------

TEST(EndlessInputs, StopAtTheSignatureOrAtTheLimit)
{
    TempFolder folder;
    TempFolder temporary;
    write_file(folder / "in.png", common_png());
    RunOptions options = english_in(folder.path);
    // A private temporary folder, so the test can check below that any copy of a stream is
    // removed.
    options.environment.push_back("TMPDIR=" + temporary.path);
    const auto started = std::chrono::steady_clock::now();
    const RunResult zero_png = run_cli({"list", "/dev/zero"}, options);
    // The time limit shows that reading /dev/zero stops early instead of consuming the endless
    // input.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
        << "not a PNG: it stops at the eighth byte";
    EXPECT_EQ(zero_png.status, 1);
    EXPECT_EQ(zero_png.err, "pngchunk-cli: /dev/zero: not a PNG file\n");
    // Every reader, check included, which reads a stream as it arrives.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"text", "/dev/zero"}, {"strip", "/dev/zero", "-o", "out.png"}, {"check", "/dev/zero"}}) {
        SCOPED_TRACE(args[0]);
        RunOptions bounded = options;
        // A bound of 20 seconds turns an endless read into a timeout instead of a test that hangs.
        bounded.timeout_seconds = 20;
        const RunResult result = run_cli(args, bounded);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        // check reports on standard output; the other commands report on standard error.
        if (args[0] == "check")
            EXPECT_EQ(result.out, "/dev/zero: error: not a PNG file: the signature is wrong\n");
        else
            EXPECT_EQ(result.err, "pngchunk-cli: /dev/zero: not a PNG file\n");
    }

    const RunResult zero_data = run_cli({"insert", "in.png", "ruSt", "/dev/zero", "-o", "out.png"}, options);
    EXPECT_EQ(zero_data.status, 1);
    // /dev/zero as the chunk's data stops at the size limit named in the message, and no output
    // file is left behind.
    EXPECT_EQ(zero_data.err, "pngchunk-cli: /dev/zero: too large (2147483647 bytes at most)\n");
    EXPECT_FALSE(file_exists(folder / "out.png"));
    EXPECT_TRUE(temporary.names().empty()) << "nothing is left in the temporary folder";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"});
}

// Garbage after a good start, endless: the readers that copy a stream walk
// its chunks as they arrive and stop at the first header that cannot be a
// chunk's (here a type of zero bytes), so that no more than that header is
// ever copied; check copies nothing. Before, the copy went on until the
// temporary folder was full.
TEST(EndlessInputs, GarbageAfterAGoodStartIsNotCopied)
{
    TempFolder folder;
    TempFolder temporary;
    write_file(folder / "in.png", common_png());
    const std::string cli = "'" + cli_program() + "'";
    const auto endless = [&](const std::string& args) {
        // The first 33 bytes of the image, signature and IHDR, followed by endless zeros, under a
        // timeout of 20 seconds; the echoed status is appended to the captured output.
        return command_output_in(folder.path, {"sh", "-c", "(head -c 33 in.png; cat /dev/zero) | TMPDIR='" +
                                                               temporary.path + "' LANGUAGE= LC_ALL=C.UTF-8 timeout 20 " +
                                                               cli + " " + args + "; echo \"status $?\""});
    };
    // The expected list row for IHDR with its CRC printed as eight uppercase hex digits, as the
    // listing shows it.
    const std::string ihdr_row = "     0            8 IHDR         13 " + [] {
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", zlib_crc("IHDR" + ihdr_data()));
        return std::string(crc);
    }() + " OK\n";
    EXPECT_EQ(endless("list -"), " chunk       offset type     length CRC      check\n" + ihdr_row +
                                     "stopped at offset 33: what follows is not a chunk\nstatus 0\n");
    EXPECT_EQ(endless("list --json -"),
              "{\"file\":\"-\",\"size\":null,\"chunks\":[{\"index\":0,\"offset\":8,\"type\":\"IHDR\",\"length\":13,\"crc\":" +
                  std::to_string(zlib_crc("IHDR" + ihdr_data())) +
                  ",\"crc_ok\":true,\"value\":{\"width\":1,\"height\":1,\"bit_depth\":8,\"colour_type\":2,"
                  "\"interlace\":0}}],\"end\":33}\nstatus 0\n");
    EXPECT_EQ(endless("text -"), "status 0\n");
    EXPECT_EQ(endless("strip - -o out.png"), "status 0\n");
    // strip writes the signature and IHDR that came before the zeros, and nothing more.
    EXPECT_EQ(read_file(folder / "out.png"), common_png().substr(0, 33)) << "what came before the garbage";
    EXPECT_TRUE(temporary.names().empty());
}

// A spool that fails says why; check, which spools nothing, needs no folder.
TEST(EndlessInputs, AMissingTemporaryFolderIsNamedWithTheReason)
{
    TempFolder folder;
    RunOptions options = english_in(folder.path);
    // TMPDIR names a folder that does not exist, so any attempt to spool standard input fails.
    options.environment.push_back("TMPDIR=" + folder.path + "/gone");
    // Input comes through a pipe, which the readers must copy before they can use it.
    options.input_from_pipe = true;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list", "-"}, {"text", "-"}, {"strip", "-", "-o", "out.png"}, {"extract", "-", "0"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult result = run_cli(args, options, common_png());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "pngchunk-cli: standard input: could not be copied into the temporary folder: " +
                                  folder.path + "/gone: No such file or directory\n");
    }
    // check reads the stream as it arrives, so the missing folder does not matter to it.
    const RunResult checked = run_cli({"check", "-"}, options, common_png());
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, "standard input: OK\n");
}

// --- Outputs that are no regular file ---------------------------------------

TEST(NonRegularOutputs, DevStdoutIntoAPipeIsWrittenDirectly)
{
    TempFolder folder;
    const Bytes png = common_png();
    write_file(folder / "in.png", png);
    const std::string cli = "'" + cli_program() + "'";
    // /dev/stdout here is the write end of a pipe to cat; both outputs must arrive whole through
    // it.
    command_output_in(folder.path, {"sh", "-c", cli + " extract in.png IHDR -o /dev/stdout | cat > a.bin; " +
                                                    cli + " remove in.png 1 --force -o /dev/stdout | cat > b.png"});
    EXPECT_EQ(read_file(folder / "a.bin"), ihdr_data());
    // Removing chunk 1 leaves the first 33 bytes and the 12-byte IEND, 45 bytes in all.
    EXPECT_EQ(read_file(folder / "b.png"), png.substr(0, 33) + png.substr(png.size() - 12));
}

// --- A file that fails part-way in the JSON Lines ---------------------------

// Waits until process `pid` holds `path` open (its /proc/PID/fd links), so
// that a change to the file lands while the program reads it, however
// loaded the machine. False after `seconds`.
bool wait_until_open(int pid, const std::string& path, int seconds)
{
    // /proc fd links hold resolved absolute paths, so the path is resolved the same way before
    // comparing.
    char* real = realpath(path.c_str(), nullptr);
    const std::string wanted = real != nullptr ? real : path;
    std::free(real);
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Descriptors 0 to 2 are the standard streams, and only descriptors below 64 are searched.
        for (int fd = 3; fd < 64; ++fd) {
            char target[4096];
            const ssize_t length = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target);
            if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == wanted)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(JsonLines, AFileTruncatedWhileItIsReadStillGetsOneWholeLine)
{
    TempFolder folder;
    write_file(folder / "a.png", common_png());
    write_file(folder / "c.png", common_png());
    // Eight chunks of 2^31 - 1 bytes, holes on disk: seconds of reading.
    const std::string big = folder / "big.png";
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const Bytes start = common_png().substr(0, 33);
        ASSERT_EQ(write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
        off_t at = 33;
        for (int i = 0; i < 8; ++i) {
            const Bytes header = be32(0x7FFFFFFF) + "zeRo";
            // Only each chunk's 8-byte length and type are written; the bytes between them stay
            // holes.
            ASSERT_EQ(pwrite(fd, header.data(), header.size(), at), 8);
            // Each step skips 2,147,483,647 bytes of data plus 12 of framing, so the file ends at
            // 33 + 8 × 2,147,483,659 = 17,179,869,305 bytes.
            at += 0x7FFFFFFF + off_t{12};
        }
        // Sets the full size, so the last chunk's data and CRC exist as holes too.
        ASSERT_EQ(ftruncate(fd, at), 0);
        close(fd);
    }
    const StartedProgram program = start_program({"list", "--json", "a.png", "big.png", "c.png"}, "",
                                                 english_in(folder.path));
    // 16 GiB of holes take seconds to read: cut while they are read.
    const bool opened = wait_until_open(program.pid, big, 60);
    // Cut to 100 bytes while the program is reading, so that its reads fail partway through
    // big.png.
    ASSERT_EQ(truncate(big.c_str(), 100), 0);
    const RunResult result = finish_program(program);
    // Checked only after finish_program, so the child is always waited for, even when the wait for
    // the open ran out.
    ASSERT_TRUE(opened) << "big.png was never opened";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pngchunk-cli: big.png: could not be read\n");
    // For each JSON line, prints the file name, its error or else its chunk count, and whether a
    // chunks key is present.
    const char* script =
        "import json, sys\n"
        "for line in sys.stdin:\n"
        "    o = json.loads(line)\n"
        "    print(o['file'], o.get('error', len(o['chunks'])), 'chunks' in o)\n";
    write_file(folder / "out.json", result.out);
    EXPECT_EQ(command_output_in(folder.path, {"sh", "-c", "python3 -c \"$0\" < out.json", script}),
              "a.png 3 True\nbig.png could not be read True\nc.png 3 True\n");
}

// --- File names that are not UTF-8 ------------------------------------------

TEST(JsonLines, ANameThatIsNotUtf8ComesBackThroughFileBytes)
{
    TempFolder folder;
    const std::string name = "caf\xe9 \xe6\x97.png";  // Latin-1 é, then a cut UTF-8 character
    write_file(folder / name, common_png());
    write_file(folder / "café.png", common_png());
    const RunResult result = run_cli({"list", "--json", name, "café.png"}, english_in(folder.path));
    ASSERT_EQ(result.status, 0) << result.err;
    write_file(folder / "out.json", result.out);
    // A script that acts on each file by the name JSON gives it.
    const char* script =
        "import base64, json, os, sys\n"
        "for line in sys.stdin:\n"
        "    o = json.loads(line)\n"
        "    raw = base64.b64decode(o['file_bytes']) if 'file_bytes' in o else o['file'].encode()\n"
        "    print(ascii(o['file']), 'file_bytes' in o, os.path.getsize(raw))\n";
    const std::string size = std::to_string(common_png().size());
    EXPECT_EQ(command_output_in(folder.path, {"sh", "-c", "python3 -c \"$0\" < out.json", script}),
              "'caf\\ufffd \\ufffd.png' True " + size + "\n'caf\\xe9.png' False " + size + "\n");
}

// --- Escapes in names, away from a terminal ------------------------------------

TEST(Escapes, ThroughAPipeNamesKeepTheirBytesButPngchunksPathLineDoesNot)
{
    TempFolder folder;
    // The name holds an escape character followed by "[2J".
    const std::string evil = "evil\x1b[2J.png";
    write_file(folder / evil, common_png());
    write_file(folder / "ok.png", common_png());
    const RunResult listed = run_cli({"list", evil, "ok.png"}, english_in(folder.path));
    // Through a pipe, the listing starts with the name byte for byte, followed by a colon.
    EXPECT_EQ(listed.out.substr(0, evil.size() + 2), evil + ":\n") << "a script gets the name it gave";
    RunOptions dialogue;
    dialogue.folder = folder.path;
    dialogue.program = dialogue_program();
    const RunResult shown = run_program({evil}, "", dialogue);
    // The interactive program shows the escape byte as "?".
    EXPECT_EQ(shown.out.substr(0, 15), "evil?[2J.png\n\n0");
}

// --- Closed standard streams --------------------------------------------------

TEST(ClosedStreams, AreFailuresNotTheProgramsOwnFiles)
{
    TempFolder folder;
    const Bytes png = common_png();
    write_file(folder / "in.png", png);
    RunOptions closed_in = english_in(folder.path);
    closed_in.close_input = true;
    // Without a data file, insert would read the chunk's data from standard input, which is closed
    // here.
    const RunResult insert = run_cli({"insert", "in.png", "ruSt", "-o", "out.png"}, closed_in);
    EXPECT_EQ(insert.status, 1);
    EXPECT_EQ(insert.err, "pngchunk-cli: standard input: closed when the program started\n");
    EXPECT_FALSE(file_exists(folder / "out.png"));

    RunOptions closed_out = english_in(folder.path);
    closed_out.close_output = true;
    // The image comes on standard input, but the output is closed, so the extracted chunk has
    // nowhere to go.
    const RunResult extract = run_cli({"extract", "-", "1"}, closed_out, png);
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, "pngchunk-cli: standard output: Bad file descriptor\n");
    // Neither failure leaves a file in the folder.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"in.png"});
}

TEST(ClosedStreams, AFileOnStandardInputIsReadFromWhereItStands)
{
    TempFolder folder;
    const Bytes first = common_png();
    Bytes second = first;
    // A teXt chunk before the second image's IEND tells the two images apart.
    second.insert(second.size() - 12, chunk("teXt", "two"));
    write_file(folder / "two.png", first + second);
    const std::string cli = "'" + cli_program() + "'";
    // dd consumes exactly the first image from the shared standard input, so the program starts
    // reading at the second.
    const std::string out = command_output_in(
        folder.path, {"sh", "-c", "(dd bs=" + std::to_string(first.size()) + " count=1 of=/dev/null 2>/dev/null; " +
                                      cli + " list --json -) < two.png"});
    // The reported size is the second image's, counted from where the input stood, not from the
    // start of the file.
    EXPECT_NE(out.find("\"size\":" + std::to_string(second.size())), std::string::npos) << out;
    EXPECT_NE(out.find("\"type\":\"teXt\""), std::string::npos) << out;
}

// --- Every line of a usage error names the program --------------------------

TEST(UsageErrors, EveryLineStartsWithTheProgramsName)
{
    TempFolder folder;
    write_file(folder / "in.png", common_png());
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"frob"}, {"list"}, {"extract", "in.png", "-1"}, {"extract", "in.png", "1", "-x"}}) {
        const RunResult result = run_cli(args, english_in(folder.path));
        EXPECT_EQ(result.status, 2);
        std::size_t lines = 0;
        // Each pass checks the line starting at `at`, then moves just past the next newline.
        for (std::size_t at = 0; at < result.err.size(); at = result.err.find('\n', at) + 1) {
            EXPECT_EQ(result.err.compare(at, 14, "pngchunk-cli: "), 0) << result.err;
            ++lines;
        }
        // Each case here gives exactly two lines, with status 2.
        EXPECT_EQ(lines, 2u) << result.err;
    }
    const RunResult sign = run_cli({"extract", "in.png", "-1"}, english_in(folder.path));
    EXPECT_EQ(sign.err.substr(0, sign.err.find('\n')),
              "pngchunk-cli: CHUNK is a number (decimal digits) or a four-byte type: -1");
}

}  // namespace
