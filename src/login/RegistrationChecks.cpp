#include "login/RegistrationChecks.h"

#include "config/UiText.h"
#include "contacts/RecordValidation.h"

#include <algorithm>

namespace registration {
namespace {

// Characters, not bytes: every byte that does not continue a UTF-8 sequence starts one.
size_t Characters(const std::string& text)
{
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

std::optional<std::string> FirstFault(const CClientAccount::NewAccount& input)
{
    if (input.username.empty())
        return uitext::Tr("Login_UserNameMissing", "Please enter a user name in the User ID field.");
    if (Characters(input.password) < kMinPasswordCharacters)
        return uitext::Format(uitext::Tr("Login_PasswordTooShort", "The password must have at least {1} characters."),
                              {std::to_string(kMinPasswordCharacters)});
    if (input.confirmation != input.password)
        return uitext::Tr("Login_PasswordsDiffer",
                          "The password and its confirmation differ. Please type the same password in both fields.");
    if (!input.email.empty() && !IsEmailShape(input.email))
        return uitext::Tr("Login_EmailInvalid",
                          "Please enter an e-mail address of the form name@example.org, or leave Email empty.");
    if (!input.mobile.empty() && !IsPhoneShape(input.mobile))
        return uitext::Tr("Login_MobileInvalid",
                          "A mobile number may hold only digits, blanks and + - ( ) /. Please correct Mobile No, or leave it empty.");
    return std::nullopt;
}

} // namespace registration
