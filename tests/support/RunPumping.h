#pragma once

// Header only: the support library does not link the toolkit, the window tests that include this do.
#include <FL/Fl.H>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

// Runs a shell command while the toolkit keeps handling events (and serving a clipboard it may
// own); the command's exit status, or -1.
inline int RunPumping(const std::string& command)
{
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0)
        Fl::wait(0.01);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
