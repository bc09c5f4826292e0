#pragma once

#include <cstdint>
#include <string>

namespace server {

// Whether a value sent for an account field at registration is clean: no control characters
// (C0, DEL, C1), no white space at either end, and at most maxCharacters characters. False with
// the reason, naming the field, otherwise.
[[nodiscard]] bool CheckAccountField(const std::string& field, const std::string& value, long long maxCharacters,
                                     std::string& reason);

// The text as one field of a line of administration output: control characters (C0, DEL, C1),
// bytes that are not UTF-8 and backslashes become \xNN, so that no value adds a line or a column.
std::string PrintableField(const std::string& text);

// What a client that has not logged in sees of an account's enciphered user configuration: the
// application entries with their APP_UUID and APP_SERVER_FOLDER, and this program's language
// lists (APPLANGUAGE), enciphered again for the user. Empty when the stored value is empty or
// cannot be deciphered or read.
std::string PreLoginConfiguration(const std::string& enciphered, uint64_t userId);

// The language list that a new account's configuration names: a folder below the file location
// and the list's file in it.
inline constexpr const char* kLanguageListFolder = "UserAppLanguage";
inline constexpr const char* kLanguageListFile = "UserAppLanguage.json";

// The user configuration of a new account (plain JSON, to be enciphered for the user): this
// program's entry with the file location, the address book tab on and the file versions tab off,
// and, when the file location holds it, the language list.
std::string NewAccountConfiguration(const std::string& fileLocation, bool languageList);

} // namespace server
