/*
 * Reads whole files or streams into memory and tells image formats apart by their first bytes.
 * Both functions that take a path open it through openForReading, whose handle closes the file on
 * every way out, and turn failures into an ImageError that starts with the path. The byte tests
 * touch no file and check the length before they compare.
 */
#include "cli/image/file_bytes.h"

#include "cli/base/stream_wait.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace cli::image::detail {
namespace {

constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kExrMagic[4] = {0x76, 0x2f, 0x31, 0x01};

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle openForReading(const std::string &path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw ImageError(path + ": " + std::strerror(errno));
    return file;
}

// Callers set errno to 0 before each fread, so a nonzero value here belongs to that read and not
// to some earlier call. It is copied first because later calls may change it.
[[noreturn]] void throwReadError(const std::string &path, std::FILE *file) {
    const int error = errno;
    if (std::ferror(file) && error != 0)
        throw ImageError(path + ": " + std::strerror(error));
    throw ImageError(path + ": read error");
}

} // namespace

std::vector<uint8_t> readFileBytes(const std::string &path) {
    const StreamWait wait(path);
    FileHandle file = openForReading(path);
    std::vector<uint8_t> bytes;
    // A regular file in one read of its size; a stream, or a file that grew
    // meanwhile, on in chunks to its end.
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size > 0) {
        // A size of 0 skips this step, as some special files report 0 and still have content; the
        // loop below reads those.
        bytes.resize(size_t(status.st_size));
        errno = 0;
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
        if (got < bytes.size() && std::ferror(file.get()))
            throwReadError(path, file.get());
        // The file may have shrunk since fstat, so only the bytes really read are kept.
        bytes.resize(got);
    }
    uint8_t chunk[1 << 16];
    for (;;) {
        errno = 0;
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        // fread comes back short only at the end or on an error. A pipe of 70000 bytes gives
        // 65536, then 4464, and stops.
        if (got < sizeof chunk) {
            if (std::ferror(file.get()))
                throwReadError(path, file.get());
            break;
        }
    }
    if (bytes.empty())
        throw ImageError(path + ": the file is empty");
    return bytes;
}

bool isWebp(const uint8_t *data, size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

// WebP comes out as Unknown here; isWebp is the test for it, and needs 12 bytes.
ImageFormat formatOfBytes(const uint8_t *data, size_t size) {
    if (size >= sizeof kPngMagic && std::memcmp(data, kPngMagic, sizeof kPngMagic) == 0)
        return ImageFormat::Png;
    if (size >= sizeof kExrMagic && std::memcmp(data, kExrMagic, sizeof kExrMagic) == 0)
        return ImageFormat::OpenExr;
    return ImageFormat::Unknown;
}

ImageFormat formatOfFile(const std::string &path) {
    const StreamWait wait(path);
    FileHandle file = openForReading(path);
    uint8_t head[8];
    errno = 0;
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    if (got < sizeof head && std::ferror(file.get()))
        throwReadError(path, file.get());
    // A file shorter than 8 bytes, even an empty one, is no error here: it is judged by the `got`
    // bytes it has.
    return formatOfBytes(head, got);
}

} // namespace cli::image::detail
