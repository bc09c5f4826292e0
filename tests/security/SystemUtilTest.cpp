/*
 * Tests the settings helper against real files in temporary folders: writing and reading values
 * plain or enciphered, the key source taken from the environment, hidden names, and the file modes
 * of settings and log. Enciphered values go from WriteSetting through Cipher into the ini file and
 * come back through ReadSetting with the same key source. Failed reads give the text "Error"
 * rather than an exception. The tests change process-wide state, the umask and an environment
 * variable, and must put it back or clear it for those that follow.
 */
#include "config/CIniFileAccess.h"
#include "log/CFileLogMsg.h"
#include "platform/ProgramFolder.h"
#include "security/CSystemUtil.h"
#include "security/Cipher.h"
#include "support/ProgramFolderForTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <memory>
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
    // The same text and key source give the same stored text, and the settings use the very cipher
    // of Cipher::EncryptText; values written by one can be read by the other.
    EXPECT_EQ(stored, Cipher::GetInstance()->EncryptText("//api//example//jsondata", source));
    EXPECT_EQ(util->ReadSetting("HTTP_SERVER", "PostMsg", file, source, true), "//api//example//jsondata");
    // A different key deciphers to something else, never to the value.
    EXPECT_NE(util->ReadSetting("HTTP_SERVER", "PostMsg", file, "other", true), "//api//example//jsondata");

    // With the last argument false the value is stored and read as it stands, and the key source
    // has no effect on the result.
    util->WriteSetting("HTTP_SERVER", "HttpSSL", "true", file, source, false);
    EXPECT_EQ(util->ReadSetting("HTTP_SERVER", "HttpSSL", file, source, false), "true");
}

TEST(SystemUtil, ReadSettingFailuresAreError)
{
    CTempFolder folder;
    const std::string file = folder.File("AppConfig.ini");
    CSystemUtil* util = CSystemUtil::GetInstance();
    EXPECT_EQ(util->ReadSetting("S", "K", file, "x", false), "Error"); // no file
    // Written only now, since the check above needs the file to be absent. The 300 characters of
    // Long exceed what a read returns: 254 come back and the rest is cut without an error.
    folder.Write("AppConfig.ini", "[S]\nEmpty=\nLong=" + std::string(300, 'v') + "\n");
    EXPECT_EQ(util->ReadSetting("S", "Missing", file, "x", false), "Error");
    // An empty value cannot be told from a failure by the caller: both read as "Error".
    EXPECT_EQ(util->ReadSetting("S", "Empty", file, "x", true), "Error"); // deciphers to nothing
    EXPECT_EQ(util->ReadSetting("S", "Long", file, "x", false), std::string(254, 'v'));
}

TEST(SystemUtil, SettingsIdentifierComesFromTheEnvironment)
{
    // Cleared first, so that a value set in the shell running the tests does not stand in for the
    // built-in one.
    unsetenv("ORRINDALE_SETTINGS_ID");
    const std::string builtIn = CSystemUtil::SettingsIdentifier();
    // 36 characters is the length of a UUID in text form, 32 digits and 4 hyphens.
    EXPECT_EQ(builtIn.size(), 36u);
    setenv("ORRINDALE_SETTINGS_ID", "0d5e9a4c-1111-4222-8333-944455556666", 1);
    EXPECT_EQ(CSystemUtil::SettingsIdentifier(), "0d5e9a4c-1111-4222-8333-944455556666");
    // The identifier is looked up again on this call, not kept from an earlier one. The key source
    // is its 8-digit code text, so changing the variable makes values enciphered before
    // unreadable.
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
    // A trailing slash must not hide the name: the last component is still ".svn".
    EXPECT_TRUE(util->IsHidden(folder.File(".svn/")));
    EXPECT_TRUE(util->IsHidden(folder.File(".hiddenfile")));
    EXPECT_FALSE(util->IsHidden(folder.File("visible")));
    // The dot alone is not enough, the path must also exist. Below, ".." starts with a dot too but
    // means the parent folder and does not count as hidden.
    EXPECT_FALSE(util->IsHidden(folder.File(".missing")));
    EXPECT_FALSE(util->IsHidden(folder.File("visible/..")));
}

namespace {

// Holds the time still, so the log's day file has a name known beforehand: 2025, 9, 10 gives
// Orrindale_Log_2025_09_10.txt.
class CFixedLogClock : public ILogClock {
public:
    LocalTime Now() const override { return {2025, 9, 10, 10, 11, 12, 345}; }
};

// Gives 0 for a path that cannot be examined, which matches none of the expected modes, so a file
// that was not created fails the test.
mode_t Mode(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// The settings hold enciphered secrets and the account binding, the log names accounts and servers:
// other local users may read neither, whether the program creates the files or finds readable ones.
TEST(OwnerOnlyFiles, SettingsAndLogAreCreatedAndKeptOwnerOnly)
{
    // Under 022 a file asked for with 0666 comes out as 0644. The mask belongs to the whole
    // process, hence the restore at the end; the checks in between are EXPECT, which do not leave
    // the test early.
    const mode_t oldMask = umask(022); // the usual mask, under which files come out readable by all
    for (const bool readableBefore : {false, true}) {
        CProgramFolderForTest program;
        // The log folder exists with 0755 in both passes, so the 0700 expected later shows that
        // logging narrows a folder it finds.
        mkdir(program.File("Orrindale_Log").c_str(), 0755);
        mkdir(program.File("Orrindale_Log/INFO").c_str(), 0755);
        const std::string settings = CIniFileAccess::GetInstance().SettingsFile();
        const std::string dayFile = program.File("Orrindale_Log/Orrindale_Log_2025_09_10.txt");
        if (readableBefore) {
            program.Write("AppConfig.ini", "[LANG_TEXT]\ntallowpine_addressbook=en-US\n");
            program.Write("Orrindale_Log/Orrindale_Log_2025_09_10.txt", "earlier");
            // Set explicitly, so the starting mode is 0644 whatever way the files were created.
            chmod(settings.c_str(), 0644);
            chmod(dayFile.c_str(), 0644);
        }
        CSystemUtil* util = CSystemUtil::GetInstance();
        util->WriteSetting("HTTP_SERVER", "PostMsg", "//api//example//jsondata", settings, util->SettingsKeySource(),
                           true);
        CFileLogMsg log(platform::ProgramFolder(), std::make_shared<CFixedLogClock>());
        log.LogMessage(LOG_INFO, "a line");

        EXPECT_EQ(Mode(settings), 0600u) << readableBefore;
        EXPECT_EQ(Mode(program.File("Orrindale_Log")), 0700u) << readableBefore;
        EXPECT_EQ(Mode(dayFile), 0600u) << readableBefore;
        // Narrowing the mode must not cost the content: the new line has to be in the file, and
        // the setting must still decipher.
        EXPECT_NE(CTempFolder::Read(dayFile).find("a line"), std::string::npos) << readableBefore;
        EXPECT_EQ(util->ReadSetting("HTTP_SERVER", "PostMsg", settings, util->SettingsKeySource(), true),
                  "//api//example//jsondata");
    }
    umask(oldMask);
}

// The settings writer passes no line break on: nothing is written.
TEST(SystemUtil, SettingsWithLineBreaksAreNotWritten)
{
    CTempFolder folder;
    const std::string file = folder.Write("AppConfig.ini", "[HTTP_SERVER]\nHttpSSL=true\n");
    CSystemUtil* util = CSystemUtil::GetInstance();
    // Written as it stands, this value would start a second section with a key of its own. The
    // next call has the break in the section name, which would end the header line early. The file
    // must stay byte for byte the same after both.
    util->WriteSetting("HTTP_SERVER", "HttpSSL", "true\n[HTTP_SERVER]\nHttpURL=http://evil", file, "x", false);
    util->WriteSetting("HTTP_SERVER\r\n[X", "HttpURL", "v", file, "x", true);
    EXPECT_EQ(CTempFolder::Read(file), "[HTTP_SERVER]\nHttpSSL=true\n");
}
