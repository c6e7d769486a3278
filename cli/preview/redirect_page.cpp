/*
 * Writes a small HTML file that forwards a browser to an address, and removes it with its folder
 * when the object goes. The constructor makes the folder, creates the file, registers it through
 * holdTemporaryFile and then writes the text; the destructor undoes this in reverse. A constructor
 * that throws gets no destructor call, so its later failures clean up by hand.
 */
#include "cli/preview/redirect_page.h"

#include "cli/base/temporary_files.h"
#include "cli/base/tool_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cli::preview {

namespace {

// The first absolute path wins: with XDG_RUNTIME_DIR unset or "run" and TMPDIR "/var/tmp", the
// result is "/var/tmp".
std::string privateFolderBase() {
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && value[0] == '/')
            return value;
    }
    return "/tmp";
}

std::string pageText(const std::string &address) {
    // The address is the tool's own: digits, letters, ':', '/', '?', '=' and '.'.
    return "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           address +
           "\">\n<title>lensmist preview</title>\n"
           "<script>location.replace(\"" +
           address + "\");</script>\n<a href=\"" + address + "\">lensmist preview</a>\n";
}

// Reads errno, so callers put back the failed call's value after any cleanup.
[[noreturn]] void cannotWrite(const std::string &what) {
    throw ToolError(EXIT_FAILURE_OTHER, "cannot write the page that opens the preview (" + what +
                                            "): " + std::strerror(errno));
}

} // namespace

RedirectPage::RedirectPage(const std::string &address) {
    std::string pattern = privateFolderBase() + "/lensmist-preview-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) // mode 0700
        cannotWrite(pattern);
    folder_ = name.data();
    path_ = folder_ + "/open.html";
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        ::rmdir(folder_.c_str());
        errno = error;
        cannotWrite(path_);
    }
    slot_ = holdTemporaryFile(path_);
    const std::string text = pageText(address);
    size_t done = 0;
    // write may take only part of the text; done keeps the place.
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            const int error = errno;
            ::close(fd);
            releaseTemporaryFile(slot_);
            ::unlink(path_.c_str());
            ::rmdir(folder_.c_str());
            errno = error;
            cannotWrite(path_);
        }
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
}

RedirectPage::~RedirectPage() {
    releaseTemporaryFile(slot_);
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
}

} // namespace cli::preview
