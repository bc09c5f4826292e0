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
    std::vector<std::string> names;
    boost::system::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string item = relative.empty() ? name : relative + "/" + name;
        // A linked folder is not entered: a link to a folder above would never let the walk end.
        if (fs::is_directory(fs::symlink_status(path, error))) {
            if (!CSystemUtil::GetInstance()->IsHidden(path))
                Scan(path, item, level + 1, byteTotal, itemPaths);
        } else if (fs::is_regular_file(fs::status(path, error))) {
            byteTotal += CBoostFileUtils::GetInstance()->FileSize(path);
            itemPaths.push_back(item);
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
