#pragma once

#include <string>

namespace platform {

// Opens a file, folder or address with the desktop's preferred program (xdg-open). The target is
// handed over as one argument, never through a shell. False when the opener could not be started.
[[nodiscard]] bool ShellOpen(const std::string& target, const std::string& opener = "xdg-open");

} // namespace platform
