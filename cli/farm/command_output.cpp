/*
 * Starts a program straight from a list of words, reads its standard output through a pipe until
 * the end, then waits for it to finish. A failure to start is reported apart from the exit status,
 * so callers look at startError first.
 */
#include "cli/farm/command_output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char **environ;

namespace cli {

CommandOutput runCapturing(std::vector<std::string> words, bool quiet) {
    CommandOutput result;
    int out[2];
    if (pipe(out) != 0) {
        result.startError = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the reading starts, or read would never
    // return 0 and the loop below would wait forever.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        result.startError = spawned;
        return result;
    }
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        result.printed.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, because a child blocked on a full pipe would never
    // exit.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

} // namespace cli
