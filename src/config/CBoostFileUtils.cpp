#include "config/CBoostFileUtils.h"

#include "log/CFileLogMsg.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <iostream>

namespace fs = boost::filesystem;

CBoostFileUtils* CBoostFileUtils::GetInstance()
{
    static CBoostFileUtils* instance = new CBoostFileUtils();
    return instance;
}

bool CBoostFileUtils::Exists(const std::string& path) const
{
    boost::system::error_code error;
    return fs::exists(path, error);
}

// True when the path exists and is a folder; a file-system error is reported on standard error.
bool CBoostFileUtils::IsDirectory(const std::string& path) const
{
    try {
        return fs::exists(path) && fs::is_directory(path);
    } catch (const fs::filesystem_error& error) {
        std::cerr << error.what() << std::endl;
        return false;
    }
}

// Creates one folder at the path with every space removed; its parent must exist.
bool CBoostFileUtils::CreateDirectory(const std::string& path) const
{
    std::string target = path;
    target.erase(std::remove(target.begin(), target.end(), ' '), target.end());
    boost::system::error_code error;
    return fs::create_directory(target, error);
}

// Creates each missing folder along base + "/" + the pieces of the relative path, which is split
// at "\" and "/" (empty pieces included). Failures are not reported.
void CBoostFileUtils::CreateDirectoryChain(const std::string& base, const std::string& relative) const
{
    std::string path = base;
    size_t start = 0;
    while (true) {
        size_t end = relative.find_first_of("\\/", start);
        std::string piece = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        path += "/" + piece;
        if (!IsDirectory(path)) {
            boost::system::error_code error;
            fs::create_directory(path, error);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Removes a file; false when it does not exist or cannot be removed.
bool CBoostFileUtils::deleteFile(const std::string& path) const
{
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CBoostFileUtils::deleteFile:Src{%s}", path.c_str());
    if (!Exists(path))
        return false;
    boost::system::error_code error;
    return fs::remove(path, error);
}

// Size of a file in bytes (low 32 bits); 0 on any error.
uint32_t CBoostFileUtils::FileSize(const std::string& path) const
{
    boost::system::error_code error;
    uintmax_t size = fs::file_size(path, error);
    if (error)
        return 0;
    return static_cast<uint32_t>(size);
}
