#pragma once

#include <string>

namespace config {

// Checks a relative path that came from outside the program (a server, a downloaded file) before it
// is joined to a local folder: it must not be empty, absolute ("/x", "\x", "C:x"), hold a control
// character or a ".." component (pieces split at "/" and "\"). False with a message otherwise.
[[nodiscard]] bool CheckRelativePath(const std::string& relative, std::string& error);

// The path with every "\" turned into "/".
std::string ToLocalSeparators(std::string path);

} // namespace config
