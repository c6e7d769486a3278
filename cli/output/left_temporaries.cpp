/*
 * The process id in a temporary file's name decides whether it may be deleted: temporaryWriter()
 * parses it, and removeLeftTemporariesOnce() unlinks the file only if that process is gone. The
 * host name is part of the match because a process id means nothing on another machine sharing the
 * folder.
 */
#include "cli/output/left_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <set>

namespace cli::output {

namespace {

// At most 9 digits, so that std::stol cannot overflow even where long has 32 bits.
bool allDigits(const std::string &text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

bool running(pid_t pid) {
    // Signal 0 only tests for existence. EPERM means the process exists under another user, so
    // ESRCH alone counts as gone.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

const std::string &thisHost() {
    static const std::string host = [] {
        char name[HOST_NAME_MAX + 1] = "";
        if (::gethostname(name, sizeof name) != 0)
            name[0] = '\0';
        // gethostname() need not terminate a name it cuts short.
        name[HOST_NAME_MAX] = '\0';
        std::string kept;
        for (const char *c = name; *c != '\0' && kept.size() < 64; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                               (*c >= '0' && *c <= '9') || *c == '-';
            // A dot becomes '_', so "my.host" is used as "my_host".
            kept += plain ? *c : '_';
        }
        return kept.empty() ? std::string("host") : kept;
    }();
    return host;
}

std::optional<pid_t> temporaryWriter(const std::string &name) {
    if (name.empty() || name[0] != '.')
        return std::nullopt;
    const std::string mark = TEMPORARY_MARK + thisHost() + "-";
    // The last mark counts, as the file's own name may contain one. In ".a.png" + mark + "120-3",
    // `at` is 6 and the writer is 120.
    const size_t at = name.rfind(mark);
    if (at == std::string::npos || at < 2)
        return std::nullopt;
    const std::string rest = name.substr(at + mark.size()); // PID-N
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || !allDigits(rest.substr(0, dash)) ||
        !allDigits(rest.substr(dash + 1)))
        return std::nullopt;
    const long pid = std::stol(rest.substr(0, dash));
    if (pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

void removeLeftTemporariesOnce(const std::string &folder) {
    static std::mutex mutex;
    static std::set<std::string> cleared;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The folder is marked before it is read, so a failed open is not tried again in this run.
        if (!cleared.insert(folder).second)
            return;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR *entries = ::fdopendir(folderFd);
    // On success closedir() also closes folderFd; only this failure needs a separate close.
    if (entries == nullptr) {
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        const std::optional<pid_t> writer = temporaryWriter(name);
        if (!writer || *writer == ::getpid() || running(*writer))
            continue;
        struct stat info {};
        // Without following links, a symbolic link is judged as itself and fails the regular-file
        // test.
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlinkat(folderFd, name.c_str(), 0);
    }
    ::closedir(entries);
}

} // namespace cli::output
