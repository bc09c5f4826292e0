/*
 * Finds the folder the program runs from by cutting the last part off the executable path that the
 * kernel reports, unless an override, kept under a lock, takes its place.
 */
#include "platform/ProgramFolder.h"

#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

std::mutex g_overrideLock;
std::string g_override;

} // namespace

std::string ExecutablePath()
{
    // The design reads the module path into a 5120-byte buffer; keep the same limit.
    char buffer[5120];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return std::string();
    // readlink adds no terminator, so the returned count sets the length.
    return std::string(buffer, static_cast<size_t>(length));
}

void SetProgramFolderForTest(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_overrideLock);
    g_override = folder;
}

std::string ProgramFolder()
{
    {
        std::lock_guard<std::mutex> guard(g_overrideLock);
        if (!g_override.empty())
            return g_override;
    }
    std::string path = ExecutablePath();
    // "/opt/app/run" becomes "/opt/app".
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return path;
    return path.substr(0, cut);
}

} // namespace platform
