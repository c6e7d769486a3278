/*
 * Bytes reach a path either through a hidden temporary file renamed over it, or by direct writes
 * to an existing file or an open descriptor. The StagedFile constructor creates the temporary,
 * fills it, sets its attributes, flushes and closes it; commit() then has only the rename and the
 * folder flush left. A non-empty temporary_ means a file is still to be renamed or removed, and it
 * is cleared together with pendingSlot_. The low-level helpers return errno values so that their
 * callers can clean up before throwing.
 */
#include "cli/output/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/base/temporary_files.h"
#include "cli/image/image_io.h"
#include "cli/base/stream_wait.h"
#include "cli/image/png_codec.h"
#include "cli/output/left_temporaries.h"

namespace cli::output {
namespace {

[[noreturn]] void throwCannotCreate(const std::string &path, int error) {
    const std::string folder = folderOf(path);
    struct stat info {};
    if (error == ENOENT && ::stat(folder.c_str(), &info) != 0)
        throw WriteError(path + ": cannot write: the folder \"" + folder + "\" does not exist");
    if (error == ENOTDIR)
        throw WriteError(path + ": cannot write: \"" + folder + "\" is not a folder");
    // ENOENT gets here only when the stat above found the folder, so it is not reported as
    // missing.
    if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT)
        throw WriteError(path + ": cannot write: the folder \"" + folder + "\" is not writable (" +
                         std::strerror(error) + ")");
    throw WriteError(path + ": cannot write: " + std::strerror(error));
}

// A new file beside `path` under a hidden name that no other writer uses:
// .NAME.tmp-lensmist-HOST-PID-N, which tells a later run whose it was.
int createTemporary(const std::string &path, std::string &temporary) {
    // One count for the whole process, atomic so that threads never draw the same number; the
    // process id keeps other processes apart.
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(path);
    removeLeftTemporariesOnce(folder);
    // For "out/a.png" this starts "out/.a.png"; for "/a.png" the root is dropped first, giving
    // "/.a.png" and not "//.a.png".
    const std::string prefix =
        (folder == "/" ? "" : folder) + "/." + fileNameOf(path) + TEMPORARY_MARK + thisHost() + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL makes an existing name, even a symbolic link, fail with EEXIST instead of being
        // opened. The umask reduces 0666.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            throwCannotCreate(path, errno);
    }
    throw WriteError(path + ": cannot write: no free temporary file name");
}

// 0 on success, else the errno of the failure.
int writeAll(int fd, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    // write() may take fewer bytes than offered, so each pass resumes at `done`. With no bytes the
    // loop is skipped and the result is 0.
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += size_t(wrote);
    }
    return 0;
}

// The owner first: changing it clears the set-user-id and set-group-id bits,
// which the mode then sets again. An owner this process may not give is left.
int applyKept(int fd, const KeptAttributes &kept) {
    if (!kept.keep)
        return 0;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != kept.owner || now.st_gid != kept.group))
        static_cast<void>(::fchown(fd, kept.owner, kept.group));
    // Unlike a refused owner, a mode that cannot be set fails the whole write.
    return ::fchmod(fd, kept.mode) == 0 ? 0 : errno;
}

// Flushes the folder's entries, such as a name just renamed into it. File
// systems that cannot sync a folder (EINVAL) have nothing to flush.
int syncFolder(const std::string &path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The errno is taken before close(), which could overwrite it.
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

std::string folderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

StagedFile::StagedFile(const std::string &path, const std::vector<uint8_t> &bytes,
                       const KeptAttributes &kept, bool sync)
    : path_(path), sync_(sync) {
    // An empty path or one ending in '/' is refused before anything is created.
    if (fileNameOf(path).empty())
        throw WriteError(path + ": cannot write: not a file name");
    const int fd = createTemporary(path, temporary_);
    pendingSlot_ = holdTemporaryFile(temporary_);
    int error = writeAll(fd, bytes);
    if (error == 0)
        error = applyKept(fd, kept);
    // The data must be on the disk before commit() renames it; otherwise a crash could leave the
    // new name on incomplete contents.
    if (error == 0 && sync && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed after a failure too, but the first error is the one kept. close()
    // can itself report a delayed write error.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        // The destructor does not run for an object whose constructor throws, so the temporary
        // file has to be removed here.
        discard();
        throw WriteError(path + ": cannot write: " + std::strerror(error));
    }
}

StagedFile::~StagedFile() {
    discard();
}

// The source is left with an empty temporary_, so its destructor cannot unlink the file now owned
// here. A plain string move would not promise that emptiness.
StagedFile::StagedFile(StagedFile &&other) noexcept
    : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, std::string())),
      pendingSlot_(std::exchange(other.pendingSlot_, -1)), sync_(other.sync_) {}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept {
    if (this != &other) {
        // The file held so far is removed first; once its name is overwritten, nothing here could
        // find it again.
        discard();
        path_ = std::move(other.path_);
        temporary_ = std::exchange(other.temporary_, std::string());
        pendingSlot_ = std::exchange(other.pendingSlot_, -1);
        sync_ = other.sync_;
    }
    return *this;
}

void StagedFile::commit() {
    // Nothing is left to do for an object that is default-built, moved from, discarded or already
    // committed.
    if (temporary_.empty())
        return;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        // Saved first, because the unlink in discard() may change errno.
        const int error = errno;
        discard();
        if (error == EISDIR)
            throw WriteError(path_ + ": cannot write: it is a folder");
        throw WriteError(path_ + ": cannot write: " + std::strerror(error));
    }
    // The temporary name is gone after the rename; clearing it keeps the destructor from trying to
    // unlink it.
    temporary_.clear();
    releaseTemporaryFile(std::exchange(pendingSlot_, -1));
    if (sync_) {
        const int error = syncFolder(path_);
        // The new contents are already in place here, so this error concerns only whether they
        // would survive a crash.
        if (error != 0)
            throw WriteError(path_ +
                             ": written, but its folder could not be flushed to the "
                             "disk: " +
                             std::strerror(error));
    }
}

void StagedFile::discard() {
    if (temporary_.empty())
        return;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    releaseTemporaryFile(std::exchange(pendingSlot_, -1));
}

void probeFolder(const std::string &path) {
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    ::close(fd);
    ::unlink(temporary.c_str());
}

void writeFileAtomic(const std::string &path, const std::vector<uint8_t> &bytes) {
    // No kept attributes are passed, so a replaced file's owner and mode are not carried over.
    StagedFile(path, bytes).commit();
}

void writeInPlace(const std::string &path, const std::vector<uint8_t> &bytes) {
    const StreamWait wait(path);
    int fd;
    do {
        // Opening a FIFO can block until a reader arrives, and a signal may interrupt that, hence
        // the retry. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw WriteError(path + ": cannot write: " + std::strerror(errno));
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw WriteError(path + ": cannot write: " + std::strerror(error));
}

void writeToDescriptor(int fd, const std::vector<uint8_t> &bytes, const std::string &name) {
    const StreamWait wait(fd);
    const int error = writeAll(fd, bytes);
    // This is reached only when SIGPIPE does not end the process first.
    if (error == EPIPE)
        throw WriteError(name + ": cannot write: the reader closed it");
    if (error != 0)
        throw WriteError(name + ": cannot write: " + std::strerror(error));
}

void writePngAtomic(const std::string &path, const image::RgbaImage &image) {
    try {
        // Encoding finishes before any file is created, so an encoding failure leaves the folder
        // untouched.
        writeFileAtomic(path, image::detail::encodePng(image, path));
    } catch (const image::ImageError &error) {
        throw WriteError(error.what());
    }
}

} // namespace cli::output
