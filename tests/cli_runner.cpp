/*
 * Runs the program under test in a scratch folder and checks a table of cases against it.
 * run_cli_cases drops posix_only cases on a Windows target and passes the rest to run_cli_case.
 * run_cli_case fills a fresh TempFolder with make_files, runs the program through run_cli, then
 * compares standard output, standard error, exit status and every file left behind. usage_error
 * and failure build the exact error lines the cases expect.
 */
#include "cli_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <set>

const std::optional<Bytes> kAbsent = std::nullopt;

// An empty PNGCHUNK_CLI_PROGRAM counts as unset and falls back to the built-in default.
std::string cli_program()
{
    const char* program = std::getenv("PNGCHUNK_CLI_PROGRAM");
    return program != nullptr && *program != '\0' ? program : PNGCHUNK_CLI_DEFAULT_PROGRAM;
}

RunResult run_cli(const std::vector<std::string>& args, const std::string& folder, const std::string& input,
                  bool pipe)
{
    RunOptions options;
    options.folder = folder;
    options.program = cli_program();
    options.input_from_pipe = pipe;
    options.timeout_seconds = 600;
    options.environment = {"LANGUAGE", "LC_ALL=C.UTF-8"};
    return run_program(args, input, options);
}

// For example, usage_error("x", "set") ends its second line with 'pngchunk-cli set --help'.
std::string usage_error(const std::string& text, const std::string& command)
{
    const std::string help = command.empty() ? "pngchunk-cli --help" : "pngchunk-cli " + command + " --help";
    return "pngchunk-cli: " + text + "\npngchunk-cli: Try '" + help + "' for more information.\n";
}

std::string failure(const std::string& file, const std::string& text)
{
    return "pngchunk-cli: " + file + ": " + text + "\n";
}

namespace {

void make_files(const TempFolder& folder, const Files& files)
{
    // std::map iterates names in sorted order, so a folder name such as "d/" is made before "d/x"
    // inside it.
    for (const auto& [name, bytes] : files) {
        if (name.back() == '/')
            mkdir((folder / name).c_str(), 0755);
        else
            write_file(folder / name, bytes);
    }
}

void run_cli_case(const CliCase& c)
{
    SCOPED_TRACE(c.name);
    TempFolder folder;
    make_files(folder, c.files);
    const RunResult result = run_cli(c.args, folder.path, c.input, c.pipe);
    // A timed-out run has incomplete output, so the remaining checks are skipped.
    ASSERT_FALSE(result.timed_out);
    if (c.out) {
        EXPECT_EQ(result.out, c.binary ? *c.out : console_text(*c.out));
    }
    EXPECT_EQ(result.err, console_text(c.err));
    EXPECT_EQ(result.status, c.status);
    std::set<std::string> allowed;
    for (const auto& [name, bytes] : c.files) {
        // Folders are recorded without their '/' to match the names the folder reports; files
        // named in after are compared in the next loop instead.
        allowed.insert(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
        if (c.after.count(name) == 0 && name.back() != '/') {
            EXPECT_EQ(read_file(folder / name), bytes) << name << " changed";
        }
    }
    for (const auto& [name, bytes] : c.after) {
        if (bytes) {
            allowed.insert(name);
            EXPECT_EQ(read_file(folder / name), *bytes) << name;
        } else {
            EXPECT_FALSE(file_exists(folder / name)) << name << " should not exist";
        }
    }
    // Anything else left in the folder fails the case, such as a stray temporary file.
    for (const std::string& name : folder.names())
        EXPECT_EQ(allowed.count(name), 1u) << "unexpected file left behind: " << name;
}

}  // namespace

void run_cli_cases(const std::vector<CliCase>& cases)
{
    for (const CliCase& c : cases)
        if (!(c.posix_only && target_is_windows()))
            run_cli_case(c);
}
