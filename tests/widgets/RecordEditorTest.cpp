#include "config/CIniFileAccess.h"
#include "support/TempFolder.h"
#include "widgets/CWidgetScroll.h"
#include "widgets/ColumnDescriptor.h"
#include "widgets/RecordValidation.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Column {
    const char* name;
    const char* type;
    int length;
    bool nullable;
};

std::vector<std::string> ChoiceItems(const Fl_Choice& choice)
{
    std::vector<std::string> items;
    for (int i = 0; i < choice.size() - 1; ++i)
        items.emplace_back(choice.text(i));
    return items;
}

} // namespace

TEST(RecordEditor, EmptyLanguageFileIsSeededAndEveryDescriptorFormed)
{
    CTempFolder folder;
    const std::string file = folder.File("lang.ini");
    const Column columns[] = {{"CLSID", "varchar", 255, false},
                              {"firstName", "var char", 20, false},
                              {"photo", "longblob", 0, true},
                              {"notes", "text", 4500, true}};
    ColumnDescriptorList list;
    for (const Column& c : columns)
        MakeColumnDescriptor(list, file, c.name, c.type, c.length, c.nullable, false);

    ASSERT_EQ(list.Count(), 3u) << "a longblob column has no descriptor";
    EXPECT_EQ(list.At(0), "CLSID;varchar;255;0;0;1;None;CLSID");
    EXPECT_EQ(list.At(1), "firstName;varchar;20;0;0;1;None;firstName");
    EXPECT_EQ(list.At(2), "notes;text;4500;1;0;1;None;notes");
    EXPECT_EQ(list.GetColumnName(1), "firstname");
    EXPECT_EQ(list.FindColumn("FIRSTNAME"), 1);
    EXPECT_EQ(list.FindColumn("photo"), -1);

    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const std::pair<const char*, const char*> written[] = {{"notes", "notes"},          {"notes_IsVisible", "1"},
                                                           {"notes_COMBOData", "None"}, {"notes_Nullable", "1"},
                                                           {"notes_AutoIncrement", "0"}, {"CLSID_Nullable", "0"}};
    for (const auto& key : written)
        EXPECT_EQ(ini.ReadValue(file, "DB_TEXT", key.first), key.second) << key.first;
    EXPECT_EQ(ini.ReadValue(file, "DB_TEXT", "photo"), "Error");
}

TEST(RecordEditor, FormRowsFollowTypesAndLanguageFlags)
{
    CTempFolder folder;
    const std::string file = folder.Write("lang.ini", "[DB_TEXT]\n"
                                                      "CLSID=CLSID\nCLSID_IsVisible=1\nCLSID_COMBOData=None\nCLSID_Nullable=0\n"
                                                      "hidden=Hidden\nhidden_IsVisible=0\nhidden_COMBOData=None\nhidden_Nullable=1\n"
                                                      "flag=Flag\nflag_IsVisible=1\nflag_COMBOData=None\nflag_Nullable=1\n"
                                                      "city=\\E0\\A4\\B9\ncity_IsVisible=1\ncity_COMBOData=Lisbon,,Porto,Faro\ncity_Nullable=1\n");
    const Column columns[] = {{"CLSID", "varchar", 255, false}, {"hidden", "varchar", 10, true},
                              {"user_id", "bigint", 20, false}, {"born", "date", 10, true},
                              {"code", "char", 2, true},        {"flag", "bit", 1, true},
                              {"age", "int", 11, false},        {"birthday", "datetime", 39, true},
                              {"city", "varchar", 100, true},   {"first", "varchar", 20, false}};
    ColumnDescriptorList list;
    for (const Column& c : columns)
        MakeColumnDescriptor(list, file, c.name, c.type, c.length, c.nullable, false);

    CWidgetScroll form(0, 0, 840, 140);
    form.end();
    Fl_Choice sortField(0, 0, 10, 10), findField(0, 0, 10, 10);
    std::vector<std::string> offered;
    BuildRecordForm(list, form, "user_id", &sortField, &findField, &offered);

    // bigint, date and char get no row; a hidden column neither; the check row is not offered.
    const std::vector<std::string> rows = {"clsid", "flag", "age", "birthday", "city", "first"};
    ASSERT_EQ(form.ItemCount(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(form.GetRowName(static_cast<int>(i)), rows[i]);
    EXPECT_EQ(offered, (std::vector<std::string>{"clsid", "age", "birthday", "city", "first"}));
    const std::vector<std::string> captions = {"None", "CLSID", "age", "birthday", "\xE0\xA4\xB9", "first"};
    EXPECT_EQ(ChoiceItems(sortField), captions);
    EXPECT_EQ(ChoiceItems(findField), captions);

    struct Expect {
        int row;
        RowKind kind;
        Fl_Color caption;
        bool active;
    };
    const Expect kinds[] = {{0, RowKind::Text, FL_RED, false},       {1, RowKind::Check, FL_FOREGROUND_COLOR, true},
                            {2, RowKind::Integer, FL_RED, true},     {3, RowKind::DateTime, FL_FOREGROUND_COLOR, true},
                            {4, RowKind::Choice, FL_FOREGROUND_COLOR, true}, {5, RowKind::Text, FL_RED, true}};
    for (const Expect& e : kinds) {
        ScrollItem* row = form.Row(e.row);
        EXPECT_EQ(row->Kind(), e.kind) << e.row;
        EXPECT_EQ(row->CaptionBox()->labelcolor(), e.caption) << e.row;
        EXPECT_EQ(row->Input()->active() != 0, e.active) << e.row;
        EXPECT_EQ(row->y(), 1 + 25 * e.row);
        EXPECT_EQ(row->w(), 820);
    }
    EXPECT_TRUE(IsValidDateTime(form.GetRowValue(3))) << "a date-time row starts with the local time";

    // Choice rows: the items without empty ones, the first selected; values select by text.
    EXPECT_EQ(form.Row(4)->Choices(), (std::vector<std::string>{"Lisbon", "Porto", "Faro"}));
    EXPECT_EQ(form.GetRowValue(4), "Lisbon");
    EXPECT_TRUE(form.SetRowValue(4, "Faro", 255));
    EXPECT_EQ(form.GetRowValue(4), "Faro");
    EXPECT_TRUE(form.SetRowValue(4, "Braga", 255));
    EXPECT_EQ(form.GetRowValue(4), "Faro");

    EXPECT_TRUE(form.SetRowValue(5, "a\r\nb", 255));
    EXPECT_EQ(form.GetRowValue(5), "ab");
    EXPECT_TRUE(form.SetRowValue(1, "true", 255));
    EXPECT_EQ(form.GetRowValue(1), "true");
    EXPECT_TRUE(form.SetRowValue(1, "yes", 255));
    EXPECT_EQ(form.GetRowValue(1), "false");
    EXPECT_EQ(form.GetRowName(6), "None");
    EXPECT_EQ(form.GetRowValue(-1), "None");
    EXPECT_FALSE(form.SetRowValue(6, "x", 255));
    EXPECT_EQ(form.FindRow("BIRTHDAY"), 3);

    form.resize(0, 0, 600, 140);
    EXPECT_EQ(form.Row(2)->w(), 580);
    EXPECT_EQ(form.Row(2)->y(), 51);
}

TEST(RecordEditor, ValidationMessages)
{
    ColumnDescriptorList list;
    list.Append("firstName;varchar;20;0;0;1;None;First");
    list.Append("lastName;varchar;20;1;0;1;None;Last");
    list.Append("age;int;11;0;0;1;None;Age");
    list.Append("rank;int;11;1;0;1;None;Rank");
    list.Append("birthday;datetime;39;1;0;1;None;Birthday");
    list.Append("notes;text;5;0;0;1;None;Notes");
    struct Case {
        const char* column;
        std::string value;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"firstName", std::string(21, 'x'), false, "Only  20 characters are allowed for  firstname,"},
        {"FIRSTNAME", std::string(20, 'x'), true, ""},
        {"firstname", "", false, "Please   provide data for  firstname,"},
        {"lastname", "", true, ""},
        {"age", "", false, "Please   provide data for  age,"},
        {"rank", "", true, ""},
        {"birthday", "", false, "Please   provide date(YYYY-MM-DD HH:MM:SS) for  birthday,"},
        {"birthday", "not a date", true, ""},
        {"notes", "", true, ""},
        {"unknown", "", true, ""},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(ValidateField(list, c.column, c.value, message), c.ok) << c.column << " '" << c.value << "'";
        EXPECT_EQ(message, c.message) << c.column;
    }
}

TEST(RecordEditor, DateTimePattern)
{
    const std::pair<const char*, bool> cases[] = {
        {"2024-02-30 23:59:59", true}, {"2024-Feb-05 10:00:00", true}, {"2024-september-05 10:00:00", true},
        {"2024-02-05 24:00:00", false}, {"", false},                    {"2024-2-05 10:00:00", false},
        {"2024-02-05 10:00", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsValidDateTime(c.first), c.second) << c.first;
    const std::string now = CurrentDateTimeText();
    EXPECT_TRUE(IsValidDateTime(now)) << now;
    const int hour = std::stoi(now.substr(11, 2));
    EXPECT_TRUE(hour >= 1 && hour <= 12) << "twelve-hour clock: " << now;
}
