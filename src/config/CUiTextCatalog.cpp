#include "config/CUiTextCatalog.h"

#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "platform/Hex.h"

#include <iostream>

namespace {

// A language code names a folder of its own: one plain name, no separators, not "." or "..".
bool IsPlainName(const std::string& code)
{
    return !code.empty() && code != "." && code != ".." && code.find_first_of("/\\") == std::string::npos;
}

} // namespace

CUiTextCatalog::CUiTextCatalog() : m_strLanguageFile(GetLanguageFilePath(GetLanguageCode())) {}

CUiTextCatalog::CUiTextCatalog(std::string languageFilePath) : m_strLanguageFile(std::move(languageFilePath)) {}

// The code under LANG_TEXT in AppConfig.ini. When there is none (or it is not a plain folder name),
// "en-US" is stored, its language folder created, and "en-US" used.
std::string CUiTextCatalog::GetLanguageCode() const
{
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const std::string appFolder = ini.GetAppFolder();
    const std::string appConfig = ini.SettingsFile();
    const std::string code = ini.ReadValue(appConfig, "LANG_TEXT", kAppKey);
    if (!IsIniFailure(code) && IsPlainName(code))
        return code;
    if (!IsIniFailure(code))
        std::cerr << "Refused language code '" << code << "': it must be a plain folder name" << std::endl;
    ini.WriteValue(appConfig, "LANG_TEXT", kAppKey, kDefaultLanguage);
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(appFolder, "Window_apps_database//UserAppLanguage//en-US");
    return kDefaultLanguage;
}

std::string CUiTextCatalog::GetLanguageFilePath(const std::string& languageCode) const
{
    return CIniFileAccess::GetInstance().GetAppFolder() + "//Window_apps_database//UserAppLanguage//" + languageCode +
           "//" + kAppKey + ".ini";
}

// The stored text of the key, decoded; the default when the file or key is missing, or the value
// is "Error" or equal to the default.
std::string CUiTextCatalog::GetText(const std::string& section, const std::string& key,
                                    const std::string& defaultText) const
{
    const std::string value = CIniFileAccess::GetInstance().ReadValue(m_strLanguageFile, section, key);
    if (IsIniFailure(value) || value == defaultText)
        return defaultText;
    size_t decodedLength = 0;
    return DecodeText(value, decodedLength);
}

// Writes the default under the key when the key is missing (the language folder must exist).
void CUiTextCatalog::EnsureText(const std::string& section, const std::string& key, const std::string& defaultText) const
{
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    if (IsIniFailure(ini.ReadValue(m_strLanguageFile, section, key)))
        ini.WriteValue(m_strLanguageFile, section, key, defaultText);
}

// Splits at backslashes (empty pieces dropped). With two pieces or more, each piece gives one byte:
// the low byte of the number written by its leading hexadecimal digits (0 when it has none).
std::string CUiTextCatalog::DecodeText(const std::string& value, size_t& decodedLength)
{
    std::string decoded;
    size_t pieces = 0;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find('\\', start);
        if (end == std::string::npos)
            end = value.size();
        if (end > start) {
            unsigned byte = 0;
            for (size_t i = start; i < end && hex::DigitValue(value[i]) >= 0; ++i)
                byte = (byte * 16 + static_cast<unsigned>(hex::DigitValue(value[i]))) & 0xFF;
            decoded += static_cast<char>(byte);
            ++pieces;
        }
        start = end + 1;
    }
    if (pieces < 2) {
        decodedLength = 0;
        return value;
    }
    decodedLength = pieces;
    return decoded;
}
