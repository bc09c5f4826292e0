/*
 * Turns an identifier into a key source and moves settings to and from ini files, passing them
 * through the cipher when asked. SettingsKeySource reduces the identifier with MakeCodeText, and a
 * value comes back only if ReadSetting gets the same source that WriteSetting used. The singleton
 * holds no state, but the identifier is looked up in the environment on each call, so changing the
 * variable changes the key source for values already stored.
 */
#include "security/CSystemUtil.h"

#include "config/CIniFileAccess.h"
#include "platform/ProgramFolder.h"
#include "security/CChecksum.h"
#include "security/Cipher.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const char* const kBuiltInSettingsIdentifier = "3f8a2c1e-7b4d-4e9a-a6f0-5c2d8e1b9f47";

} // namespace

CSystemUtil* CSystemUtil::GetInstance()
{
    static CSystemUtil* instance = new CSystemUtil();
    return instance;
}

std::string CSystemUtil::MakeCodeText(const std::string& text) const
{
    std::string limited = text.substr(0, 254);
    // Room for eight digits and the terminating zero; leading zeros are kept, so a register of
    // 0x1A2B gives "00001A2B".
    char code[9];
    snprintf(code, sizeof(code), "%08X", CChecksum::GetInstance()->CrcRegister32(limited));
    return code;
}

// Reads a setting (at most 254 characters); "Error" when the file or key is missing, or when an
// enciphered value deciphers to nothing.
std::string CSystemUtil::ReadSetting(const std::string& section, const std::string& key, const std::string& file,
                                     const std::string& source, bool enciphered) const
{
    std::string value;
    // A stored value equal to kIniError gives the same result as a missing key.
    if (ini::Lookup(file, section, key, 255, value) != ini::LookupResult::Found || value == kIniError)
        return kIniError;
    if (!enciphered)
        return value;
    std::string plain = Cipher::GetInstance()->DecryptText(value, source);
    return plain.empty() ? std::string(kIniError) : plain;
}

// Writes a setting, enciphered with the key source when asked. Failures are not reported.
void CSystemUtil::WriteSetting(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file, const std::string& source, bool enciphered) const
{
    const std::string stored = enciphered ? Cipher::GetInstance()->EncryptText(value, source) : value;
    (void)ini::Write(file, section, key, stored);
}

std::string CSystemUtil::GetAppFolder() const
{
    return platform::ProgramFolder();
}

bool CSystemUtil::IsHidden(const std::string& path) const
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    // Trailing separators are skipped first, so "/home/.cache/" is judged by ".cache"; a path of
    // separators alone has no name and counts as not hidden.
    size_t end = path.find_last_not_of("/\\");
    if (end == std::string::npos)
        return false;
    size_t start = path.find_last_of("/\\", end);
    std::string name = path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
    return name.size() > 1 && name[0] == '.' && name != "..";
}

std::string CSystemUtil::SettingsIdentifier()
{
    const char* configured = std::getenv("ORRINDALE_SETTINGS_ID");
    // A variable that is set but empty counts as unset.
    if (configured && *configured)
        return configured;
    return kBuiltInSettingsIdentifier;
}

std::string CSystemUtil::SettingsKeySource() const
{
    return MakeCodeText(SettingsIdentifier());
}
