#include "svn/SvnServerConfig.h"

#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "config/JsonNesting.h"
#include "config/SafeRelativePath.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <utility>

namespace pt = boost::property_tree;

namespace {

// Parses the configuration and hands every server entry of the active server to visit, in document
// order; visit returns false to end the walk. The active server is looked for in the root's children:
// each needs "SERVER"; those whose "SERVER" is "SVN" need "ACTIVE" and "REMOTESERVERS", and every server
// entry of theirs that is compared needs "UUID". The first such child with a matching server ends the
// search (its other servers are still compared). False, with one line on standard error, when the text
// is too deep or does not parse, or when a key is missing (here or in visit).
template <typename Visit> bool WalkActiveServer(const std::string& text, Visit&& visit)
{
    std::string refused;
    if (!config::CheckJsonNesting(text, refused)) {
        std::cerr << "Error parsing JSON file '': " << refused << std::endl;
        return false;
    }
    try {
        pt::ptree root;
        std::istringstream in(text);
        pt::read_json(in, root);
        for (const auto& child : root) {
            const pt::ptree& service = child.second;
            if (service.get<std::string>("SERVER") != "SVN")
                continue;
            const std::string active = service.get<std::string>("ACTIVE");
            bool matched = false;
            for (const auto& element : service.get_child("REMOTESERVERS")) {
                if (element.second.get<std::string>("UUID") != active)
                    continue;
                matched = true;
                if (!visit(element.second))
                    return true;
            }
            if (matched)
                break;
        }
    } catch (const pt::json_parser_error& error) {
        std::cerr << "Error parsing JSON file '" << error.filename() << "': " << error.message() << std::endl;
        return false;
    } catch (const std::exception& error) {
        std::cerr << "An unexpected error occurred: " << error.what() << std::endl;
        return false;
    }
    return true;
}

void ReportRefused(const char* key, const std::string& error)
{
    std::cerr << "Subversion server configuration, " << key << ": " << error << std::endl;
}

// A folder or file name from the server becomes one component of a local path: it must be a safe
// relative path without separators, and not "." (the folder it would be joined to).
bool CheckName(const char* key, const std::string& name)
{
    std::string error;
    if (!config::CheckRelativePath(name, error)) {
        ReportRefused(key, error);
        return false;
    }
    if (name.find_first_of("/\\") != std::string::npos) {
        ReportRefused(key, "Refused name '" + name + "': it must be a single name without '/' or '\\'");
        return false;
    }
    if (name == ".") {
        ReportRefused(key, "Refused name '.': it names no folder or file");
        return false;
    }
    return true;
}

// A file's local folder is relative to its repository folder's local copy; empty is that copy itself.
bool CheckLocalFolder(const std::string& folder)
{
    std::string error;
    if (folder.empty() || config::CheckRelativePath(folder, error))
        return true;
    ReportRefused("LOCAL_FOLDER", error);
    return false;
}

// The number that the leading decimal digits of the text give (0 without any), capped at the largest
// 32-bit value.
int32_t LeadingNumber(const std::string& text)
{
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

// Hands the first folder entry of the active server named name to use. False when there is none,
// when an error was caught (also in use) or when the name is not a safe single name.
template <typename Use> bool WithNamedFolder(const std::string& text, const std::string& name, Use&& use)
{
    if (text.empty())
        return false;
    bool found = false;
    const bool walked = WalkActiveServer(text, [&](const pt::ptree& server) {
        for (const auto& element : server.get_child("Folders")) {
            const pt::ptree& folder = element.second;
            if (folder.get<std::string>("FOLDER_NAME") != name)
                continue;
            if (!CheckName("FOLDER_NAME", name))
                return false;
            use(folder);
            found = true;
            return false;
        }
        return true;
    });
    return walked && found;
}

} // namespace

CSvnServerConfig::CSvnServerConfig(std::string svnServerConfig, uint32_t userIdLow, std::string programFolder)
    : m_text(std::move(svnServerConfig)), m_userIdLow(userIdLow), m_programFolder(std::move(programFolder))
{
}

// Reads "URL", "PORT", "USER" and "PASSWORD" of the active server into login; when several server
// entries share the active UUID the last one wins. An empty configuration or no active server leaves
// login as it is and gives true. False when an error was caught (fields read before it stay).
bool CSvnServerConfig::GetActiveServer(SvnServerLogin& login) const
{
    if (m_text.empty())
        return true;
    return WalkActiveServer(m_text, [&](const pt::ptree& server) {
        login.URL = server.get<std::string>("URL");
        login.PORT = LeadingNumber(server.get<std::string>("PORT"));
        login.USER = server.get<std::string>("USER");
        login.PASSWORD = server.get<std::string>("PASSWORD");
        return true;
    });
}

// The first folder entry of the active server named name: folderUrl := its "FOLDER_URL", localFolder :=
// "/Server_Repo/" + name, or "/Server_Repo/" + name + "_Working" when folderSecure; each of these folders
// is created under the program folder. False when there is no such folder, when an error was caught or
// when the name is not a safe single name (then nothing is created).
bool CSvnServerConfig::FindFolderEntry(const std::string& name, bool folderSecure, std::string& folderUrl,
                                       std::string& localFolder) const
{
    return WithNamedFolder(m_text, name, [&](const pt::ptree& folder) {
        folderUrl = folder.get<std::string>("FOLDER_URL");
        CBoostFileUtils* files = CBoostFileUtils::GetInstance();
        localFolder = "/Server_Repo/" + name;
        files->CreateDirectoryChain(m_programFolder, localFolder);
        if (folderSecure) {
            localFolder += "_Working";
            files->CreateDirectoryChain(m_programFolder, localFolder);
        }
    });
}

// In every folder entry of the active server named folderName, the first file entry whose
// "LOCAL_FILE_NAME" is fileName gives fileUrl ("FILE_SVN_URL"), localFolder ("LOCAL_FOLDER") and
// localFileName. True when a file was copied and no error was caught. A folder or file name that is
// not a safe single name, or a local folder that is not a safe relative path (empty is allowed), ends
// the lookup with false.
bool CSvnServerConfig::FindFileEntry(const std::string& folderName, const std::string& fileName,
                                     std::string& fileUrl, std::string& localFolder,
                                     std::string& localFileName) const
{
    if (m_text.empty())
        return false;
    bool copied = false;
    bool refused = false;
    const bool walked = WalkActiveServer(m_text, [&](const pt::ptree& server) {
        for (const auto& folderElement : server.get_child("Folders")) {
            const pt::ptree& folder = folderElement.second;
            if (folder.get<std::string>("FOLDER_NAME") != folderName)
                continue;
            if (!CheckName("FOLDER_NAME", folderName)) {
                refused = true;
                return false;
            }
            for (const auto& fileElement : folder.get_child("Files")) {
                const pt::ptree& file = fileElement.second;
                if (file.get<std::string>("LOCAL_FILE_NAME") != fileName)
                    continue;
                if (!CheckName("LOCAL_FILE_NAME", fileName)) {
                    refused = true;
                    return false;
                }
                const std::string previousUrl = fileUrl;
                fileUrl = file.get<std::string>("FILE_SVN_URL");
                const std::string folderText = file.get<std::string>("LOCAL_FOLDER");
                if (!CheckLocalFolder(folderText)) {
                    fileUrl = previousUrl;
                    refused = true;
                    return false;
                }
                localFolder = folderText;
                localFileName = fileName;
                copied = true;
                break;
            }
        }
        return true;
    });
    return walked && copied && !refused;
}

// For each folder entry of the active server: FolderSecure := ("SECURE" is "YES"), FolderPassPhrase :=
// "SECURE_CODE" ("NO" selects DefaultPassPhrase), item "FOLDER_NAME", FolderName, FolderUrl :=
// "FOLDER_URL", then an item "FOLDER_NAME/LOCAL_FILE_NAME" per file entry. itemPaths is cleared first.
// A missing key of a folder entry ends the walk; an error inside its "Files" ends only that folder's
// files. A folder whose name is not a safe single name is skipped (its attributes are not taken), as
// is a file with an unsafe name or local folder. Afterwards, also after an error or with an empty
// configuration, "/Server_Repo" is created under the program folder. False when anything was caught
// or skipped.
bool CSvnServerConfig::LoadFolderTree(std::vector<std::string>& itemPaths,
                                      SvnFolderAttributes& attributes) const
{
    itemPaths.clear();
    bool complete = true;
    if (!m_text.empty()) {
        const bool walked = WalkActiveServer(m_text, [&](const pt::ptree& server) {
            for (const auto& element : server.get_child("Folders")) {
                const pt::ptree& folder = element.second;
                const SvnFolderAttributes before = attributes;
                attributes.FolderSecure = folder.get<std::string>("SECURE") == "YES";
                const std::string code = folder.get<std::string>("SECURE_CODE");
                attributes.FolderPassPhrase = code == "NO" ? DefaultPassPhrase() : code;
                const std::string name = folder.get<std::string>("FOLDER_NAME");
                if (!CheckName("FOLDER_NAME", name)) {
                    attributes = before;
                    complete = false;
                    continue;
                }
                itemPaths.push_back(name);
                attributes.FolderName = name;
                attributes.FolderUrl = folder.get<std::string>("FOLDER_URL");
                try {
                    for (const auto& fileElement : folder.get_child("Files")) {
                        const pt::ptree& file = fileElement.second;
                        const std::string fileName = file.get<std::string>("LOCAL_FILE_NAME");
                        // The local folder is read when the file is chosen; one that would be refused
                        // then keeps the file out of the tree now.
                        const auto localFolder = file.get_optional<std::string>("LOCAL_FOLDER");
                        if (!CheckName("LOCAL_FILE_NAME", fileName) ||
                            (localFolder && !CheckLocalFolder(*localFolder))) {
                            complete = false;
                            continue;
                        }
                        itemPaths.push_back(name + "/" + fileName);
                    }
                } catch (const std::exception& error) {
                    std::cerr << "An unexpected error occurred: " << error.what() << std::endl;
                    complete = false;
                }
            }
            return true;
        });
        complete = complete && walked;
    }
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(m_programFolder, "/Server_Repo");
    return complete;
}

// The first folder entry of the active server named name gives all four attributes as LoadFolderTree
// takes them; attributes are changed only when true is returned. False when there is no such folder,
// when an error was caught or when the name is not a safe single name.
bool CSvnServerConfig::FindFolderAttributes(const std::string& name, SvnFolderAttributes& attributes) const
{
    return WithNamedFolder(m_text, name, [&](const pt::ptree& folder) {
        SvnFolderAttributes taken;
        taken.FolderSecure = folder.get<std::string>("SECURE") == "YES";
        const std::string code = folder.get<std::string>("SECURE_CODE");
        taken.FolderPassPhrase = code == "NO" ? DefaultPassPhrase() : code;
        taken.FolderName = name;
        taken.FolderUrl = folder.get<std::string>("FOLDER_URL");
        attributes = taken;
    });
}

// The prefix is the program folder's AppConfig.ini setting SVN_CLIENT / DEFAULT_PASS_PHRASE_PREFIX, or
// kDefaultPassPhrasePrefix when the file, the key or a value is missing.
std::string CSvnServerConfig::DefaultPassPhrase() const
{
    std::string prefix = CIniFileAccess::GetInstance().ReadValue(m_programFolder + "//AppConfig.ini",
                                                                 kPassPhraseSection, kPassPhrasePrefixKey);
    if (IsIniFailure(prefix) || prefix.empty())
        prefix = kDefaultPassPhrasePrefix;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%X", static_cast<unsigned int>(m_userIdLow));
    return prefix + hex;
}
