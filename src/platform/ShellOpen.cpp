#include "platform/ShellOpen.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform {

bool ShellOpen(const std::string& target, const std::string& opener)
{
    return ShellOpen(target, OpenerEnded(), opener);
}

// Starts the opener found on PATH with the target as its only argument; a detached thread reaps
// the child so that no zombie is left behind, then reports how it ended.
bool ShellOpen(const std::string& target, OpenerEnded ended, const std::string& opener)
{
    std::string program = opener;
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    std::thread([child, ended = std::move(ended)] {
        int status = 0;
        pid_t waited = 0;
        while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended)
            ended(waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
    return true;
}

} // namespace platform
