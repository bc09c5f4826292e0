#include "svn/SvnClientModule.h"

#include <dlfcn.h>
#include <future>
#include <mutex>

namespace svnmodule {

namespace {

// Where the build put the module.
const char* const kModulePath = ORRINDALE_SVN_MODULE;

struct Opened {
    const Functions* functions = nullptr;
    std::string reason;
};

// Opens the module, kept open until the process ends.
Opened Open()
{
    Opened opened;
    void* module = dlopen(kModulePath, RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        opened.reason = "The Subversion module could not be opened: " + std::string(error ? error : kModulePath);
        return opened;
    }
    auto entry = reinterpret_cast<EntryFunction>(dlsym(module, kEntryName));
    opened.functions = entry ? entry() : nullptr;
    if (!opened.functions)
        opened.reason = "The Subversion module " + std::string(kModulePath) + " has no " + kEntryName;
    return opened;
}

// Kept for the whole run: the future of an asynchronous task waits for it when it is destroyed, so
// a process that ends early does not end under a half-done opening.
std::once_flag g_started;
std::shared_future<Opened> g_opening;

} // namespace

void Preload()
{
    std::call_once(g_started, [] { g_opening = std::async(std::launch::async, Open).share(); });
}

bool Start(const Functions*& functions, std::string& error)
{
    Preload();
    const Opened& opened = g_opening.get();
    functions = opened.functions;
    if (!functions) {
        error = opened.reason;
        return false;
    }
    return functions->initialize(error);
}

} // namespace svnmodule
