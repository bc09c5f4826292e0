/*
 * Runs DecideMainWindowTabs over a table of configurations for one user. The address book tab is
 * expected in every case, while the file versions tab needs a readable configuration, a server
 * configuration name, the right application id and an exact YES. The texts are enciphered for the
 * same id that the decision receives.
 */
#include "app/MainWindowTabs.h"
#include "security/Cipher.h"

#include <gtest/gtest.h>

TEST(MainWindowTabs, ConfigurationDecidesTheFurtherTabsOnly)
{
    // The id needs more than 32 bits, so both halves count: the low word is 7 and the high word 5,
    // which encipher passes separately.
    const uint64_t user = (5ull << 32) + 7;
    auto config = [](const std::string& app, const std::string& addressBook, const std::string& fileVersions) {
        return "{\"Applications\": [{\"APP_UUID\": \"" + app +
               "\", \"APP_SERVER_FOLDER\": \"f\", \"TABS\": ["
               "{\"TAB_UUID\": \"a161c378-dd04-4e0a-8e6c-b09df2560057\", \"TAB_ACTIVE\": \"" +
               addressBook +
               "\"}, {\"TAB_UUID\": \"6360c9de-ff50-4a54-9553-7c32e3e64074\", \"TAB_ACTIVE\": \"" + fileVersions +
               "\"}]}]}";
    };
    const std::string ours = "3feeb4f4-dd36-4877-83aa-cad73ec35a28";
    auto encipher = [user](const std::string& plain) {
        return Cipher::GetInstance()->EncryptForUser(plain, static_cast<uint32_t>(user), static_cast<uint32_t>(user >> 32));
    };
    // read can be true while fileVersions is false: broken JSON, or another application's id,
    // still counts as read once the text has been deciphered.
    struct Case {
        const char* name;
        std::string guiAttribute;
        std::string serverCfg;
        bool read;
        bool fileVersions;
    };
    const Case cases[] = {
        {"no configuration", "", "svn.cfg", false, false},
        {"no server configuration: not deciphered", encipher(config(ours, "YES", "YES")), "", false, false},
        {"file versions YES", encipher(config(ours, "NO", "YES")), "svn.cfg", true, true},
        {"file versions yes", encipher(config(ours, "YES", "yes")), "svn.cfg", true, false},
        {"other application", encipher(config("other", "YES", "YES")), "svn.cfg", true, false},
        {"not hexadecimal", "not enciphered", "svn.cfg", false, false},
        {"not JSON", encipher("{\"Applications\": [{"), "svn.cfg", true, false},
    };
    for (const Case& c : cases) {
        const MainWindowTabs tabs = DecideMainWindowTabs(c.guiAttribute, c.serverCfg, user);
        EXPECT_TRUE(tabs.addressBook) << c.name;
        EXPECT_EQ(tabs.configurationRead, c.read) << c.name;
        EXPECT_EQ(tabs.fileVersions, c.fileVersions) << c.name;
    }
}
