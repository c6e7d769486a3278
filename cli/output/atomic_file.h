// Writing a file's contents so that readers see the old file or the whole new one,
// and writing in place to what cannot be replaced (a FIFO, a device, a descriptor).
#ifndef LENSMIST_CLI_OUTPUT_ATOMIC_FILE_H
#define LENSMIST_CLI_OUTPUT_ATOMIC_FILE_H

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli::image {
struct RgbaImage;
}

namespace cli::output {

// A failure to write, its message naming the path and why.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folderOf(const std::string &path);

// The part after the last '/' (empty when the path ends in '/').
std::string fileNameOf(const std::string &path);

// What the replaced file had, given to its successor.
struct KeptAttributes {
    bool keep = false;
    mode_t mode = 0; // permission bits
    uid_t owner = 0;
    gid_t group = 0;
};

// The bytes of a new version of `path`, written to a hidden temporary file beside
// it; commit() renames it over `path`, and a StagedFile that is never committed
// removes its temporary file. With `sync`, the file is flushed to the disk
// before the rename and its folder after it, so that a crash leaves the old
// file or the new one, never a part. Failures throw WriteError naming `path`.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(const std::string &path, const std::vector<uint8_t> &bytes,
               const KeptAttributes &kept = {}, bool sync = true);
    ~StagedFile();
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    void commit();
    void discard(); // removes the temporary file, if any

private:
    std::string path_;
    std::string temporary_;
    int pendingSlot_ = -1;
    bool sync_ = true;
};

// Creates and removes a temporary file beside `path`: WriteError, as a write
// would throw it, when the folder takes no new file.
void probeFolder(const std::string &path);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`,
// flushed as a synced StagedFile; on failure removes the temporary file and
// throws WriteError.
void writeFileAtomic(const std::string &path, const std::vector<uint8_t> &bytes);

// Opens the existing `path` (no creation, no truncation) and writes `bytes` to it,
// as to a FIFO or a character device; WriteError on failure.
void writeInPlace(const std::string &path, const std::vector<uint8_t> &bytes);

// Writes all of `bytes` to an open descriptor; `name` labels the error.
void writeToDescriptor(int fd, const std::vector<uint8_t> &bytes, const std::string &name);

// The 8-bit RGBA PNG of `image`, written as writeFileAtomic writes.
void writePngAtomic(const std::string &path, const image::RgbaImage &image);

} // namespace cli::output

#endif
