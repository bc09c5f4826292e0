#include "net/BodyMask.h"

#include <gtest/gtest.h>

TEST(BodyMask, MasksPasswordLiteralsOnly)
{
    struct Case {
        const char* body;
        const char* masked;
    };
    const Case cases[] = {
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
        {"INSERT INTO t( a, b) values( 'password', 'x')", "INSERT INTO t( a, b) values( 'password', 'x')"},
        {"passwordless = 'x' AND my_password = 'y'", "passwordless = 'x' AND my_password = 'y'"},
        {"password = 'never closed", "password = '*****'"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::MaskPasswords(c.body), c.masked) << c.body;
}
