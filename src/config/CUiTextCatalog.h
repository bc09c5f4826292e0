#pragma once

#include <cstddef>
#include <string>

// The texts of the address book panel in the chosen language: a per-language INI file with a built-in
// default for every key, which the catalogue writes back when the file lacks it.
class CUiTextCatalog {
public:
    // Resolves the language in force (see GetLanguageCode) and the path of its file.
    CUiTextCatalog();
    // Uses the given language file.
    explicit CUiTextCatalog(std::string languageFilePath);

    std::string GetLanguageCode() const;
    std::string GetLanguageFilePath(const std::string& languageCode) const;
    const std::string& LanguageFilePath() const { return m_strLanguageFile; }

    std::string GetText(const std::string& section, const std::string& key, const std::string& defaultText) const;
    void EnsureText(const std::string& section, const std::string& key, const std::string& defaultText) const;
    // Decodes a value written as backslash-separated hexadecimal bytes; decodedLength is the number of
    // bytes, or 0 when the value is used as stored.
    static std::string DecodeText(const std::string& value, size_t& decodedLength);

    // The application key: key of the language code under LANG_TEXT and base name of the language file.
    static constexpr const char* kAppKey = "tallowpine_addressbook";
    static constexpr const char* kDefaultLanguage = "en-US";
    static constexpr const char* kGuiSection = "GUI_TEXT";
    static constexpr const char* kDbSection = "DB_TEXT";

private:
    std::string m_strLanguageFile;
};
