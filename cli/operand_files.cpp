/*
 * Turns FILE operands into the list of files to work on, and runs a job over that list.
 * list_operand_files expands folders under -r through add_tree, which keeps each unreadable folder
 * as an entry carrying its error. each_file_once drops later names of a file already met, matched
 * by the device and index from identify_named_file. run_file_jobs passes each entry to the job
 * through run_in_order and folds the outcomes into one exit status.
 */
#include "cli/operand_files.h"

#include "cli/parallel.h"
#include "cli/report.h"
#include "cli/standard_output.h"

#include "platform/file_access.h"
#include "platform/folder_listing.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

bool is_png_letter(char c, char lower)
{
    // Accepts the lowercase letter or its uppercase form: 'p' - ('a' - 'A') is 'P'.
    return c == lower || c == lower - ('a' - 'A');
}

// Every PNG file under `root`, and every folder under it that could not be
// read, sorted by path. Folders are taken from a stack, not by recursion, so
// no depth of folders can exhaust the program's stack.
void add_tree(const std::string& root, std::vector<OperandFile>& files)
{
    // Gathered apart and sorted alone, so files from earlier operands keep their place ahead of
    // this tree.
    std::vector<OperandFile> found;
    std::vector<std::string> folders = {root};
    while (!folders.empty()) {
        // Copied, not referenced, because pop_back destroys the element at the back.
        const std::string folder = folders.back();
        folders.pop_back();
        std::vector<FolderEntry> entries;
        StreamError error = {StreamFailure::none, 0};
        if (!list_folder(folder.c_str(), entries, error.why, error.code)) {
            // The unreadable folder becomes an entry with its error and is sorted among the files.
            // run_file_jobs then reports it in that place.
            found.push_back(OperandFile{folder, error});
            continue;
        }
        for (const FolderEntry& entry : entries) {
            if (entry.kind == EntryKind::folder)
                folders.push_back(join_path(folder, entry.name));
            else if (entry.kind == EntryKind::file && has_png_name(entry.name))
                found.push_back(OperandFile{join_path(folder, entry.name), {StreamFailure::none, 0}});
        }
    }
    // std::string's operator< compares bytes, so "B.png" sorts before "a.png".
    std::sort(found.begin(), found.end(),
              [](const OperandFile& a, const OperandFile& b) { return a.path < b.path; });
    files.insert(files.end(), found.begin(), found.end());
}

// True when `path` leads to a file met before, which it then adds to `seen`.
bool met_before(const char* path, std::set<std::pair<std::uint64_t, std::uint64_t>>& seen)
{
    const FileIdentity identity = identify_named_file(path);
    // insert's second member is false when the device and index pair is already in the set. A name
    // whose identity is unknown never counts as met, so it stays in the list.
    return identity.known && !seen.insert({identity.device, identity.index}).second;
}

}  // namespace

std::vector<OperandFile> each_file_once(const std::vector<OperandFile>& files)
{
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::vector<OperandFile> once;
    for (const OperandFile& file : files)
        if (file.error.why != StreamFailure::none || file.path == "-" || !met_before(file.path.c_str(), seen))
            once.push_back(file);
    return once;
}

std::vector<const char*> each_file_once(const std::vector<const char*>& paths)
{
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::vector<const char*> once;
    for (const char* path : paths)
        if (std::string(path) == "-" || !met_before(path, seen))
            once.push_back(path);
    return once;
}

bool has_png_name(const std::string& name)
{
    const std::size_t n = name.size();
    // n >= 4 leaves room for ".png": "x.PnG" and ".png" pass, "png" fails.
    return n >= 4 && name[n - 4] == '.' && is_png_letter(name[n - 3], 'p') && is_png_letter(name[n - 2], 'n') &&
           is_png_letter(name[n - 1], 'g');
}

std::vector<OperandFile> list_operand_files(const std::vector<const char*>& operands, bool recursive)
{
    std::vector<OperandFile> files;
    for (const char* operand : operands) {
        const std::string path = operand;
        // "-" is never tested as a folder, even under -r.
        if (recursive && path != "-" && is_folder_path(operand))
            add_tree(path, files);
        else
            files.push_back(OperandFile{path, {StreamFailure::none, 0}});
    }
    return files;
}

int run_file_jobs(const std::vector<OperandFile>& files, unsigned jobs,
                  const std::function<FileOutcome(const char* path, std::string& text)>& job)
{
    bool refused = false;
    bool failed = false;
    OutBuffer& out = standard_output();
    run_in_order(
        files.size(), jobs,
        [&](std::size_t i, JobResult& result) {
            // Runs once per file, possibly several at a time. The file's messages are captured
            // into its result and printed later, in file order.
            capture_errors(&result.errors);
            if (files[i].error.why != StreamFailure::none) {
                report_failure(input_name(files[i].path.c_str()).c_str(), failure_text(files[i].error));
                result.failed = true;
            } else {
                const FileOutcome outcome = job(files[i].path.c_str(), result.text);
                result.failed = outcome == FileOutcome::failed;
                result.refused = outcome == FileOutcome::refused;
            }
            capture_errors(nullptr);
        },
        [&](std::size_t, JobResult& result) {
            append(out, result.text);
            flush(out);
            write_captured_errors(result.errors);
            refused = refused || result.refused;
            failed = failed || result.failed;
            // The printing callback runs in file order. It returns whether standard output can
            // still be written.
            return !out.failed;
        });
    // A refused file decides the status ahead of a failed one.
    return refused ? kExitUsage : failed ? kExitFailed : kExitDone;
}
