/*
 * Gives its owner a randomly named folder under the system's temporary directory, which the
 * destructor removes with everything in it.
 */
#include "support/TempFolder.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

CTempFolder::CTempFolder()
{
    auto path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("orrindale-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(path);
    m_path = path.string();
}

CTempFolder::~CTempFolder()
{
    // With an error code, a failed removal does not throw out of the destructor.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_path, ignored);
}

std::string CTempFolder::Write(const std::string& relative, const std::string& content) const
{
    std::string path = File(relative);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string CTempFolder::Read(const std::string& path)
{
    // A missing file reads as an empty string, so logs can be polled before they exist.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
