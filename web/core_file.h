// What the core's two binding files share: the files the worker holds, read
// a window at a time, and the words sent to the worker in both languages.
#pragma once

#include "png/chunk_walk.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr std::size_t kWindowSize = std::size_t{1} << 20;
// What is read where a request falls outside the window: at least this much,
// and a whole window where the bytes are read one after another (read_range).
constexpr std::size_t kHeaderWindow = std::size_t{64} << 10;

// Which of the worker's files a window reads.
enum WorkerFile : int {
    worker_png = 0,   // the PNG file the job is about
    worker_data = 1,  // insert's DATA
};

// The part of a file read last: the walk's headers and the chunks' data are
// served from it, and read anew where a request falls outside.
struct FileWindow {
    WorkerFile file = worker_png;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t size = 0;   // of the file
    std::uint64_t start = 0;  // file offset of bytes[0]
    std::size_t filled = 0;
};

extern FileWindow g_window;       // the PNG file
extern FileWindow g_data_window;  // insert's DATA, given a window only while inserting

// Reads up to `most` bytes (at most kWindowSize) from `offset` into the window.
bool refill(FileWindow& window, std::uint64_t offset, std::size_t most);
const std::uint8_t* window_bytes(FileWindow& window, std::uint64_t offset, std::size_t count);
ChunkSource window_source(FileWindow& window);

// Hands the `count` bytes from `offset` on to `sink`, piece by piece as the
// window holds them. False when the file could not be read or the sink stopped.
template <class Sink>
bool read_range(FileWindow& window, std::uint64_t offset, std::uint64_t count, Sink sink)
{
    while (count > 0) {
        const bool inside = offset >= window.start && offset - window.start < window.filled;
        if (!inside && (!refill(window, offset, kWindowSize) || window.filled == 0))
            return false;
        const auto at = static_cast<std::size_t>(offset - window.start);
        const std::size_t held = window.filled - at;
        const std::size_t piece = count < held ? static_cast<std::size_t>(count) : held;
        if (!sink(window.bytes.get() + at, piece))
            return false;
        offset += piece;
        count -= piece;
    }
    return true;
}

// Which message words carry, for the worker to file it.
enum WordsFor : int {
    words_problem = 0,     // the message of the problem just sent
    words_list_end = 1,    // why the listing ended where it did
    words_text = 2,        // why a text cannot be read
    words_failure = 3,     // why the file could not be read at all
    words_refusal = 4,     // why an edit does not go ahead
    words_repair_line = 5, // a line of repair's report
};

// Whether translate() gives Japanese.
void word_in_japanese(bool japanese);
bool has_japanese();
void send_word_pair(WordsFor what, const std::string& english, const std::string& japanese);

// Sends `make()` worded in English, then in Japanese.
template <class Make>
void send_words(WordsFor what, Make make)
{
    word_in_japanese(false);
    const std::string english = make();
    word_in_japanese(has_japanese());
    const std::string japanese = make();
    word_in_japanese(false);
    send_word_pair(what, english, japanese);
}

void send_text(WordsFor what, const char* english);
