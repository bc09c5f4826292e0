#pragma once

#include <string>

namespace platform {

// Folder of the running executable, without a trailing separator. A test may point it at a
// folder of its own with SetProgramFolderForTest; an empty text restores the real lookup.
std::string ProgramFolder();
void SetProgramFolderForTest(const std::string& folder);

// The executable's own path as the kernel reports it ("/proc/self/exe").
std::string ExecutablePath();

} // namespace platform
