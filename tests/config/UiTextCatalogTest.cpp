/*
 * Checks how CUiTextCatalog finds the language file, reads texts from it and decodes them. Built
 * without an argument, the catalog takes the language code from AppConfig.ini in the program
 * folder, so such tests set up the folder, and any stored code, first. Built with a path, it reads
 * that file directly. GetText falls back to the caller's default, EnsureText adds keys that are
 * not there yet, and DecodeText turns backslash-separated hex pieces into bytes.
 */
#include "config/CUiTextCatalog.h"

#include "config/CIniFileAccess.h"
#include "support/ProgramFolderForTest.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

struct CProgramFolder {
    CProgramFolderForTest temp;
};

} // namespace

TEST(UiTextCatalog, AFreshInstallationStoresEnUsAndSeedsTheEnsuredKeys)
{
    CProgramFolder folder;
    // The constructor itself stores "en-US" and creates the language directory, so the folder must
    // exist before it runs.
    CUiTextCatalog catalog;
    EXPECT_EQ(CIniFileAccess::GetInstance().ReadValue(folder.temp.File("AppConfig.ini"), "LANG_TEXT",
                                                      "tallowpine_addressbook"),
              "en-US");
    EXPECT_TRUE(boost::filesystem::is_directory(folder.temp.File("Window_apps_database/UserAppLanguage/en-US")));
    EXPECT_EQ(catalog.LanguageFilePath(),
              folder.temp.Path() + "//Window_apps_database//UserAppLanguage//en-US//tallowpine_addressbook.ini");

    const std::pair<const char*, const char*> ensured[] = {
        {"TabName", "tallowpine_addressbook"}, {"RowCount", "5"}, {"Edit", "Edit"}, {"Exit", "Exit"},
        {"Delete", "Delete"}, {"Done", "Done"}, {"New", "Add New"}, {"Cancel", "Cancel"}, {"Up_Image", "Upload Image"}};
    std::string expected = "[GUI_TEXT]\n";
    // Each key is read before it is ensured, so the default must come back first without being
    // stored by the read. EnsureText appends in call order, which lets the file be compared as one
    // text.
    for (const auto& [key, text] : ensured) {
        EXPECT_EQ(catalog.GetText("GUI_TEXT", key, text), text) << "before the file exists";
        catalog.EnsureText("GUI_TEXT", key, text);
        expected += std::string(key) + "=" + text + "\n";
    }
    catalog.EnsureText("GUI_TEXT", "Edit", "never written over an existing key");
    EXPECT_EQ(CTempFolder::Read(catalog.LanguageFilePath()), expected);
    for (const auto& [key, text] : ensured)
        EXPECT_EQ(catalog.GetText("GUI_TEXT", key, text), text);
}

TEST(UiTextCatalog, GetTextDecodesStoredValuesAndFallsBackToTheDefault)
{
    CTempFolder folder;
    const std::string file = folder.Write("lang.ini", "[GUI_TEXT]\n"
                                                      "New=Add New\n"
                                                      "Sort_Type=Error\n"
                                                      "Edit=\\E0\\A4\\B9\n"
                                                      "Find_ROWS=\\41\n"
                                                      "Export=D:\\data\n"
                                                      "Cancel=Abbrechen\n"
                                                      "Done=\n"
                                                      "[DB_TEXT]\n"
                                                      "email=E-Mail\n");
    CUiTextCatalog catalog(file);
    struct Case {
        const char* section;
        const char* key;
        const char* defaultText;
        std::string expected;
    };
    // "Sort_Type" holds the word "Error", the same answer ReadValue gives for an absent key, so
    // the default is used. "Done" is present but empty and stays empty. A key counts only in its
    // own section, so "New" is not found in DB_TEXT.
    const Case cases[] = {
        {"GUI_TEXT", "New", "Add New", "Add New"},
        {"GUI_TEXT", "Sort_Type", "Sort:", "Sort:"},
        {"GUI_TEXT", "Edit", "Edit", "\xE0\xA4\xB9"},
        {"GUI_TEXT", "Find_ROWS", "Find", "\\41"},
        {"GUI_TEXT", "Export", "Export", "\x0D\xDA"},
        {"GUI_TEXT", "Cancel", "Cancel", "Abbrechen"},
        {"GUI_TEXT", "Done", "Done", ""},
        {"GUI_TEXT", "Missing", "Fallback", "Fallback"},
        {"DB_TEXT", "email", "email", "E-Mail"},
        {"DB_TEXT", "New", "x", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalog.GetText(c.section, c.key, c.defaultText), c.expected) << c.key;
    EXPECT_EQ(CUiTextCatalog(folder.File("missing.ini")).GetText("GUI_TEXT", "Edit", "Edit"), "Edit");

    // Without the language folder nothing is written and the defaults stay in use.
    CUiTextCatalog nowhere(folder.File("no-such-folder/lang.ini"));
    nowhere.EnsureText("GUI_TEXT", "Edit", "Edit");
    EXPECT_FALSE(boost::filesystem::exists(folder.File("no-such-folder")));
    EXPECT_EQ(nowhere.GetText("GUI_TEXT", "Edit", "Edit"), "Edit");
}

TEST(UiTextCatalog, DecodeTextNeedsTwoPiecesAndKeepsTheLowByteOfEach)
{
    struct Case {
        const char* value;
        std::string decoded;
        size_t length;
    };
    // Pieces between backslashes are read as hex up to the first other character, and the low byte
    // is kept: "D:" gives 0D, "data" gives DA, "1FF" gives FF and "zz" gives 0. Empty pieces are
    // skipped. With fewer than two pieces the text comes back unchanged and the length is 0. The
    // case with a zero byte passes its size explicitly, or the string would end there.
    const Case cases[] = {
        {"\\E0\\A4\\B9", "\xE0\xA4\xB9", 3},
        {"\\41", "\\41", 0},
        {"D:\\data", "\x0D\xDA", 2},
        {"\\\\e0\\\\a4\\", "\xE0\xA4", 2},
        {"\\1FF\\zz\\7x", std::string("\xFF\0\x07", 3), 3},
        {"plain text", "plain text", 0},
        {"", "", 0},
        {"\\\\", "\\\\", 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so DecodeText has to set the length even when it
        // decodes nothing.
        size_t length = 99;
        EXPECT_EQ(CUiTextCatalog::DecodeText(c.value, length), c.decoded) << c.value;
        EXPECT_EQ(length, c.length) << c.value;
    }
}

TEST(UiTextCatalog, UsesTheStoredCodeUnlessItLeavesTheLanguageFolder)
{
    struct Case {
        const char* stored;
        const char* used;
    };
    // ".." has no separator but still leads out of the language folder. "Error" can't be told from
    // an absent key, so it is replaced as well.
    const Case cases[] = {{"hi-IN", "hi-IN"}, {"../../etc", "en-US"}, {"..", "en-US"}, {"Error", "en-US"}};
    for (const Case& c : cases) {
        CProgramFolder folder;
        const std::string appConfig = folder.temp.File("AppConfig.ini");
        CIniFileAccess::GetInstance().WriteValue(appConfig, "LANG_TEXT", "tallowpine_addressbook", c.stored);
        CUiTextCatalog catalog;
        EXPECT_EQ(catalog.GetLanguageCode(), c.used) << c.stored;
        EXPECT_EQ(catalog.LanguageFilePath(), catalog.GetLanguageFilePath(c.used)) << c.stored;
        // The replacement is written back, so a refused code does not stay in the settings.
        EXPECT_EQ(CIniFileAccess::GetInstance().ReadValue(appConfig, "LANG_TEXT", "tallowpine_addressbook"), c.used);
    }
}
