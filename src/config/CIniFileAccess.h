#pragma once

#include <map>
#include <string>

// Fixed failure texts of every INI read; callers compare against them.
inline constexpr const char* kIniFileNotFound = "File Not Found";
inline constexpr const char* kIniError = "Error";

// True for either failure text.
inline bool IsIniFailure(const std::string& value)
{
    return value == kIniFileNotFound || value == kIniError;
}

// Reads and writes INI files (settings and language files) with the semantics of the classic
// private-profile functions: case-insensitive sections and keys, trimmed values, one pair of
// enclosing quotes stripped, new keys appended to their section, new sections to the file.
class CIniFileAccess {
public:
    CIniFileAccess() = default;
    virtual ~CIniFileAccess() = default;

    // The process-wide accessor, created on first use.
    static CIniFileAccess& GetInstance();

    std::string ReadValue(const std::string& file, const std::string& section, const std::string& key) const;
    bool WriteValue(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) const;
    std::string GetAppFolder() const;
    // The program's settings file, AppConfig.ini in the program folder.
    std::string SettingsFile() const { return GetAppFolder() + "//AppConfig.ini"; }

    static std::map<int, std::string> SplitByText(const std::string& text, const std::string& separator);
    static std::map<int, std::string> SplitByAnyOf(const std::string& text, const std::string& separators);
};

namespace ini {

enum class LookupResult { Found, FileMissing, Absent };

// Looks a key up; value receives at most bufferSize - 1 characters of the stored value.
LookupResult Lookup(const std::string& file, const std::string& section, const std::string& key,
                    size_t bufferSize, std::string& value);

// Writes a key into an owner-only (0600) file; false when the section, key or value holds CR or LF,
// or when the file cannot be created or replaced.
bool Write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value);

} // namespace ini
