#pragma once

#include "login/CClientAccount.h"

#include <cstddef>
#include <optional>
#include <string>

// What a user types to create an account, checked before anything is sent.
namespace registration {

inline constexpr size_t kMinPasswordCharacters = 8;

// The first entry that cannot be sent, as a message for the user in the language in force: a
// missing user name, a password shorter than kMinPasswordCharacters characters, a confirmation
// that differs from it, an e-mail address or a mobile number not in the shapes the record editor
// takes (both may be left empty). Nothing when the entries may be sent.
std::optional<std::string> FirstFault(const CClientAccount::NewAccount& input);

} // namespace registration
