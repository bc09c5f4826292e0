/*
 * Holds the shipped language files against the contact table as a running test endpoint describes
 * it. The column list comes from the table object, the language codes from the JSON list, and each
 * language's ini file is then searched for the interface texts and for the entries of each column.
 * The shipped and served copies are compared as whole files, so what is checked on the shipped
 * copy holds for the served one.
 */
#include "config/CIniFileAccess.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "LoginTestSupport.h"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

namespace pt = boost::property_tree;

// The language database the client ships (and the endpoint serves) lets a fresh installation log
// in and shows every column of the server's contact table with a caption and its flags; the
// internal columns are hidden.
TEST(ShippedLanguageDatabase, CoversTheContactTableInEveryLanguage)
{
    CLoginEndpoint endpoint;
    ASSERT_TRUE(endpoint.Running());
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    std::vector<FieldDescriptor> columns;
    ASSERT_TRUE(table.GetDescriptorList(columns));
    // An empty column list would make the column loop below run zero times and pass without having
    // checked a single entry.
    ASSERT_FALSE(columns.empty());

    const std::string shipped = ORRINDALE_SOURCE_DIR "/Window_apps_database/UserAppLanguage/";
    const std::string served = ORRINDALE_SOURCE_DIR "/server-data/UserAppLanguage/";
    EXPECT_EQ(CTempFolder::Read(shipped + "UserAppLanguage.json"), CTempFolder::Read(served + "UserAppLanguage.json"));
    pt::ptree list;
    pt::read_json(shipped + "UserAppLanguage.json", list);
    std::vector<std::string> codes;
    for (const auto& entry : list.get_child("UserAppLanguage"))
        codes.push_back(entry.second.get<std::string>("code"));
    // With no languages the big loop would be skipped, and codes[0] on the next line would read
    // past the end.
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], "en-US");

    const char* const guiKeys[] = {"TabName", "RowCount", "Edit", "Exit", "Delete", "Done", "New", "Cancel",
                                   "Up_Image", "Sort_Type", "Sort_Type_None", "Sort_Type_Ascending",
                                   "Sort_Type_Descending", "Field", "Sort_Records", "Export", "Webview", "Comparison",
                                   "Compare_To", "Find_ROWS", "Find_Records", "Find_First", "Find_Last", "Find_Next",
                                   "Find_Prev", "APP_DEL_MSG"};
    const std::vector<std::string> hidden = {"CLSID", "user_id", "gui_attribute", "server_cfg_file", "user_image"};
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    for (const std::string& code : codes) {
        const std::string file = shipped + code + "/tallowpine_addressbook.ini";
        EXPECT_EQ(CTempFolder::Read(file), CTempFolder::Read(served + code + "/tallowpine_addressbook.ini")) << code;
        for (const char* key : guiKeys) {
            const std::string value = ini.ReadValue(file, "GUI_TEXT", key);
            EXPECT_TRUE(value != "Error" && value != "File Not Found" && !value.empty()) << code << " " << key;
        }
        for (const FieldDescriptor& column : columns) {
            const std::string& c = column.name;
            // The empty suffix stands for the caption itself: for user_id the keys are user_id,
            // user_id_IsVisible, user_id_COMBOData and so on.
            for (const char* suffix : {"", "_IsVisible", "_COMBOData", "_Nullable", "_AutoIncrement"}) {
                const std::string value = ini.ReadValue(file, "DB_TEXT", c + suffix);
                EXPECT_TRUE(value != "Error" && !value.empty()) << code << " " << c << suffix;
            }
            EXPECT_EQ(ini.ReadValue(file, "DB_TEXT", c + "_Nullable"), column.defaultIsNull ? "1" : "0")
                << code << " " << c;
            // Names are compared with exact case. A column that is not in the hidden list is
            // expected to be visible, so a new internal column has to be added there.
            const bool internal = std::find(hidden.begin(), hidden.end(), c) != hidden.end();
            EXPECT_EQ(ini.ReadValue(file, "DB_TEXT", c + "_IsVisible"), internal ? "0" : "1") << code << " " << c;
        }
    }
}
