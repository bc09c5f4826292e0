#include "config/CIniFileAccess.h"

#include "platform/ProgramFolder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ini {
namespace {

// Serialises every access so that a reader never meets a half-replaced file of this process.
std::mutex g_fileLock;

const char* const kBlanks = " \t\r\n\f\v";

std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// A parsed line: section header, key line, or anything else.
enum class Kind { Section, Key, Other };

Kind Classify(const std::string& raw, std::string& name, std::string& value)
{
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';')
        return Kind::Other;
    if (line[0] == '[') {
        size_t close = line.find(']');
        if (close == std::string::npos)
            return Kind::Other;
        name = Trim(line.substr(1, close - 1));
        return Kind::Section;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return Kind::Other;
    name = Trim(line.substr(0, equals));
    value = Trim(line.substr(equals + 1));
    return Kind::Key;
}

std::string StripQuotes(const std::string& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool ReadLines(const std::string& file, std::vector<std::string>& lines, bool& crlf)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    crlf = text.find("\r\n") != std::string::npos;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return true;
}

bool FileExists(const std::string& file)
{
    return access(file.c_str(), F_OK) == 0;
}

// Names compare without regard to ASCII case: the index holds them in lower case.
std::string LowerName(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string IndexKey(const std::string& section, const std::string& key)
{
    return LowerName(section) + '\n' + LowerName(key);
}

// Every value a look-up can find, under IndexKey: the first key of a name in the first section of a
// name (a later section of the same name is not read).
std::unordered_map<std::string, std::string> IndexValues(const std::vector<std::string>& lines)
{
    std::unordered_map<std::string, std::string> values;
    std::unordered_set<std::string> sections;
    bool reading = false;
    std::string section;
    for (const std::string& raw : lines) {
        std::string name, text;
        const Kind kind = Classify(raw, name, text);
        if (kind == Kind::Section) {
            section = LowerName(name);
            reading = sections.insert(section).second;
        } else if (kind == Kind::Key && reading) {
            values.emplace(IndexKey(section, name), StripQuotes(text));
        }
    }
    return values;
}

// The values of the files read lately, each with what identified its version: a file replaced
// (a write of ours renames a new file over it), grown, shrunk or touched is read again. Language
// files are looked up for every caption and page; reading and splitting them each time cost more
// than the page itself. Call with g_fileLock held.
struct CachedFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};
    std::unordered_map<std::string, std::string> values;
};
std::map<std::string, CachedFile> g_cache;
constexpr size_t kCachedFiles = 32;

const std::unordered_map<std::string, std::string>* CachedValues(const std::string& file)
{
    struct stat info;
    if (stat(file.c_str(), &info) != 0)
        return nullptr;
    auto found = g_cache.find(file);
    if (found != g_cache.end() && found->second.device == info.st_dev && found->second.inode == info.st_ino &&
        found->second.size == info.st_size && found->second.modified.tv_sec == info.st_mtim.tv_sec &&
        found->second.modified.tv_nsec == info.st_mtim.tv_nsec)
        return &found->second.values;
    CachedFile read{info.st_dev, info.st_ino, info.st_size, info.st_mtim, {}};
    std::vector<std::string> lines;
    bool crlf = false;
    if (!ReadLines(file, lines, crlf))
        return nullptr;
    read.values = IndexValues(lines);
    if (g_cache.size() >= kCachedFiles && found == g_cache.end())
        g_cache.clear();
    CachedFile& stored = g_cache[file];
    stored = std::move(read);
    return &stored.values;
}

} // namespace

LookupResult Lookup(const std::string& file, const std::string& section, const std::string& key,
                    size_t bufferSize, std::string& value)
{
    std::lock_guard<std::mutex> guard(g_fileLock);
    const auto* values = CachedValues(file);
    if (!values)
        return LookupResult::FileMissing;
    const auto found = values->find(IndexKey(section, key));
    if (found == values->end())
        return LookupResult::Absent;
    value = found->second;
    if (bufferSize > 0 && value.size() > bufferSize - 1)
        value.resize(bufferSize - 1);
    return LookupResult::Found;
}

bool Write(const std::string& file, const std::string& section, const std::string& key, const std::string& value)
{
    // A line break would end the line early and let the rest become lines and sections of its own.
    for (const std::string* part : {&section, &key, &value})
        if (part->find_first_of("\r\n") != std::string::npos)
            return false;
    std::lock_guard<std::mutex> guard(g_fileLock);
    g_cache.erase(file);
    std::vector<std::string> lines;
    bool crlf = false;
    if (FileExists(file) && !ReadLines(file, lines, crlf))
        return false;

    const std::string keyLine = key + "=" + value;
    long sectionStart = -1;     // index of the section header
    long lastContent = -1;      // last non-blank line inside the section
    bool written = false;
    for (size_t i = 0; i < lines.size() && !written; ++i) {
        std::string name, text;
        Kind kind = Classify(lines[i], name, text);
        if (kind == Kind::Section) {
            if (sectionStart >= 0)
                break;
            if (SameName(name, section)) {
                sectionStart = static_cast<long>(i);
                lastContent = sectionStart;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (kind == Kind::Key && SameName(name, key)) {
            lines[i] = keyLine;
            written = true;
        } else if (!Trim(lines[i]).empty()) {
            lastContent = static_cast<long>(i);
        }
    }
    if (!written) {
        if (sectionStart >= 0) {
            lines.insert(lines.begin() + lastContent + 1, keyLine);
        } else {
            lines.push_back("[" + section + "]");
            lines.push_back(keyLine);
        }
    }

    const char* eol = crlf ? "\r\n" : "\n";
    std::string content;
    for (const std::string& line : lines)
        content += line + eol;

    // Replace the file in one step so that a crash never leaves half a settings file. The new file is
    // owner-only whatever the old one was: settings files hold enciphered secrets and the account.
    std::string temporary = file + ".tmp" + std::to_string(getpid());
    std::remove(temporary.c_str()); // left by an earlier process with the same number
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    (void)fchmod(fd, 0600); // exactly 0600 whatever the umask; a file system without modes keeps its own
    bool complete = true;
    for (size_t done = 0; complete && done < content.size();) {
        const ssize_t count = write(fd, content.data() + done, content.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        complete = count > 0;
        if (complete)
            done += static_cast<size_t>(count);
    }
    if (close(fd) != 0 || !complete) {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace ini

CIniFileAccess& CIniFileAccess::GetInstance()
{
    static CIniFileAccess* instance = new CIniFileAccess();
    return *instance;
}

// Returns the value, or "File Not Found" when the file is missing, or "Error" when the section or
// key is absent. Values longer than 2023 characters are cut.
std::string CIniFileAccess::ReadValue(const std::string& file, const std::string& section,
                                      const std::string& key) const
{
    std::string value;
    switch (ini::Lookup(file, section, key, 2024, value)) {
    case ini::LookupResult::FileMissing:
        return kIniFileNotFound;
    case ini::LookupResult::Absent:
        return kIniError;
    case ini::LookupResult::Found:
        break;
    }
    return value;
}

// Writes the key, creating the file and the section when needed. The folder must exist. False, with
// nothing written, when the section, key or value holds a line break (CR or LF). The file written is
// owner-only (0600), an existing one included.
bool CIniFileAccess::WriteValue(const std::string& file, const std::string& section, const std::string& key,
                                const std::string& value) const
{
    return ini::Write(file, section, key, value);
}

std::string CIniFileAccess::GetAppFolder() const
{
    return platform::ProgramFolder();
}

// Splits at every occurrence of the separator; empty pieces are kept.
std::map<int, std::string> CIniFileAccess::SplitByText(const std::string& text, const std::string& separator)
{
    std::map<int, std::string> pieces;
    int number = 0;
    size_t position = 0;
    if (!separator.empty()) {
        size_t found;
        while ((found = text.find(separator, position)) != std::string::npos) {
            pieces[number++] = text.substr(position, found - position);
            position = found + separator.size();
        }
    }
    pieces[number] = text.substr(position);
    return pieces;
}

// Splits at any of the separator characters; runs of separators give no empty pieces.
std::map<int, std::string> CIniFileAccess::SplitByAnyOf(const std::string& text, const std::string& separators)
{
    std::map<int, std::string> pieces;
    int number = 0;
    size_t position = 0;
    while (true) {
        position = text.find_first_not_of(separators, position);
        if (position == std::string::npos)
            break;
        size_t end = text.find_first_of(separators, position);
        if (end == std::string::npos)
            end = text.size();
        pieces[number++] = text.substr(position, end - position);
        position = end;
    }
    return pieces;
}
