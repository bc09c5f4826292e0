// The lookups over an account's Subversion server configuration (JSON deciphered from the server's
// server_cfg_file). Names that reach the local disk must stay below the program folder.
#include "FuzzSupport.h"
#include "svn/SvnServerConfig.h"

#include <iostream>

namespace {

// True when a piece of the path (split at "/" and "\") is ".." or, with emptyToo, empty or ".".
bool HasBadPiece(const std::string& path, bool emptyToo)
{
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = path.find_first_of("/\\", start);
        const std::string piece = path.substr(start, end == std::string::npos ? end : end - start);
        if (piece == ".." || (emptyToo && (piece.empty() || piece == ".")))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::cerr.setstate(std::ios::failbit); // the lookups' error lines are expected here
    const CSvnServerConfig config(fuzz::Text(data, size), 255, fuzz::TempFolder());
    SvnServerLogin login;
    (void)config.GetActiveServer(login);
    std::vector<std::string> items;
    SvnFolderAttributes attributes;
    (void)config.LoadFolderTree(items, attributes);
    for (const std::string& item : items) {
        if (HasBadPiece(item, true))
            fuzz::Fail("a tree item names no file or climbs out of its folder");
        const size_t slash = item.find('/');
        std::string url, local, file;
        if (slash == std::string::npos) {
            if (config.FindFolderEntry(item, attributes.FolderSecure, url, local) && HasBadPiece(local, false))
                fuzz::Fail("a local folder climbs out of the program folder");
            (void)config.FindFolderAttributes(item, attributes);
        } else if (config.FindFileEntry(item.substr(0, slash), item.substr(slash + 1), url, local, file) &&
                   (local.rfind("/", 0) == 0 || HasBadPiece(local, false))) {
            fuzz::Fail("a file's local folder leaves its folder");
        }
    }
    return 0;
}
