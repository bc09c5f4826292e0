#include "config/CIniFileAccess.h"
#include "security/CSystemUtil.h"
#include "security/Cipher.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(SystemUtil, EncipheredSettingsRoundTrip)
{
    CTempFolder folder;
    const std::string file = folder.File("AppConfig.ini");
    CSystemUtil* util = CSystemUtil::GetInstance();
    const std::string source = util->SettingsKeySource();

    util->WriteSetting("HTTP_SERVER", "PostMsg", "//api//example//jsondata", file, source, true);
    std::string stored = CIniFileAccess::GetInstance().ReadValue(file, "HTTP_SERVER", "PostMsg");
    EXPECT_NE(stored, "//api//example//jsondata");
    EXPECT_EQ(stored, Cipher::GetInstance()->EncryptText("//api//example//jsondata", source));
    EXPECT_EQ(util->ReadSetting("HTTP_SERVER", "PostMsg", file, source, true), "//api//example//jsondata");
    // A different key deciphers to something else, never to the value.
    EXPECT_NE(util->ReadSetting("HTTP_SERVER", "PostMsg", file, "other", true), "//api//example//jsondata");

    util->WriteSetting("HTTP_SERVER", "HttpSSL", "true", file, source, false);
    EXPECT_EQ(util->ReadSetting("HTTP_SERVER", "HttpSSL", file, source, false), "true");
}

TEST(SystemUtil, ReadSettingFailuresAreError)
{
    CTempFolder folder;
    const std::string file = folder.File("AppConfig.ini");
    CSystemUtil* util = CSystemUtil::GetInstance();
    EXPECT_EQ(util->ReadSetting("S", "K", file, "x", false), "Error"); // no file
    folder.Write("AppConfig.ini", "[S]\nEmpty=\nLong=" + std::string(300, 'v') + "\n");
    EXPECT_EQ(util->ReadSetting("S", "Missing", file, "x", false), "Error");
    EXPECT_EQ(util->ReadSetting("S", "Empty", file, "x", true), "Error"); // deciphers to nothing
    EXPECT_EQ(util->ReadSetting("S", "Long", file, "x", false), std::string(254, 'v'));
}

TEST(SystemUtil, SettingsIdentifierComesFromTheEnvironment)
{
    unsetenv("ORRINDALE_SETTINGS_ID");
    const std::string builtIn = CSystemUtil::SettingsIdentifier();
    EXPECT_EQ(builtIn.size(), 36u);
    setenv("ORRINDALE_SETTINGS_ID", "0d5e9a4c-1111-4222-8333-944455556666", 1);
    EXPECT_EQ(CSystemUtil::SettingsIdentifier(), "0d5e9a4c-1111-4222-8333-944455556666");
    EXPECT_EQ(CSystemUtil::GetInstance()->SettingsKeySource(),
              CSystemUtil::GetInstance()->MakeCodeText("0d5e9a4c-1111-4222-8333-944455556666"));
    unsetenv("ORRINDALE_SETTINGS_ID");
    EXPECT_EQ(CSystemUtil::SettingsIdentifier(), builtIn);
}

TEST(SystemUtil, HiddenMeansNameStartingWithDot)
{
    CTempFolder folder;
    mkdir(folder.File(".svn").c_str(), 0755);
    mkdir(folder.File("visible").c_str(), 0755);
    folder.Write(".hiddenfile", "x");
    CSystemUtil* util = CSystemUtil::GetInstance();
    EXPECT_TRUE(util->IsHidden(folder.File(".svn")));
    EXPECT_TRUE(util->IsHidden(folder.File(".svn/")));
    EXPECT_TRUE(util->IsHidden(folder.File(".hiddenfile")));
    EXPECT_FALSE(util->IsHidden(folder.File("visible")));
    EXPECT_FALSE(util->IsHidden(folder.File(".missing")));
    EXPECT_FALSE(util->IsHidden(folder.File("visible/..")));
}
