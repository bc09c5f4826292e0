// The Subversion module's one exported function: the table of what it gives the program.

#include "svn/CSvnClient.h"

namespace {

ISvnClient* MakeClient(const std::string& username, const std::string& password)
{
    return new CSvnClient(username, password);
}

std::string CanonicalPath(const std::string& path)
{
    CSvnPool pool;
    return svnwrap::CanonicalPath(path, pool);
}

const svnmodule::Functions kFunctions{svnwrap::InitializeLibrary, MakeClient, CanonicalPath};

} // namespace

extern "C" __attribute__((visibility("default"))) const svnmodule::Functions* orrindale_svn_module()
{
    return &kFunctions;
}
