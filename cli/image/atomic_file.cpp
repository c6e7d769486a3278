/*
 * Replaces files through a temporary beside the target and one rename, and remembers the
 * temporaries so that an interrupted run can remove them. A StagedFile writes its temporary in the
 * constructor, commit() renames it over the target, and the destructor discards it when no commit
 * took place. Each listed temporary holds one of the fixed pendingSlots until it is renamed or
 * unlinked, and removeTemporaryFilesNow() walks those slots. writeInPlace and writeToDescriptor
 * use no temporary, so a failure there can leave part of the bytes written.
 */
#include "cli/image/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/image/image_io.h"
#include "cli/image/left_temporaries.h"
#include "cli/image/stream_wait.h"

namespace lensmist_image::detail {
namespace {

// The error comes in as a parameter because the stat() here may overwrite errno. ENOENT counts as
// a missing folder only if stat() on the folder fails too.
[[noreturn]] void throwCannotCreate(const std::string &path, int error) {
    const std::string folder = folderOf(path);
    struct stat info {};
    if (error == ENOENT && ::stat(folder.c_str(), &info) != 0)
        throw ImageError(path + ": cannot write: the folder \"" + folder + "\" does not exist");
    if (error == ENOTDIR)
        throw ImageError(path + ": cannot write: \"" + folder + "\" is not a folder");
    if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT)
        throw ImageError(path + ": cannot write: the folder \"" + folder + "\" is not writable (" +
                         std::strerror(error) + ")");
    throw ImageError(path + ": cannot write: " + std::strerror(error));
}

// The temporary files that exist now, for removeTemporaryFilesNow(), which
// may run in a signal handler: fixed slots, plain bytes, atomic states.
constexpr int PENDING_SLOTS = 256;
constexpr size_t LONGEST_PENDING_PATH = 4096;
enum SlotState : int { FREE, FILLING, HELD };
// A slot goes from FREE to FILLING to HELD and back to FREE. FILLING reserves it for the one
// thread that copies a path in, and HELD says that the path is complete.
struct PendingSlot {
    std::atomic<int> state{FREE};
    char path[LONGEST_PENDING_PATH];
};
PendingSlot pendingSlots[PENDING_SLOTS];
// This is never reset: once a temporary could not be listed, removeTemporaryFilesNow() returns
// false for the rest of the run.
std::atomic<bool> pendingOverflow{false};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

int holdPending(const std::string &temporary) {
    // Strictly less leaves room for the terminating null, so the longest path that fits has 4095
    // bytes.
    if (temporary.size() < LONGEST_PENDING_PATH) {
        for (int slot = 0; slot < PENDING_SLOTS; ++slot) {
            int expected = FREE;
            if (!pendingSlots[slot].state.compare_exchange_strong(expected, FILLING))
                continue;
            std::memcpy(pendingSlots[slot].path, temporary.c_str(), temporary.size() + 1);
            // The state is stored after the copy, so whoever sees HELD also sees the whole path.
            pendingSlots[slot].state.store(HELD);
            return slot;
        }
    }
    pendingOverflow = true;
    return -1;
}

void releasePending(int slot) {
    if (slot >= 0)
        pendingSlots[slot].state.store(FREE);
}

// A new file beside `path` under a hidden name that no other writer uses:
// .NAME.tmp-lensmist-HOST-PID-N, which tells a later run whose it was.
int createTemporary(const std::string &path, std::string &temporary) {
    // Shared by all threads, so two writers of the same target within one process get different
    // names.
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(path);
    removeLeftTemporariesOnce(folder);
    const std::string prefix =
        (folder == "/" ? "" : folder) + "/." + fileNameOf(path) + TEMPORARY_MARK + thisHost() + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL makes open() fail with EEXIST instead of taking over an existing file; the loop
        // then tries the next number.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            throwCannotCreate(path, errno);
    }
    throw ImageError(path + ": cannot write: no free temporary file name");
}

// 0 on success, else the errno of the failure.
int writeAll(int fd, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered: if it accepts 4096 of 10000, the next turn
        // goes on at offset 4096. A call interrupted before it wrote anything is repeated with the
        // same bytes.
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
    return ::fchmod(fd, kept.mode) == 0 ? 0 : errno;
}

} // namespace

// "out.png" gives ".", "/out.png" gives "/" and "a/b.png" gives "a", so the result can be passed
// to stat() in each case.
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
                       const KeptAttributes &kept)
    : path_(path) {
    // A path that ends in a slash, such as "renders/", has an empty file name.
    if (fileNameOf(path).empty())
        throw ImageError(path + ": cannot write: not a file name");
    const int fd = createTemporary(path, temporary_);
    // A result of -1 does not stop the write; the temporary is then just not listed.
    pendingSlot_ = holdPending(temporary_);
    int error = writeAll(fd, bytes);
    if (error == 0)
        error = applyKept(fd, kept);
    // Some file systems report a failed write only on close, so its result counts as well, unless
    // an earlier error is already held.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        // Needed here because no destructor runs for an object whose constructor throws.
        discard();
        throw ImageError(path + ": cannot write: " + std::strerror(error));
    }
}

StagedFile::~StagedFile() {
    discard();
}

// The moved-from object is left with no temporary and no slot, so its own discard() does nothing
// and the file has a single owner.
StagedFile::StagedFile(StagedFile &&other) noexcept
    : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, std::string())),
      pendingSlot_(std::exchange(other.pendingSlot_, -1)) {}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept {
    if (this != &other) {
        // The temporary held so far goes first, as its name is about to be overwritten.
        discard();
        path_ = std::move(other.path_);
        temporary_ = std::exchange(other.temporary_, std::string());
        pendingSlot_ = std::exchange(other.pendingSlot_, -1);
    }
    return *this;
}

void StagedFile::commit() {
    // Nothing is staged after an earlier commit, a failed one or a move, so a further call has no
    // effect.
    if (temporary_.empty())
        return;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        // Saved before discard(), whose unlink() may change errno.
        const int error = errno;
        discard();
        if (error == EISDIR)
            throw ImageError(path_ + ": cannot write: it is a folder");
        throw ImageError(path_ + ": cannot write: " + std::strerror(error));
    }
    // With the name cleared, the destructor has nothing to unlink. The slot is released only after
    // the rename, so an interruption before it still finds the temporary listed.
    temporary_.clear();
    releasePending(std::exchange(pendingSlot_, -1));
}

void StagedFile::discard() {
    if (temporary_.empty())
        return;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    releasePending(std::exchange(pendingSlot_, -1));
}

bool removeTemporaryFilesNow() {
    // Only atomic loads and unlink() are used, which a signal handler may call. A FILLING slot is
    // passed over because its path may be half copied.
    for (PendingSlot &slot : pendingSlots)
        if (slot.state.load() == HELD)
            ::unlink(slot.path);
    return !pendingOverflow.load();
}

// Finds out whether the folder takes new files by creating one and removing it, so a failure gives
// the same messages as a real write would.
void probeFolder(const std::string &path) {
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    ::close(fd);
    ::unlink(temporary.c_str());
}

void writeFileAtomic(const std::string &path, const std::vector<uint8_t> &bytes) {
    StagedFile(path, bytes).commit();
}

void writeInPlace(const std::string &path, const std::vector<uint8_t> &bytes) {
    const StreamWait wait(path);
    int fd;
    // Opening a FIFO for writing can block until a reader comes, and a signal may interrupt that
    // wait; the open is then repeated. Without O_CREAT the path has to exist already.
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw ImageError(path + ": cannot write: " + std::strerror(errno));
    int error = writeAll(fd, bytes);
    // An interrupted close is not counted as a failure, as write() had accepted all the bytes by
    // then.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw ImageError(path + ": cannot write: " + std::strerror(error));
}

// The descriptor stays open, since it belongs to the caller.
void writeToDescriptor(int fd, const std::vector<uint8_t> &bytes, const std::string &name) {
    const StreamWait wait(fd);
    const int error = writeAll(fd, bytes);
    // write() returns EPIPE only when SIGPIPE does not end the process first.
    if (error == EPIPE)
        throw ImageError(name + ": cannot write: the reader closed it");
    if (error != 0)
        throw ImageError(name + ": cannot write: " + std::strerror(error));
}

} // namespace lensmist_image::detail
