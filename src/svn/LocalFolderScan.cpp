#include "svn/LocalFolderScan.h"

#include "config/CBoostFileUtils.h"
#include "security/CSystemUtil.h"

#include <algorithm>
#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// The non-empty pieces of a path split at "/" (doubled slashes give empty pieces).
std::vector<std::string> Pieces(const std::string& path)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// relative is the item path of folder itself (empty for the program folder).
void Scan(const std::string& folder, const std::string& relative, int level, uint64_t& byteTotal,
          std::vector<std::string>& itemPaths)
{
    std::vector<std::string> folders, files;
    ListFolder(folder, folders, files);
    // Folders and files in one name order, as the tree lists them.
    size_t f = 0, n = 0;
    while (f < folders.size() || n < files.size()) {
        if (n == files.size() || (f < folders.size() && folders[f] < files[n])) {
            const std::string& name = folders[f++];
            const std::string path = folder + "/" + name;
            if (!CSystemUtil::GetInstance()->IsHidden(path))
                Scan(path, relative.empty() ? name : relative + "/" + name, level + 1, byteTotal, itemPaths);
        } else {
            const std::string& name = files[n++];
            byteTotal += CBoostFileUtils::GetInstance()->FileSize(folder + "/" + name);
            itemPaths.push_back(relative.empty() ? name : relative + "/" + name);
        }
    }
}

} // namespace

// Entries are taken in name order within each folder. Links to folders are not followed; other entries
// that are not regular files (after following a link) are left out, as are folders that cannot be read.
// When folder does not lie below programFolder the items carry the folder's whole path instead.
void ScanLocalFolder(const std::string& programFolder, const std::string& folder, int level,
                     uint64_t& byteTotal, std::vector<std::string>& itemPaths)
{
    const std::vector<std::string> base = Pieces(programFolder);
    const std::vector<std::string> pieces = Pieces(folder);
    const bool below = pieces.size() >= base.size() && std::equal(base.begin(), base.end(), pieces.begin());
    std::string relative;
    for (size_t i = below ? base.size() : 0; i < pieces.size(); ++i)
        relative += (relative.empty() ? "" : "/") + pieces[i];
    Scan(folder, relative, level, byteTotal, itemPaths);
}

void ListFolder(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files)
{
    boost::system::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        boost::system::error_code statusError;
        const std::string name = entry->path().filename().string();
        if (fs::is_directory(entry->symlink_status(statusError)))
            folders.push_back(name);
        else if (fs::is_regular_file(entry->status(statusError)))
            files.push_back(name);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
}
