#include "support/run_folder.h"

#include "support/temp_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#endif

namespace test_support {

#ifndef _WIN32
namespace {

std::string runFolder;
pid_t guard = -1;
int toGuard = -1; // closed by the run's end, or by the kernel when it dies

void removeRunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(runFolder, ignored);
}

// The guard: waits for the run to end; a run that did not say it finished
// leaves its folder to be removed here.
[[noreturn]] void watch(int fromRun) {
    signal(SIGINT, SIG_IGN); // a Ctrl-C of the run is the run's
    char said = 0;
    ssize_t got;
    while ((got = read(fromRun, &said, 1)) < 0 && errno == EINTR) {
    }
    if (!(got == 1 && said == 'f') && !keepTestFiles())
        removeRunFolder();
    _exit(0);
}

} // namespace

void enterRunFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lensmist-tests-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return; // the tests then make their folders where they would have
    runFolder = pattern;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return removeRunFolder();
    guard = fork();
    if (guard == 0) {
        setsid();
        close(ends[1]);
        // Not holding the run's output open: whoever reads it sees its end.
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        watch(ends[0]);
    }
    close(ends[0]);
    if (guard < 0) {
        close(ends[1]);
        return removeRunFolder();
    }
    toGuard = ends[1];
    setenv("TMPDIR", runFolder.c_str(), 1);
}

void leaveRunFolder() {
    if (guard <= 0)
        return;
    if (keepTestFiles())
        std::fprintf(stderr, "kept %s (LENSMIST_KEEP_TEST_FILES)\n", runFolder.c_str());
    else
        removeRunFolder();
    if (write(toGuard, "f", 1) != 1) {
        // The guard is gone: nothing is left for it to do.
    }
    close(toGuard);
    waitpid(guard, nullptr, 0);
    guard = -1;
}
#else
void enterRunFolder() {}
void leaveRunFolder() {}
#endif

} // namespace test_support
