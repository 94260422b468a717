// The floor: the least any program can do for each benchmark case, to time
// pngchunk against. It reads each input whole into newly allocated memory with
// one read loop, computes nothing, and writes the same number of output bytes
// the same safe way (temporary file, fsync, rename).
//
//   floor list    PNG LISTING_BYTES            (the listing goes to stdout)
//   floor insert  PNG FILE POINT OUT           (FILE goes in as a chunk at POINT)
//   floor extract PNG OFFSET LENGTH OUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Block {
    unsigned char* data = nullptr;
    std::size_t size = 0;
};

Block read_whole(const char* path)
{
    Block b;
    const int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        std::exit(2);
    b.size = static_cast<std::size_t>(st.st_size);
    b.data = static_cast<unsigned char*>(std::malloc(b.size + 1));
    std::size_t done = 0;
    while (done < b.size) {
        const ssize_t n = read(fd, b.data + done, b.size - done);
        if (n <= 0)
            std::exit(3);
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return b;
}

void write_all(int fd, const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0)
            std::exit(4);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

struct Piece {
    const unsigned char* data;
    std::size_t size;
};

void write_safely(const std::string& path, std::initializer_list<Piece> pieces)
{
    std::string temp = path + ".floor-XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        std::exit(5);
    for (const Piece& p : pieces)
        write_all(fd, p.data, p.size);
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0)
        std::exit(6);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "list" && argc == 4) {
        const Block png = read_whole(argv[2]);
        const std::size_t listing = std::strtoull(argv[3], nullptr, 10);
        // Same byte count as the program's listing, written in 64 KiB pieces
        // like its buffered output; what the bytes are does not matter.
        static unsigned char buffer[1 << 16];
        for (std::size_t left = listing; left > 0;) {
            const std::size_t n = left < sizeof buffer ? left : sizeof buffer;
            write_all(1, buffer, n);
            left -= n;
        }
        return png.size > 0 ? 0 : 1;
    }
    if (mode == "insert" && argc == 6) {
        const Block png = read_whole(argv[2]);
        // The chunk is length, type, data and CRC: the file goes in with
        // room for the 8 bytes in front and 4 behind, as in the program.
        const int fd = open(argv[3], O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            return 2;
        const auto size = static_cast<std::size_t>(st.st_size);
        auto* chunk = static_cast<unsigned char*>(std::malloc(size + 12));
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = read(fd, chunk + 8 + done, size - done);
            if (n <= 0)
                return 3;
            done += static_cast<std::size_t>(n);
        }
        close(fd);
        const std::size_t point = std::strtoull(argv[4], nullptr, 10);
        write_safely(argv[5], {{png.data, point}, {chunk, size + 12},
                               {png.data + point, png.size - point}});
        return 0;
    }
    if (mode == "extract" && argc == 6) {
        const Block png = read_whole(argv[2]);
        const std::size_t offset = std::strtoull(argv[3], nullptr, 10);
        const std::size_t length = std::strtoull(argv[4], nullptr, 10);
        write_safely(argv[5], {{png.data + offset, length}});
        return 0;
    }
    std::fprintf(stderr, "usage: floor list|insert|extract ...\n");
    return 1;
}
