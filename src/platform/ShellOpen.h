#pragma once

#include <functional>
#include <string>

namespace platform {

// Opens a file, folder or address with the desktop's preferred program (xdg-open). The target is
// handed over as one argument, never through a shell. False when the opener could not be started.
[[nodiscard]] bool ShellOpen(const std::string& target, const std::string& opener = "xdg-open");

// What the opener's process ended with: its exit status, or -1 when it did not exit by itself (a
// signal ended it) or its end could not be learnt.
using OpenerEnded = std::function<void(int exitStatus)>;

// As above; once the opener has ended, ended is called on a thread of its own with how it ended
// (xdg-open ends with 3 when no program to open the target is found, which it learns only after it
// started). Not called when the opener could not be started.
[[nodiscard]] bool ShellOpen(const std::string& target, OpenerEnded ended, const std::string& opener = "xdg-open");

} // namespace platform
