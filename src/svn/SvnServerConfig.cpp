#include "svn/SvnServerConfig.h"

#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "config/JsonNesting.h"
#include "config/SafeRelativePath.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace pt = boost::property_tree;

namespace {

constexpr size_t kNoNode = std::numeric_limits<size_t>::max();

// A JSON text in the shape that boost::property_tree::read_json gives it (every value a string, an
// object's or array's own value empty, array elements under empty keys, repeated keys kept in document
// order), without a separately allocated tree node, key and value per value: one node record per value
// and one buffer for all keys and values. A configuration of thousands of files costs few allocations.
class CJsonDocument {
public:
    struct Node {
        size_t key = 0, keyLength = 0;
        size_t value = 0, valueLength = 0;
        size_t firstChild = kNoNode, nextSibling = kNoNode;
    };

    std::string chars;
    // nodes[0] is the root. A deque grows without copying what it holds.
    std::deque<Node> nodes;
};

// One value of a CJsonDocument, with the lookups the walks below need. A missing key throws the same
// exception as the property tree's get and get_child ("No such node (KEY)").
class CJsonValue {
public:
    CJsonValue(const CJsonDocument& document, size_t index) : m_document(&document), m_index(index) {}

    std::string_view Key() const { return Text(Entry().key, Entry().keyLength); }
    std::string_view Data() const { return Text(Entry().value, Entry().valueLength); }
    // The first child named key; false when there is none.
    bool Find(std::string_view key, CJsonValue& child) const
    {
        for (size_t at = Entry().firstChild; at != kNoNode; at = m_document->nodes[at].nextSibling) {
            const CJsonValue candidate(*m_document, at);
            if (candidate.Key() == key) {
                child = candidate;
                return true;
            }
        }
        return false;
    }
    CJsonValue Child(const char* key) const
    {
        CJsonValue child = *this;
        if (!Find(key, child))
            throw pt::ptree_bad_path("No such node", pt::ptree::path_type(key));
        return child;
    }
    std::string Get(const char* key) const { return std::string(Child(key).Data()); }
    std::optional<std::string> GetOptional(const char* key) const
    {
        CJsonValue child = *this;
        if (!Find(key, child))
            return std::nullopt;
        return std::string(child.Data());
    }

    // The children in document order.
    class Iterator {
    public:
        Iterator(const CJsonDocument& document, size_t index) : m_document(&document), m_index(index) {}
        CJsonValue operator*() const { return CJsonValue(*m_document, m_index); }
        Iterator& operator++()
        {
            m_index = m_document->nodes[m_index].nextSibling;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

    private:
        const CJsonDocument* m_document;
        size_t m_index;
    };
    Iterator begin() const { return Iterator(*m_document, Entry().firstChild); }
    Iterator end() const { return Iterator(*m_document, kNoNode); }

private:
    const CJsonDocument::Node& Entry() const { return m_document->nodes[m_index]; }
    std::string_view Text(size_t at, size_t length) const
    {
        return std::string_view(m_document->chars).substr(at, length);
    }

    const CJsonDocument* m_document;
    size_t m_index;
};

// What Boost.PropertyTree's JSON reader calls while it reads, building a CJsonDocument. The states and
// their order follow the reader's own tree builder (json_parser/detail/standard_callbacks.hpp), so that
// the document holds what read_json would have put into a ptree.
class CJsonDocumentBuilder {
public:
    typedef char char_type;

    explicit CJsonDocumentBuilder(CJsonDocument& document) : m_document(document) {}

    void on_null() { Assign("null"); }
    void on_boolean(bool value) { Assign(value ? "true" : "false"); }
    template <typename Range> void on_number(Range codeUnits)
    {
        NewValue();
        Append(codeUnits.begin(), codeUnits.end());
    }
    void on_begin_number() { NewValue(); }
    void on_digit(char digit) { Append(&digit, &digit + 1); }
    void on_end_number() {}
    void on_begin_string() { NewValue(); }
    template <typename Range> void on_code_units(Range codeUnits)
    {
        Append(codeUnits.begin(), codeUnits.end());
    }
    void on_code_unit(char unit) { Append(&unit, &unit + 1); }
    void on_end_string() {}
    void on_begin_array()
    {
        NewTree();
        m_stack.back().kind = Array;
    }
    void on_end_array() { EndTree(); }
    void on_begin_object()
    {
        NewTree();
        m_stack.back().kind = Object;
    }
    void on_end_object() { EndTree(); }

private:
    // A layer per open value: a leaf until it turns out to be an array or object; an object is "Key"
    // while the key of its next member is read.
    enum Kind { Array, Object, Key, Leaf };
    struct Layer {
        Kind kind;
        size_t node;
        size_t lastChild;
    };

    size_t AddNode(size_t key, size_t keyLength)
    {
        CJsonDocument::Node node;
        node.key = key;
        node.keyLength = keyLength;
        node.value = m_document.chars.size();
        m_document.nodes.push_back(node);
        return m_document.nodes.size() - 1;
    }
    size_t AddChild(Layer& parent, size_t key, size_t keyLength)
    {
        const size_t child = AddNode(key, keyLength);
        if (parent.lastChild == kNoNode)
            m_document.nodes[parent.node].firstChild = child;
        else
            m_document.nodes[parent.lastChild].nextSibling = child;
        parent.lastChild = child;
        return child;
    }
    size_t NewTree()
    {
        if (m_stack.empty()) {
            m_stack.push_back({Leaf, AddNode(0, 0), kNoNode});
            return m_stack.back().node;
        }
        Layer& layer = m_stack.back();
        switch (layer.kind) {
        case Array: {
            const size_t child = AddChild(layer, 0, 0);
            m_stack.push_back({Leaf, child, kNoNode});
            return child;
        }
        case Key: {
            layer.kind = Object;
            const size_t child = AddChild(layer, m_key, m_keyLength);
            m_stack.push_back({Leaf, child, kNoNode});
            return child;
        }
        case Leaf:
            m_stack.pop_back();
            return NewTree();
        case Object:
        default:
            // The reader always starts an object's member with its key (NewValue).
            throw std::logic_error("JSON value without a key inside an object");
        }
    }
    // Opens the string that the following characters go to: the next key of an object, or a new value.
    void NewValue()
    {
        if (!m_stack.empty()) {
            Layer& layer = m_stack.back();
            if (layer.kind == Leaf) {
                m_stack.pop_back();
                NewValue();
                return;
            }
            if (layer.kind == Object) {
                layer.kind = Key;
                m_key = m_document.chars.size();
                m_keyLength = 0;
                m_openKey = true;
                return;
            }
        }
        m_openNode = NewTree();
        m_openKey = false;
    }
    void EndTree()
    {
        if (m_stack.back().kind == Leaf)
            m_stack.pop_back();
        m_stack.pop_back();
    }
    template <typename It> void Append(It first, It last)
    {
        m_document.chars.append(first, last);
        if (m_openKey) {
            m_keyLength = m_document.chars.size() - m_key;
        } else {
            CJsonDocument::Node& node = m_document.nodes[m_openNode];
            node.valueLength = m_document.chars.size() - node.value;
        }
    }
    void Assign(const char* text)
    {
        NewValue();
        Append(text, text + std::strlen(text));
    }

    CJsonDocument& m_document;
    std::vector<Layer> m_stack;
    size_t m_key = 0, m_keyLength = 0;
    bool m_openKey = false;
    size_t m_openNode = 0;
};

} // namespace

// The parse of a configuration text: the document, or the line that says why there is none.
struct CSvnParsedConfig {
    CJsonDocument document;
    std::string failure;
};

namespace {

// Parses the text with read_json's own reader, and so with its error messages. read_json only fills a
// ptree, so the reader is called the way read_json calls it (Boost's json_parser::detail; after a Boost
// update, svn_config_tests show whether the results are still the property tree's). Refuses a text nested
// too deep before the reader (which recurses per level) sees it. Sets failure to the error line. False
// when the outcome says nothing about the text (an exception other than the reader's own), so that a
// later lookup tries again.
bool ParseConfiguration(const std::string& text, CSvnParsedConfig& parsed)
{
    std::string refused;
    if (!config::CheckJsonNesting(text, refused)) {
        parsed.failure = "Error parsing JSON file '': " + refused;
        return true;
    }
    try {
        parsed.document.chars.reserve(text.size());
        CJsonDocumentBuilder builder(parsed.document);
        pt::json_parser::detail::encoding<char> encoding;
        pt::json_parser::detail::read_json_internal(text.data(), text.data() + text.size(), encoding, builder,
                                                    std::string());
        return true;
    } catch (const pt::json_parser_error& error) {
        parsed.failure = "Error parsing JSON file '" + error.filename() + "': " + error.message();
        return true;
    } catch (const std::exception& error) {
        parsed.failure = std::string("An unexpected error occurred: ") + error.what();
        return false;
    }
}

// Hands every server entry of the active server to visit, in document order; visit returns false to
// end the walk. The active server is looked for in the root's children: each needs "SERVER"; those
// whose "SERVER" is "SVN" need "ACTIVE" and "REMOTESERVERS", and every server entry of theirs that is
// compared needs "UUID". The first such child with a matching server ends the search (its other servers
// are still compared). False, with one line on standard error, when the text could not be parsed (too
// deep, or not JSON) or when a key is missing (here or in visit).
template <typename Visit> bool WalkActiveServer(const CSvnParsedConfig& parsed, Visit&& visit)
{
    if (!parsed.failure.empty()) {
        std::cerr << parsed.failure << std::endl;
        return false;
    }
    try {
        const CJsonValue root(parsed.document, 0);
        for (const CJsonValue service : root) {
            if (service.Child("SERVER").Data() != "SVN")
                continue;
            const std::string active = service.Get("ACTIVE");
            bool matched = false;
            for (const CJsonValue server : service.Child("REMOTESERVERS")) {
                if (server.Child("UUID").Data() != active)
                    continue;
                matched = true;
                if (!visit(server))
                    return true;
            }
            if (matched)
                break;
        }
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
template <typename Use>
bool WithNamedFolder(const CSvnParsedConfig& parsed, const std::string& name, Use&& use)
{
    bool found = false;
    const bool walked = WalkActiveServer(parsed, [&](const CJsonValue& server) {
        for (const CJsonValue folder : server.Child("Folders")) {
            if (folder.Child("FOLDER_NAME").Data() != name)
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

// Parses at the first call; a parse that failed for a reason outside the text (such as memory) is not
// kept, so that the next lookup tries again.
std::shared_ptr<const CSvnParsedConfig> CSvnServerConfig::Parsed() const
{
    if (m_parsed)
        return m_parsed;
    auto parsed = std::make_shared<CSvnParsedConfig>();
    if (ParseConfiguration(m_text, *parsed))
        m_parsed = parsed;
    return parsed;
}

// Reads "URL", "PORT", "USER" and "PASSWORD" of the active server into login; when several server
// entries share the active UUID the last one wins. An empty configuration or no active server leaves
// login as it is and gives true. False when an error was caught (fields read before it stay).
bool CSvnServerConfig::GetActiveServer(SvnServerLogin& login) const
{
    if (m_text.empty())
        return true;
    return WalkActiveServer(*Parsed(), [&](const CJsonValue& server) {
        login.URL = server.Get("URL");
        login.PORT = LeadingNumber(server.Get("PORT"));
        login.USER = server.Get("USER");
        login.PASSWORD = server.Get("PASSWORD");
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
    if (m_text.empty())
        return false;
    return WithNamedFolder(*Parsed(), name, [&](const CJsonValue& folder) {
        folderUrl = folder.Get("FOLDER_URL");
        CBoostFileUtils* files = CBoostFileUtils::GetInstance();
        localFolder = "/Server_Repo/" + name;
        files->CreateDirectoryChain(m_programFolder, localFolder);
        if (folderSecure) {
            // The plain copy of a protected folder is the owner's alone.
            localFolder += "_Working";
            files->CreateDirectoryChain(m_programFolder, localFolder);
            boost::system::error_code ignored;
            boost::filesystem::permissions(m_programFolder + localFolder, boost::filesystem::owner_all, ignored);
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
    const bool walked = WalkActiveServer(*Parsed(), [&](const CJsonValue& server) {
        for (const CJsonValue folder : server.Child("Folders")) {
            if (folder.Child("FOLDER_NAME").Data() != folderName)
                continue;
            if (!CheckName("FOLDER_NAME", folderName)) {
                refused = true;
                return false;
            }
            for (const CJsonValue file : folder.Child("Files")) {
                if (file.Child("LOCAL_FILE_NAME").Data() != fileName)
                    continue;
                if (!CheckName("LOCAL_FILE_NAME", fileName)) {
                    refused = true;
                    return false;
                }
                const std::string previousUrl = fileUrl;
                fileUrl = file.Get("FILE_SVN_URL");
                const std::string folderText = file.Get("LOCAL_FOLDER");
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
        const bool walked = WalkActiveServer(*Parsed(), [&](const CJsonValue& server) {
            for (const CJsonValue folder : server.Child("Folders")) {
                const SvnFolderAttributes before = attributes;
                attributes.FolderSecure = folder.Child("SECURE").Data() == "YES";
                const std::string code = folder.Get("SECURE_CODE");
                attributes.FolderPassPhrase = code == "NO" ? DefaultPassPhrase() : code;
                const std::string name = folder.Get("FOLDER_NAME");
                if (!CheckName("FOLDER_NAME", name)) {
                    attributes = before;
                    complete = false;
                    continue;
                }
                itemPaths.push_back(name);
                attributes.FolderName = name;
                attributes.FolderUrl = folder.Get("FOLDER_URL");
                try {
                    for (const CJsonValue file : folder.Child("Files")) {
                        const std::string fileName = file.Get("LOCAL_FILE_NAME");
                        // The local folder is read when the file is chosen; one that would be refused
                        // then keeps the file out of the tree now.
                        const auto localFolder = file.GetOptional("LOCAL_FOLDER");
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
    if (m_text.empty())
        return false;
    return WithNamedFolder(*Parsed(), name, [&](const CJsonValue& folder) {
        SvnFolderAttributes taken;
        taken.FolderSecure = folder.Child("SECURE").Data() == "YES";
        const std::string code = folder.Get("SECURE_CODE");
        taken.FolderPassPhrase = code == "NO" ? DefaultPassPhrase() : code;
        taken.FolderName = name;
        taken.FolderUrl = folder.Get("FOLDER_URL");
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
