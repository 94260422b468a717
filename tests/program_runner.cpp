/*
 * Runs the program under test as a child process and collects its results. start_program forks,
 * redirects the standard streams to files in a fresh temporary folder, applies the RunOptions and
 * execs. finish_program must follow it: it reaps the child, enforcing a timeout, reads the output
 * files back and deletes them. run_program joins the two and reruns lost runs, and
 * command_output_in runs any command and returns its combined output. The environment variables
 * pick the program, an optional runner command and the Windows target, which native and
 * console_text use to change expected texts.
 */
#include "program_runner.h"

#include "test_files.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>

namespace {

std::string env_or(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so setting it to "" selects the fallback.
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> split_words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::string to_cp932(const std::string& utf8)
{
    // Throws if the conversion is not available, and also when any character has no CP932 form.
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert to CP932");
    std::string in = utf8;
    std::string out(in.size() * 2 + 16, '\0');
    char* src = &in[0];
    char* dst = &out[0];
    std::size_t src_left = in.size();
    std::size_t dst_left = out.size();
    const std::size_t result = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("text has no CP932 form: " + utf8);
    // Trims the buffer to the bytes iconv wrote.
    out.resize(out.size() - dst_left);
    return out;
}

// In a child process: replaces it with `command`, or exits with 127.
[[noreturn]] void exec_command(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // execvp searches PATH, so a runner such as a bare command name works. The exit status 127
    // tells a failed exec apart from the program's own statuses.
    execvp(argv[0], argv.data());
    _exit(127);
}

// In a child process: makes standard input a pipe that a further child fills
// with what `file` holds.
void feed_through_pipe(int file)
{
    int ends[2];
    if (pipe(ends) != 0)
        _exit(125);
    // The grandchild copies the file into the pipe and exits. The child keeps only the read end as
    // standard input, so the program sees a pipe rather than a regular file.
    if (fork() == 0) {
        close(ends[0]);
        char buffer[65536];
        for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;)
            if (write(ends[1], buffer, static_cast<std::size_t>(n)) != n)
                break;
        _exit(0);
    }
    close(ends[1]);
    dup2(ends[0], 0);
    close(ends[0]);
}

}  // namespace

bool target_is_windows()
{
    return env_or("PNGCHUNK_TARGET", "") == "windows";
}

bool programs_are_sanitized()
{
#if defined(PNGCHUNK_SANITIZED)
    return true;
#else
    // Without the compile-time flag, any nonempty value of the variable marks the programs as
    // sanitized.
    return !env_or("PNGCHUNK_SANITIZED_PROGRAMS", "").empty();
#endif
}

std::string native(std::string path)
{
    if (target_is_windows())
        for (char& c : path)
            if (c == '/')
                c = '\\';
    return path;
}

std::string console_text(const std::string& utf8)
{
    if (!target_is_windows())
        return utf8;
    std::string crlf;
    // Converts first, then puts CR before each LF, so "a\nb" becomes "a\r\nb".
    for (char c : to_cp932(utf8)) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

StartedProgram start_program(const std::vector<std::string>& args, const std::string& input,
                             const RunOptions& options)
{
    StartedProgram program;
    char pattern[] = "/tmp/pngchunk-io-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    program.io_folder = pattern;
    program.timeout_seconds = options.timeout_seconds;
    const std::string in_path = program.io_folder + "/in";
    const std::string out_path = program.io_folder + "/out";
    const std::string err_path = program.io_folder + "/err";
    write_file(in_path, input);
    // The command is the runner's words, then the program, then args. For example
    // PNGCHUNK_RUNNER="wine" gives {"wine", program, args...}.
    std::vector<std::string> command = split_words(env_or("PNGCHUNK_RUNNER", ""));
    command.push_back(options.program.empty() ? env_or("PNGCHUNK_PROGRAM", PNGCHUNK_DEFAULT_PROGRAM)
                                              : options.program);
    command.insert(command.end(), args.begin(), args.end());

    program.pid = fork();
    if (program.pid == 0) {
        // Exit status 126 marks a working folder that could not be entered.
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0)
            _exit(126);
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The default streams are set up first, and the later steps override them: a pipe for
        // input, output_path, input_fd and output_fd, then the closes.
        dup2(in, 0);
        if (options.input_from_pipe)
            feed_through_pipe(in);
        if (!options.output_path.empty()) {
            const int redirected = open(options.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Makes the out descriptor itself refer to output_path, so standard output goes there
            // and the collected out text stays empty.
            dup2(redirected, out);
        }
        dup2(out, 1);
        dup2(err, 2);
        if (options.input_fd >= 0)
            dup2(options.input_fd, 0);
        if (options.output_fd >= 0)
            dup2(options.output_fd, 1);
        if (options.close_input)
            close(0);
        if (options.close_output)
            close(1);
        if (options.fd3 == 3)
            fcntl(3, F_SETFD, 0);  // already in place: only let it through exec
        else if (options.fd3 >= 0)
            dup2(options.fd3, 3);
        for (const std::string& setting : options.environment) {
            const std::size_t equals = setting.find('=');
            // An entry with no '=' removes that variable instead of setting it.
            if (equals == std::string::npos)
                unsetenv(setting.c_str());
            else
                setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
        }
        for (int signal_number : options.ignored_signals)
            std::signal(signal_number, SIG_IGN);
        if (options.file_size_limit >= 0) {
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the process, unless keep_sigxfsz asks for the signal.
            if (!options.keep_sigxfsz)
                std::signal(SIGXFSZ, SIG_IGN);
            const auto limit = static_cast<rlim_t>(options.file_size_limit);
            const rlimit rl = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (options.cpu_seconds_limit > 0) {
            const auto limit = static_cast<rlim_t>(options.cpu_seconds_limit);
            const rlimit rl = {limit, limit};
            setrlimit(RLIMIT_CPU, &rl);
        }
        exec_command(command);
    }
    // The parent returns at once, and the io folder stays until finish_program removes it.
    return program;
}

RunResult finish_program(const StartedProgram& program)
{
    RunResult result;
    int status = 0;
    const std::time_t deadline = std::time(nullptr) + program.timeout_seconds;
    // Polls often at first, since most runs take a millisecond or two.
    useconds_t pause = 50;
    rusage usage = {};
    while (wait4(program.pid, &status, WNOHANG, &usage) == 0) {
        // The deadline is in whole seconds and checked with >, so a run may last up to about one
        // second past timeout_seconds before it is killed.
        if (std::time(nullptr) > deadline) {
            kill(program.pid, SIGKILL);
            wait4(program.pid, &status, 0, &usage);
            result.timed_out = true;
            break;
        }
        usleep(pause);
        if (pause < 20000)
            pause *= 2;
    }
    // status is -1 unless the child exited, and signal is 0 unless a signal ended it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // On Linux ru_maxrss is in KiB, and it covers only the child reaped here.
    result.max_rss_kib = usage.ru_maxrss;
    result.out = read_file(program.io_folder + "/out");
    result.err = read_file(program.io_folder + "/err");
    for (const char* name : {"/in", "/out", "/err"})
        unlink((program.io_folder + name).c_str());
    rmdir(program.io_folder.c_str());
    return result;
}

namespace {

// Wine now and then loses a program it runs (about one run in a thousand on a
// loaded machine): its client drops the connection to the Wine server and
// the process ends with status 1 and nothing of its own on standard error,
// at most Wine's "wine client error" line. Neither of our programs fails
// without saying why on standard error, so such a run is Wine's failure.
bool lost_by_wine(const RunResult& result)
{
    // Applies only when the runner is exactly the single word wine.
    return split_words(env_or("PNGCHUNK_RUNNER", "")) == std::vector<std::string>{"wine"} &&
           result.status == 1 &&
           (result.err.empty() || result.err.rfind("wine client error", 0) == 0);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& args, const std::string& input,
                      const RunOptions& options)
{
    RunResult result = finish_program(start_program(args, input, options));
    // Run again, at most twice, and say so in the test's log.
    for (int retry = 0; retry < 2 && lost_by_wine(result); ++retry) {
        std::fprintf(stderr, "note: Wine lost the run (status 1, standard error %s); running it again\n",
                     result.err.empty() ? "empty" : "only Wine's client error");
        result = finish_program(start_program(args, input, options));
    }
    return result;
}

std::string command_output_in(const std::string& folder, const std::vector<std::string>& command)
{
    char pattern[] = "/tmp/pngchunk-out-XXXXXX";
    const int out = mkstemp(pattern);
    if (out < 0)
        throw std::runtime_error("mkstemp failed");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        // Standard input is /dev/null, and standard output and error share one file, so the
        // returned text interleaves them in the order they were written.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        exec_command(command);
    }
    close(out);
    // The command's exit status is not kept, so a caller that needs it must print it, as a shell
    // script can with echo.
    waitpid(pid, nullptr, 0);
    const std::string text = read_file(pattern);
    unlink(pattern);
    return text;
}
