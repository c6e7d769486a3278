#include "cli/image/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/image/image_io.h"

namespace lensmist_image::detail {
namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void throwCannotCreate(const std::string& path, int error) {
    const std::string folder = folderOf(path);
    struct stat info {};
    if (error == ENOENT && ::stat(folder.c_str(), &info) != 0)
        throw ImageError(path + ": cannot write: the folder \"" + folder + "\" does not exist");
    if (error == ENOTDIR)
        throw ImageError(path + ": cannot write: \"" + folder + "\" is not a folder");
    if (error == EACCES || error == EPERM || error == EROFS)
        throw ImageError(path + ": cannot write: the folder \"" + folder + "\" is not writable (" +
                         std::strerror(error) + ")");
    throw ImageError(path + ": cannot write: " + std::strerror(error));
}

// A new file beside `path` under a hidden name that no other writer uses.
int createTemporary(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(path);
    const std::string prefix = (folder == "/" ? "" : folder) + "/." + fileNameOf(path) + ".tmp-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) throwCannotCreate(path, errno);
    }
    throw ImageError(path + ": cannot write: no free temporary file name");
}

// 0 on success, else the errno of the failure.
int writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += size_t(wrote);
    }
    return 0;
}

}  // namespace

void writeFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (fileNameOf(path).empty()) throw ImageError(path + ": cannot write: not a file name");
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        if (error == EISDIR) throw ImageError(path + ": cannot write: it is a folder");
        throw ImageError(path + ": cannot write: " + std::strerror(error));
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw ImageError(path + ": cannot write: " + std::strerror(error));
    }
}

}  // namespace lensmist_image::detail
