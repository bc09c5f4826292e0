#pragma once

#include <string>

// Process-wide system helpers: code texts, enciphered settings, program folder, hidden names.
class CSystemUtil {
public:
    static CSystemUtil* GetInstance();

    // CRC-32 register of the text (cut to 254 characters) as 8 upper-case hexadecimal digits.
    std::string MakeCodeText(const std::string& text) const;

    std::string ReadSetting(const std::string& section, const std::string& key, const std::string& file,
                            const std::string& source, bool enciphered) const;
    void WriteSetting(const std::string& section, const std::string& key, const std::string& value,
                      const std::string& file, const std::string& source, bool enciphered) const;

    std::string GetAppFolder() const;
    // True for an existing path whose name starts with "." (the hidden mark on this platform).
    bool IsHidden(const std::string& path) const;

    // The identifier that the settings key is made from: ORRINDALE_SETTINGS_ID when set,
    // otherwise the built-in one.
    static std::string SettingsIdentifier();
    // Key source of the enciphered AppConfig.ini values: MakeCodeText of the identifier.
    std::string SettingsKeySource() const;

private:
    CSystemUtil() = default;
};
