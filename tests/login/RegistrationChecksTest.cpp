/*
 * Feeds registration entries straight to registration::FirstFault, with no window or server, and
 * compares the text it returns, or its absence, with what is expected. One test runs a table of
 * accepted and refused entries in English; the other puts a Russian text in force and expects it
 * in the answer. Both depend on the shared text catalogue, which the fixture makes read the test's
 * own program folder before the body runs.
 */
#include "LoginTestSupport.h"
#include "config/UiText.h"
#include "login/RegistrationChecks.h"
#include "support/ProgramFolderForTest.h"

#include <gtest/gtest.h>

namespace {

// The texts are the catalogue's: each test reads the language of a program folder of its own.
class RegistrationChecksTest : public ::testing::Test {
protected:
    // m_program is built before SetUp runs, so the catalogue reads the new folder and not the
    // language left by the test before.
    void SetUp() override { uitext::UseLanguageInForce(); }
    void TearDown() override { uitext::UseLanguageInForce(); }

    CProgramFolderForTest m_program;
};

} // namespace

// The entries are checked in the order of the window's fields; the first fault is told.
TEST_F(RegistrationChecksTest, TheFirstFaultOfTheEntriesIsTold)
{
    struct Case {
        const char* name;
        CClientAccount::NewAccount input; // user name, password, e-mail, mobile, confirmation
        const char* told;                 // nullptr: accepted
    };
    // Entries with several faults fix the order: password length, confirmation, e-mail, mobile. In
    // UTF-8 "ä" and "ö" take two bytes each, so "pässwörd" is 8 characters in 10 bytes and passes,
    // while "pässwör" is 7 in 9 and is refused, though a count of bytes would accept it.
    const Case cases[] = {
        {"all fields", {"ann", "Ann-pass-1", "ann@example.org", "+351 900 123", "Ann-pass-1"}, nullptr},
        {"every character of a number", {"ann", "Ann-pass-1", "a.b+c@mail.example.co.uk", "+49 (30) 12-34/5", "Ann-pass-1"},
         nullptr},
        {"e-mail and mobile left empty", {"ann", "Ann-pass-1", "", "", "Ann-pass-1"}, nullptr},
        {"eight characters, not bytes", {"ann", "pässwörd", "", "", "pässwörd"}, nullptr},
        {"no user name", {"", "Ann-pass-1", "", "", "Ann-pass-1"}, "Please enter a user name in the User ID field."},
        {"seven characters", {"ann", "Ann-pas", "", "", "Ann-pas"}, "The password must have at least 8 characters."},
        {"seven characters in eight bytes", {"ann", "pässwör", "", "", "pässwör"},
         "The password must have at least 8 characters."},
        {"short and unconfirmed", {"ann", "short", "bad", "bad", ""}, "The password must have at least 8 characters."},
        {"no confirmation", {"ann", "Ann-pass-1", "", "", ""},
         "The password and its confirmation differ. Please type the same password in both fields."},
        {"confirmation differs in case", {"ann", "Ann-pass-1", "", "", "ann-pass-1"},
         "The password and its confirmation differ. Please type the same password in both fields."},
        {"e-mail without a domain", {"ann", "Ann-pass-1", "ann@example", "bad", "Ann-pass-1"},
         "Please enter an e-mail address of the form name@example.org, or leave Email empty."},
        {"e-mail with a blank", {"ann", "Ann-pass-1", "ann smith@example.org", "", "Ann-pass-1"},
         "Please enter an e-mail address of the form name@example.org, or leave Email empty."},
        {"e-mail without a name", {"ann", "Ann-pass-1", "@example.org", "", "Ann-pass-1"},
         "Please enter an e-mail address of the form name@example.org, or leave Email empty."},
        {"mobile with letters", {"ann", "Ann-pass-1", "ann@example.org", "+351 CALL-ME", "Ann-pass-1"},
         "A mobile number may hold only digits, blanks and + - ( ) /. Please correct Mobile No, or leave it empty."},
        {"mobile without a digit", {"ann", "Ann-pass-1", "", "+ ( ) -", "Ann-pass-1"},
         "A mobile number may hold only digits, blanks and + - ( ) /. Please correct Mobile No, or leave it empty."},
    };
    for (const Case& c : cases) {
        // No fault and a null expectation both become "(accepted)", so one comparison of texts
        // serves both kinds of case and a mismatch prints readably.
        const std::optional<std::string> fault = registration::FirstFault(c.input);
        EXPECT_EQ(fault.value_or("(accepted)"), c.told ? c.told : "(accepted)") << c.name;
    }
}

TEST_F(RegistrationChecksTest, MessagesComeFromTheLanguageInForce)
{
    // The {1} in the stored text is replaced by the minimum length, which is how "не меньше {1}
    // знаков" becomes "не меньше 8 знаков" for the five characters of "short".
    UseLanguage(m_program.Path(), "ru-RU", {{"Login_PasswordTooShort", "Пароль: не меньше {1} знаков."}});
    EXPECT_EQ(registration::FirstFault({"ann", "short", "", "", "short"}).value_or(""), "Пароль: не меньше 8 знаков.");
}
