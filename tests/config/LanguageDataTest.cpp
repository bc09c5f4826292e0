// Checks the language database that the repository ships: the files the endpoint serves under
// server-data/ and the client's copy under Window_apps_database/, read with the program's own
// catalogue and list loader.
#include "config/CIniFileAccess.h"
#include "config/CLanguageList.h"
#include "config/CUiTextCatalog.h"
#include "server/Schema.h"
#include "support/ProgramFolderForTest.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const std::string kServedRoot = std::string(ORRINDALE_SOURCE_DIR) + "/server-data";
const std::string kClientRoot = std::string(ORRINDALE_SOURCE_DIR) + "/Window_apps_database";

// The languages of UserAppLanguage.json, in list order.
const std::vector<std::pair<std::string, std::string>> kLanguages = {
    {"English (US)", "en-US"}, {"Hindi (\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80)", "hi-IN"},
    {"Russian (\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9)", "ru-RU"}};

// The GUI_TEXT keys the address book panel reads, with the built-in default of each call site.
// "translated": the text is shown to the user, so other languages must not keep the English one.
struct GuiKey {
    const char* key;
    const char* defaultText;
    bool translated;
};
const GuiKey kGuiKeys[] = {
    {"TabName", "tallowpine_addressbook", false},
    {"RowCount", "5", false},
    {"Edit", "Edit", true},
    {"Exit", "Exit", true},
    {"Delete", "Delete", true},
    {"Done", "Done", true},
    {"New", "Add New", true},
    {"Cancel", "Cancel", true},
    {"Up_Image", "Upload Image", true},
    {"Sort_Type", "Sort:", true},
    {"Sort_Type_None", "None", true},
    {"Sort_Type_Ascending", "Ascending", true},
    {"Sort_Type_Descending", "Descending", true},
    {"Field", "Field", true},
    {"Sort_Records", "Sort Records", true},
    {"Export", "Export", true},
    {"Webview", "Webview", true},
    {"Comparison", "Comparison", true},
    {"Compare_To", "To:", true},
    {"Find_ROWS", "Find", true},
    {"Find_Records", "Records:", true},
    {"Find_First", "First", true},
    {"Find_Last", "Last", true},
    {"Find_Next", "Next", true},
    {"Find_Prev", "Prev", true},
    {"APP_DEL_MSG", "Do you really want to delete?", true},
};

// Columns the user never sees: identifiers, the owner, enciphered settings and the photo (which the
// page query leaves out, so a header for it would shift every later column of the grid).
const std::set<std::string> kInternalColumns = {"CLSID", "user_id", "gui_attribute", "server_cfg_file", "user_image"};

std::string LanguageFile(const std::string& root, const std::string& code)
{
    return root + "/UserAppLanguage/" + code + "/tallowpine_addressbook.ini";
}

// Strict UTF-8: no stray continuation bytes, overlong forms, surrogates or values above U+10FFFF.
bool IsValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        unsigned long code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Reads a key that must be present; fails the test (with the place) when it is not.
std::string ReadPresent(const std::string& file, const std::string& section, const std::string& key)
{
    const std::string value = CIniFileAccess::GetInstance().ReadValue(file, section, key);
    EXPECT_NE(value, kIniFileNotFound) << file;
    EXPECT_NE(value, kIniError) << file << " [" << section << "] " << key;
    return value;
}

// A stored text as drawn: decoded, valid UTF-8, within the 512-byte buffer of the drawing callers,
// and, when written with backslashes, really decoded (one escaped byte alone would stay as written).
std::string CheckedText(const std::string& where, const std::string& stored)
{
    size_t decodedLength = 0;
    const std::string text = CUiTextCatalog::DecodeText(stored, decodedLength);
    EXPECT_FALSE(text.empty()) << where;
    EXPECT_TRUE(IsValidUtf8(text)) << where << " = " << stored;
    EXPECT_LE(text.size(), 511u) << where;
    if (stored.find('\\') != std::string::npos) {
        EXPECT_GE(decodedLength, 2u) << where << " = " << stored;
    }
    return text;
}

std::string CollapseSlashes(std::string path)
{
    for (size_t at; (at = path.find("//")) != std::string::npos;)
        path.erase(at, 1);
    return path;
}

// Files below a folder, relative to it.
std::set<std::string> FilesBelow(const std::string& folder)
{
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (fs::is_regular_file(entry.path()))
            files.insert(entry.path().lexically_relative(folder).generic_string());
    return files;
}

// A program folder of the test's own, holding AppConfig.ini with the given language code.
struct CProgramFolder {
    explicit CProgramFolder(const std::string& code)
    {
        CIniFileAccess::GetInstance().WriteValue(temp.File("AppConfig.ini"), "LANG_TEXT", "tallowpine_addressbook", code);
        fs::create_directories(temp.File("Window_apps_database/UserAppLanguage"));
    }
    CProgramFolderForTest temp;
};

// Serves downloads from the repository's data root, as the endpoint does at its file location.
class CDataRootDownloader : public IDataFileDownloader {
public:
    bool DownloadDataFile(int32_t, bool, const std::string&, const std::string& remotePath,
                          const std::string& localPath, std::string& error) override
    {
        localPaths.push_back(CollapseSlashes(localPath));
        boost::system::error_code failure;
        fs::copy_file(kServedRoot + "/" + CollapseSlashes(remotePath), localPath, fs::copy_options::overwrite_existing,
                      failure);
        error = failure ? failure.message() : "";
        return !failure;
    }
    std::vector<std::string> localPaths;
};

class CRecordingChoice : public ILanguageChoice {
public:
    void Clear() override { names.clear(); }
    void Add(const std::string& name) override { names.push_back(name); }
    void Select(int index) override { selected = index; }
    std::vector<std::string> names;
    int selected = -2;
};

} // namespace

TEST(LanguageData, EveryLanguageHasEveryPanelText)
{
    for (const auto& [name, code] : kLanguages) {
        const std::string file = LanguageFile(kClientRoot, code);
        SCOPED_TRACE(file);
        for (const GuiKey& row : kGuiKeys) {
            const std::string text = CheckedText(row.key, ReadPresent(file, "GUI_TEXT", row.key));
            if (code == "en-US") {
                EXPECT_EQ(text, row.defaultText) << row.key;
            } else if (row.translated) {
                EXPECT_NE(text, row.defaultText) << row.key << " is not translated";
            }
        }
        // The panel's page size is the number the text starts with; 0 would mean all rows at once.
        EXPECT_GT(std::atoi(ReadPresent(file, "GUI_TEXT", "RowCount").c_str()), 0);
    }
}

TEST(LanguageData, EveryContactColumnHasItsCaptionAndFlags)
{
    const server::TableInfo* contacts = server::FindTable(server::kContactTable);
    ASSERT_NE(contacts, nullptr);
    for (const auto& [name, code] : kLanguages) {
        const std::string file = LanguageFile(kClientRoot, code);
        SCOPED_TRACE(file);
        std::set<std::string> shownCaptions;
        for (const server::ColumnInfo& column : contacts->columns) {
            const std::string& c = column.name;
            const std::string caption = CheckedText(c, ReadPresent(file, "DB_TEXT", c));
            // The record editor joins its column elements with ";".
            EXPECT_EQ(caption.find(';'), std::string::npos) << c;

            const bool internal = kInternalColumns.count(c) > 0;
            EXPECT_EQ(ReadPresent(file, "DB_TEXT", c + "_IsVisible"), internal ? "0" : "1") << c;
            EXPECT_EQ(ReadPresent(file, "DB_TEXT", c + "_Nullable"), column.required ? "0" : "1") << c;
            EXPECT_EQ(ReadPresent(file, "DB_TEXT", c + "_AutoIncrement"), "0") << c;
            // Choice items are neither decoded nor allowed to be empty or to hold the separators.
            const std::string choices = ReadPresent(file, "DB_TEXT", c + "_COMBOData");
            if (choices != "None") {
                EXPECT_EQ(choices.find_first_of(";\\"), std::string::npos) << c;
                EXPECT_EQ(choices.find(",,"), std::string::npos) << c;
                EXPECT_TRUE(choices.front() != ',' && choices.back() != ',') << c;
            }
            // The export and the field choices tell columns apart by their captions; the choices read
            // "/" as a submenu, "&" as a shortcut and a leading "_" as a divider.
            if (!internal) {
                EXPECT_EQ(caption.find_first_of("/&"), std::string::npos) << c;
                EXPECT_NE(caption.front(), '_') << c;
                EXPECT_TRUE(shownCaptions.insert(caption).second) << c << ": caption '" << caption << "' used twice";
            }
        }
    }
}

TEST(LanguageData, LanguageFilesArePlainAsciiWithLineFeeds)
{
    for (const std::string& root : {kServedRoot, kClientRoot})
        for (const auto& [name, code] : kLanguages) {
            const std::string content = CTempFolder::Read(LanguageFile(root, code));
            ASSERT_FALSE(content.empty()) << LanguageFile(root, code);
            for (const char c : content)
                ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80 && c != '\r') << LanguageFile(root, code);
        }
}

// A fresh installation: the client's list, with the files beside it, names every language, and each
// list entry's folder is the one where the catalogue looks for that language's file.
TEST(LanguageData, TheShippedListLeadsToEachLanguageFile)
{
    CProgramFolder folder("hi-IN");
    fs::copy_file(kClientRoot + "/UserAppLanguage/UserAppLanguage.json",
                  folder.temp.File("Window_apps_database/UserAppLanguage/UserAppLanguage.json"));
    CDataRootDownloader unused;
    CLanguageList list(unused);
    CRecordingChoice choice;
    ASSERT_TRUE(list.LoadLanguageList("", CLanguageList::DefaultListPath(), false, &choice));
    EXPECT_EQ(list.Languages(), kLanguages);
    EXPECT_EQ(choice.selected, 1);

    const CUiTextCatalog catalog;
    for (const auto& [name, code] : kLanguages) {
        const fs::path languageFile = CollapseSlashes(catalog.GetLanguageFilePath(code));
        EXPECT_TRUE(fs::is_directory(languageFile.parent_path())) << name << ": Localfolder is not " << languageFile;
        fs::copy_file(LanguageFile(kClientRoot, code), languageFile);
    }
    // hi-IN is the language in force: its captions are what the panel shows.
    EXPECT_EQ(catalog.GetText("DB_TEXT", "firstName", "firstName"),
              "\xE0\xA4\xAA\xE0\xA4\xB9\xE0\xA4\xB2\xE0\xA4\xBE \xE0\xA4\xA8\xE0\xA4\xBE\xE0\xA4\xAE");
}

// The online update: the served list, loaded with download on, fetches every language file from
// the data root into the place where the catalogue reads it.
TEST(LanguageData, TheServedListFetchesEveryLanguageFile)
{
    CProgramFolder folder("ru-RU");
    const std::string json = folder.temp.File("Window_apps_database/UserAppLanguage/UserAppLanguage.json");
    fs::copy_file(kServedRoot + "/UserAppLanguage/UserAppLanguage.json", json);
    CDataRootDownloader downloader;
    CLanguageList list(downloader);
    ASSERT_TRUE(list.LoadLanguageList("http://127.0.0.1:8088//Fennick", json, true, nullptr));
    EXPECT_EQ(list.Languages(), kLanguages);

    const CUiTextCatalog catalog;
    std::vector<std::string> expected;
    for (const auto& [name, code] : kLanguages) {
        expected.push_back(CollapseSlashes(catalog.GetLanguageFilePath(code)));
        EXPECT_EQ(CTempFolder::Read(expected.back()), CTempFolder::Read(LanguageFile(kServedRoot, code))) << code;
    }
    EXPECT_EQ(downloader.localPaths, expected);
    EXPECT_EQ(catalog.GetText("GUI_TEXT", "Find_ROWS", "Find"), "\xD0\x9D\xD0\xB0\xD0\xB9\xD1\x82\xD0\xB8");
}

TEST(LanguageData, TheClientShipsTheServedFiles)
{
    const std::string served = kServedRoot + "/UserAppLanguage";
    const std::string shipped = kClientRoot + "/UserAppLanguage";
    const std::set<std::string> files = FilesBelow(served);
    ASSERT_EQ(FilesBelow(shipped), files) << "run scripts/sync-language-data";
    for (const std::string& file : files) {
        EXPECT_EQ(CTempFolder::Read(shipped + "/" + file), CTempFolder::Read(served + "/" + file))
            << file << " differs: run scripts/sync-language-data";
    }
}
