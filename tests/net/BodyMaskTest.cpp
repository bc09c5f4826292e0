/*
 * Pins down which literals are masked before a request body may be written to a log. Each case
 * gives a statement and its expected masked form, with plain quotes or with the XML entities that
 * the envelope uses. Everything outside the secret literal must come back unchanged, spacing
 * included. A second test covers the column name check by itself.
 */
#include "net/BodyMask.h"

#include "support/ClientStatements.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// The statement as the envelope carries it: every quote written as the XML entity.
std::string AsXml(std::string text)
{
    // The entity is six characters long, so the search resumes right behind it: in 'a' the first
    // quote is replaced at 0, and the second is then found at 7.
    for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 6))
        text.replace(at, 1, "&apos;");
    return text;
}

} // namespace

TEST(BodyMask, MasksSecretLiteralsOnly)
{
    struct Case {
        std::string body;
        std::string masked;
    };
    // The password contains a comma, so splitting the value list at commas without regard to
    // quotes would mask the wrong piece.
    const std::map<std::string, std::string> contact = {
        {"firstName", "Ann"}, {"comp_web_Login_ID", "ann"}, {"comp_web_LogPwd", "s3cr,et"}, {"Notes", "n"}};
    std::map<std::string, std::string> contactMasked = contact;
    contactMasked["comp_web_LogPwd"] = "*****";
    const std::string contactInsert = ClientContactInsert("c-1", 5, contact);
    const std::string contactInsertMasked = ClientContactInsert("c-1", 5, contactMasked);
    const std::string contactUpdate =
        " update tallowpine_addressbook\tset   firstName='a',\tcomp_web_LogPwd='secret',"
        "\tNotes='n' where clsid = 'x'";
    const std::string contactUpdateMasked =
        " update tallowpine_addressbook\tset   firstName='a',\tcomp_web_LogPwd='*****',"
        "\tNotes='n' where clsid = 'x'";
    // In an INSERT the secret is found by position: password is the fourth column, so the fourth
    // value is masked. A doubled quote belongs to its literal, so 'it''s' becomes one mask. An
    // unclosed literal is masked to the end of the text and gets a closing quote.
    const std::vector<Case> cases = {
        {" SELECT * FROM tallowpine_users where  password    ='abc'; ",
         " SELECT * FROM tallowpine_users where  password    ='*****'; "},
        {"<q>PASSWORD = &apos;it&apos;&apos;s&apos; AND x = &apos;y&apos;</q>",
         "<q>PASSWORD = &apos;*****&apos; AND x = &apos;y&apos;</q>"},
        {" INSERT INTO tallowpine_users( CLSID, user_id, username, password, email) "
         " values( 'c-1',5,  'bob','pa,ss','bob@x') ",
         " INSERT INTO tallowpine_users( CLSID, user_id, username, password, email) "
         " values( 'c-1',5,  'bob','*****','bob@x') "},
        {"UPDATE tallowpine_users SET email = 'e', password = 'p' WHERE id = 'password'",
         "UPDATE tallowpine_users SET email = 'e', password = '*****' WHERE id = 'password'"},
        {contactInsert, contactInsertMasked},
        {AsXml(contactInsert), AsXml(contactInsertMasked)},
        {contactUpdate, contactUpdateMasked},
        {AsXml(contactUpdate), AsXml(contactUpdateMasked)},
        {"select * from tallowpine_addressbook where COMP_WEB_LOGPWD='x' and comp_web_Login_ID='ann'",
         "select * from tallowpine_addressbook where COMP_WEB_LOGPWD='*****' and comp_web_Login_ID='ann'"},
        {"INSERT INTO t( a, b) values( 'password', 'x')", "INSERT INTO t( a, b) values( 'password', 'x')"},
        {"passwordless = 'x' AND my_password = 'y' AND comp_web_LogPwd2 = 'z'",
         "passwordless = 'x' AND my_password = 'y' AND comp_web_LogPwd2 = 'z'"},
        {"password = 'never closed", "password = '*****'"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::MaskPasswords(c.body), c.masked) << c.body;
}

TEST(BodyMask, SecretColumnsAreKnownByNameInAnyCase)
{
    // The whole name has to match, so a longer name that merely starts with a secret one is not
    // secret.
    const std::pair<const char*, bool> cases[] = {
        {"password", true},          {"PassWord", true},           {"comp_web_LogPwd", true},
        {"COMP_WEB_LOGPWD", true},   {"comp_web_Login_ID", false}, {"passwordless", false},
        {"comp_web_LogPwd2", false}, {"username", false},          {"", false},
    };
    for (const auto& [column, secret] : cases)
        EXPECT_EQ(net::IsSecretColumn(column), secret) << column;
}
