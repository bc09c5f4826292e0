/*
 * Exercises the path from a database column to an editable form row and back to a value.
 * MakeColumnDescriptor turns a column and the language file's flags into a semicolon-separated
 * descriptor in a ColumnDescriptorList, BuildRecordForm turns that list into rows of a
 * CWidgetScroll, and ValidateField checks entered values against the same descriptors. The other
 * tests fill the form directly through a fixture with one row of each kind and work its FLTK
 * inputs by their callbacks, without showing a window. The central rule they hold is that a loaded
 * value comes back unchanged until the user edits its row.
 */
#include "config/CIniFileAccess.h"
#include "contacts/ColumnDescriptor.h"
#include "contacts/RecordValidation.h"
#include "support/TempFolder.h"
#include "widgets/CWidgetScroll.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Arguments for one MakeColumnDescriptor call. The tests loop over arrays of these, so array order
// becomes descriptor order and, in a built form, row order.
struct Column {
    const char* name;
    const char* type;
    int length;
    bool nullable;
};

std::vector<std::string> ChoiceItems(const Fl_Choice& choice)
{
    std::vector<std::string> items;
    // FLTK's size() counts the terminating entry of the menu too, so the last index is left out:
    // three items give a size of 4. A choice without any menu has size 0 and yields an empty list.
    for (int i = 0; i < choice.size() - 1; ++i)
        items.emplace_back(choice.text(i));
    return items;
}

// A form with one row of every kind, as the address book builds it.
struct CEveryKindForm {
    CEveryKindForm()
    {
        // An FLTK group adopts widgets created after it until end() is called. Closing it here
        // keeps widgets a test creates later from becoming children of the form.
        form.end();
        const std::vector<std::string> cities = {"Lisbon", "Porto", "Faro"};
        // The tests address these rows by index: 0 text, 1 date-time, 2 choice, 3 integer, 4
        // float, 5 check. A new kind belongs at the end, or the row numbers in the case tables
        // below shift.
        form.AddRow("notes", "Notes", RowKind::Text, FL_FOREGROUND_COLOR, true, nullptr);
        form.AddRow("birthday", "Birthday", RowKind::DateTime, FL_FOREGROUND_COLOR, true, nullptr);
        // The list of cities is local to this constructor, yet the row's items are used after it
        // returns, so a row must not depend on this pointer later.
        form.AddRow("city", "City", RowKind::Choice, FL_FOREGROUND_COLOR, true, &cities);
        form.AddRow("age", "Age", RowKind::Integer, FL_RED, true, nullptr);
        form.AddRow("score", "Score", RowKind::Float, FL_FOREGROUND_COLOR, true, nullptr);
        form.AddRow("flag", "Flag", RowKind::Check, FL_FOREGROUND_COLOR, true, nullptr);
        form.AddRow("clsid", "CLSID", RowKind::Text, FL_RED, false, nullptr);
    }
    // Seven rows at a 25 pixel pitch need about 175 pixels, more than the height of 140, so the
    // rows do not all fit in view.
    CWidgetScroll form{0, 0, 840, 140};
};

// What the row's input shows: the text, the selected item's index, or "1"/"0" for a check.
std::string Shown(const ScrollItem& row)
{
    // Gives "-1" when no item is selected, which is how a value that matches none of the items
    // appears.
    if (row.Kind() == RowKind::Choice)
        return std::to_string(static_cast<Fl_Choice*>(row.Input())->value());
    if (row.Kind() == RowKind::Check)
        return static_cast<Fl_Check_Button*>(row.Input())->value() ? "1" : "0";
    return static_cast<Fl_Input*>(row.Input())->value();
}

// Changes the row as the user would: types at the end of a text, picks a choice item, clicks a check.
void UserEdit(ScrollItem& row, const std::string& typed, int picked)
{
    // Only the argument that suits the row's kind is used: picked for a choice, typed for an
    // input, neither for a check.
    if (row.Kind() == RowKind::Choice) {
        auto* choice = static_cast<Fl_Choice*>(row.Input());
        // picked() both selects the item and runs the widget's callback, so this branch makes no
        // callback call of its own. The item should differ from the selected one, since FLTK may
        // skip the callback when nothing changes.
        choice->picked(choice->menu() + picked);
    } else if (row.Kind() == RowKind::Check) {
        auto* check = static_cast<Fl_Check_Button*>(row.Input());
        check->value(!check->value());
        // Setting value() from code runs no callback in FLTK. Without this call the row would not
        // hear of the click and would go on returning its loaded value.
        check->do_callback();
    } else {
        auto* input = static_cast<Fl_Input*>(row.Input());
        // An empty range at the end of the text makes this a plain append: "42" with "1" typed
        // becomes "421".
        input->replace(input->size(), input->size(), typed.c_str());
        input->do_callback();
    }
}

} // namespace

TEST(RecordEditor, EmptyLanguageFileIsSeededAndEveryDescriptorFormed)
{
    CTempFolder folder;
    // The test puts nothing in this file itself, so the keys read back further down come from
    // MakeColumnDescriptor.
    const std::string file = folder.File("lang.ini");
    const Column columns[] = {{"CLSID", "varchar", 255, false},
                              {"firstName", "var char", 20, false},
                              {"photo", "longblob", 0, true},
                              {"notes", "text", 4500, true}};
    ColumnDescriptorList list;
    for (const Column& c : columns)
        MakeColumnDescriptor(list, file, c.name, c.type, c.length, c.nullable, false);

    // Four columns go in and three descriptors come out. Skipping the longblob closes the gap, so
    // notes sits at index 2, not 3.
    ASSERT_EQ(list.Count(), 3u) << "a longblob column has no descriptor";
    // The fields are name, type, length, nullable, auto-increment, visible, choice items and
    // caption. With no entry in the language file, the caption falls back to the column name and
    // the choice items to "None".
    EXPECT_EQ(list.At(0), "CLSID;varchar;255;0;0;1;None;CLSID");
    // The type was given as "var char"; the space is gone in the descriptor.
    EXPECT_EQ(list.At(1), "firstName;varchar;20;0;0;1;None;firstName");
    EXPECT_EQ(list.At(2), "notes;text;4500;1;0;1;None;notes");
    // The descriptor keeps the name's case, while GetColumnName returns it in lower case and
    // FindColumn ignores case. Row names in a form are lower case as well.
    EXPECT_EQ(list.GetColumnName(1), "firstname");
    EXPECT_EQ(list.FindColumn("FIRSTNAME"), 1);
    EXPECT_EQ(list.FindColumn("photo"), -1);

    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const std::pair<const char*, const char*> written[] = {{"notes", "notes"},          {"notes_IsVisible", "1"},
                                                           {"notes_COMBOData", "None"}, {"notes_Nullable", "1"},
                                                           {"notes_AutoIncrement", "0"}, {"CLSID_Nullable", "0"}};
    for (const auto& key : written)
        EXPECT_EQ(ini.ReadValue(file, "DB_TEXT", key.first), key.second) << key.first;
    // ReadValue answers "Error" for a key that is not there, so this shows that the skipped column
    // left no caption behind.
    EXPECT_EQ(ini.ReadValue(file, "DB_TEXT", "photo"), "Error");
}

TEST(RecordEditor, FormRowsFollowTypesAndLanguageFlags)
{
    CTempFolder folder;
    // Only four of the ten columns have entries here; the others must get by on defaults. The city
    // caption is written as escaped bytes that must come back as one UTF-8 character, and its item
    // list has an empty entry between Lisbon and Porto.
    const std::string file = folder.Write("lang.ini", "[DB_TEXT]\n"
                                                      "CLSID=CLSID\nCLSID_IsVisible=1\nCLSID_COMBOData=None\nCLSID_Nullable=0\n"
                                                      "hidden=Hidden\nhidden_IsVisible=0\nhidden_COMBOData=None\nhidden_Nullable=1\n"
                                                      "flag=Flag\nflag_IsVisible=1\nflag_COMBOData=None\nflag_Nullable=1\n"
                                                      "city=\\E0\\A4\\B9\ncity_IsVisible=1\ncity_COMBOData=Lisbon,,Porto,Faro\ncity_Nullable=1\n");
    // Ten columns give six rows: user_id, born and code drop out by type, and hidden by its
    // IsVisible flag of 0.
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
    // Both choices start with "None", which the offered names lack, so item i of a choice belongs
    // to offered[i - 1]: the city caption is item 4 and "city" is offered[3].
    const std::vector<std::string> captions = {"None", "CLSID", "age", "birthday", "\xE0\xA4\xB9", "first"};
    EXPECT_EQ(ChoiceItems(sortField), captions);
    EXPECT_EQ(ChoiceItems(findField), captions);

    struct Expect {
        int row;
        RowKind kind;
        Fl_Color caption;
        bool active;
    };
    // A red caption marks a column that is not nullable, here CLSID, age and first. The CLSID row
    // is the only inactive one.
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
    // A value without a matching item clears the selection but is still kept, so loading and
    // saving a record does not swap it for another city.
    EXPECT_TRUE(form.SetRowValue(4, "Braga", 255));
    EXPECT_EQ(static_cast<Fl_Choice*>(form.Row(4)->Input())->value(), -1) << "no item is Braga";
    EXPECT_EQ(form.GetRowValue(4), "Braga");

    // The single-line input leaves out the line break, while the row still returns the text as
    // loaded.
    EXPECT_TRUE(form.SetRowValue(5, "a\r\nb", 255));
    EXPECT_STREQ(static_cast<Fl_Input*>(form.Row(5)->Input())->value(), "ab");
    EXPECT_EQ(form.GetRowValue(5), "a\r\nb");
    EXPECT_TRUE(form.SetRowValue(1, "true", 255));
    EXPECT_EQ(form.GetRowValue(1), "true");
    // Only "true" ticks the box. Other text shows as unticked and is returned as it was given.
    EXPECT_TRUE(form.SetRowValue(1, "yes", 255));
    EXPECT_EQ(static_cast<Fl_Check_Button*>(form.Row(1)->Input())->value(), 0);
    EXPECT_EQ(form.GetRowValue(1), "yes");
    // Six rows have indexes 0 to 5, so 6 is one past the end. An index outside the range yields
    // "None" when read and false when set, rather than a crash.
    EXPECT_EQ(form.GetRowName(6), "None");
    EXPECT_EQ(form.GetRowValue(-1), "None");
    EXPECT_FALSE(form.SetRowValue(6, "x", 255));
    EXPECT_EQ(form.FindRow("BIRTHDAY"), 3);

    // Rows stay 20 pixels narrower than the form, 600 giving 580, and keep their vertical place:
    // row 2 is still at 1 + 25 * 2 = 51.
    form.resize(0, 0, 600, 140);
    EXPECT_EQ(form.Row(2)->w(), 580);
    EXPECT_EQ(form.Row(2)->y(), 51);
}

TEST(RecordEditor, ValidationMessages)
{
    // The fourth field decides whether an empty value passes: 0 for firstName rejects it, 1 for
    // lastName accepts it. The notes column shows the exception, as a text column may be empty
    // even with 0 there.
    ColumnDescriptorList list;
    list.Append("firstName;varchar;20;0;0;1;None;First");
    list.Append("lastName;varchar;20;1;0;1;None;Last");
    list.Append("age;int;11;0;0;1;None;Age");
    list.Append("rank;int;11;1;0;1;None;Rank");
    list.Append("birthday;datetime;39;1;0;1;None;Birthday");
    list.Append("met;datetime;39;0;0;1;None;Met");
    list.Append("notes;text;5;0;0;1;None;Notes");
    list.Append("email;varchar;60;1;0;1;None;E-mail");
    list.Append("mobile;varchar;30;1;0;1;None;Mobile");
    struct Case {
        const char* column;
        std::string value;
        bool ok;
        const char* message;
    };
    // Messages are compared exactly, including double spaces and the trailing comma. A date-time
    // that is not a date passes here, so the format check is IsValidDateTime's work, and a column
    // without a descriptor passes too.
    const Case cases[] = {
        {"firstName", std::string(21, 'x'), false, "Only  20 characters are allowed for  First,"},
        {"FIRSTNAME", std::string(20, 'x'), true, ""},
        {"firstname", "", false, "Please   provide data for  First,"},
        {"lastname", "", true, ""},
        {"age", "", false, "Please   provide data for  Age,"},
        {"rank", "", true, ""},
        {"birthday", "", true, ""},
        {"met", "", false, "Please   provide date(YYYY-MM-DD HH:MM:SS) for  Met,"},
        {"birthday", "not a date", true, ""},
        {"notes", "", true, ""},
        {"unknown", "", true, ""},
        {"email", "", true, ""},
        {"email", "ada@example.org", true, ""},
        {"email", "ada.l+list@mail.example.co.uk", true, ""},
        {"email", "ada@example", false, "ada@example is not an e-mail address: write it as name@example.org."},
        {"email", "ada example.org", false,
         "ada example.org is not an e-mail address: write it as name@example.org."},
        {"email", "@example.org", false, "@example.org is not an e-mail address: write it as name@example.org."},
        {"email", "a@b@c.org", false, "a@b@c.org is not an e-mail address: write it as name@example.org."},
        {"email", "ada@.org", false, "ada@.org is not an e-mail address: write it as name@example.org."},
        {"email", "ada@example.", false, "ada@example. is not an e-mail address: write it as name@example.org."},
        {"mobile", "", true, ""},
        {"mobile", "+351 (21) 555-01/23", true, ""},
        {"mobile", "call me", false, "call me is not a phone number: use digits, + - ( ) / and spaces only."},
        {"mobile", "+-()", false, "+-() is not a phone number: use digits, + - ( ) / and spaces only."},
        {"mobile", "555 0123 ext. 4", false,
         "555 0123 ext. 4 is not a phone number: use digits, + - ( ) / and spaces only."},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so a message left from an earlier failure cannot be
        // mistaken for this one's; accepted values must leave it empty.
        std::string message;
        EXPECT_EQ(ValidateField(list, c.column, c.value, message), c.ok) << c.column << " '" << c.value << "'";
        EXPECT_EQ(message, c.message) << c.column;
    }
}

TEST(RecordEditor, DateTimePatternAndCalendar)
{
    // A month may be two digits, a three-letter name or a full name in any case, whereas a single
    // digit fails. Hours end at 23, so 24:00:00 is refused, as is a time without seconds.
    const std::pair<const char*, bool> cases[] = {
        {"2024-Feb-05 10:00:00", true},        {"2024-september-05 10:00:00", true},
        {"2024-02-05 24:00:00", false},        {"", false},
        {"2024-2-05 10:00:00", false},         {"2024-02-05 10:00", false},
        // Leap years: every fourth, except centuries not divisible by 400.
        {"2024-02-29 00:00:00", true},         {"2023-02-29 00:00:00", false},
        {"1900-02-29 00:00:00", false},        {"2000-02-29 00:00:00", true},
        {"2024-February-29 12:00:00", true},   {"2023-FEB-29 12:00:00", false},
        // Month lengths, whatever way the month is written.
        {"2024-02-30 23:59:59", false},        {"1990-02-30 00:00:00", false},
        {"2024-04-31 00:00:00", false},        {"2024-04-30 00:00:00", true},
        {"2024-Sep-30 00:00:00", true},        {"2024-September-31 00:00:00", false},
        {"2024-june-31 00:00:00", false},      {"2024-July-31 00:00:00", true},
        {"2024-dec-31 00:00:00", true},        {"2024-01-32 00:00:00", false},
        {"2024-01-39 00:00:00", false},        {"2024-01-00 00:00:00", false},
        {"2024-01-01 00:00:00", true},         {"2024-12-31 23:59:59", true},
        {"2024-09-22 24:00:00", false},        {"2024-09-22 23:60:00", false},
        {"2024-09-22 23:00:60", false},        {"2024-13-01 00:00:00", false},
        {"2024-00-01 00:00:00", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidDateTime(c.first), c.second) << c.first;
}

// The local hour is pinned to the afternoon with a fixed zone, where a twelve-hour clock differs.
TEST(RecordEditor, ADateAloneIsStoredAtMidnightAndAnEmptyOneStaysEmpty)
{
    // Surrounding spaces are trimmed before the form is judged, so blanks alone become empty. Text
    // in another date form comes back unchanged instead of being converted or dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"1984-02-29", "1984-02-29 00:00:00"},
        {" 1984-02-29 ", "1984-02-29 00:00:00"},
        {"1984-02-29 10:20:30", "1984-02-29 10:20:30"},
        {"", ""},
        {"   ", ""},
        {"29.02.1984", "29.02.1984"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredDateTime(c.first), c.second) << c.first;
}

// A row returns its loaded value until its input reports an edit; from then on it returns what the
// input shows. That is why "Line1\r\nLine2" survives untouched but becomes "Line1Line2!" after one
// typed character.
TEST(RecordEditor, UntouchedRowsGiveBackTheValueTheyWereGiven)
{
    struct Case {
        const char* what;
        int row;
        std::string loaded;
        std::string shown;  // what the input shows for it
        std::string typed;  // the user's edit: text typed at the end, or
        int picked;         // the choice item picked
        std::string edited; // the value after the edit
    };
    const Case cases[] = {
        {"text with CR LF", 0, "Line1\r\nLine2", "Line1Line2", "!", 0, "Line1Line2!"},
        {"text with LF only", 0, "Line1\nLine2\n", "Line1Line2", "!", 0, "Line1Line2!"},
        {"text with CR only", 0, "a\rb", "a\rb", "c", 0, "a\rbc"},
        {"date-time", 1, "1990-05-17 18:47:10", "1990-05-17 18:47:10", "x", 0, "1990-05-17 18:47:10x"},
        {"date-time with CR LF", 1, "1990-05-17\r\n 18:47:10", "1990-05-17 18:47:10", "9", 0, "1990-05-17 18:47:109"},
        {"choice, unknown value", 2, "Braga", "-1", "", 1, "Porto"},
        {"choice, empty value", 2, "", "-1", "", 0, "Lisbon"},
        {"choice, known value", 2, "Faro", "2", "", 0, "Lisbon"},
        {"integer", 3, "42", "42", "1", 0, "421"},
        {"float", 4, "2.50", "2.50", "1", 0, "2.501"},
        {"check, other text", 5, "1", "0", "", 0, "true"},
        {"check, true", 5, "true", "1", "", 0, "false"},
    };
    for (const Case& c : cases) {
        // A new form for each case keeps one case's edit from carrying over into the next.
        CEveryKindForm editor;
        CWidgetScroll& form = editor.form;
        ScrollItem& row = *form.Row(c.row);
        // A value loaded before replaces the row's start value and is itself replaced.
        ASSERT_TRUE(form.SetRowValue(c.row, c.row == 2 ? "Porto" : "earlier", 255)) << c.what;
        ASSERT_TRUE(form.SetRowValue(c.row, c.loaded, 255)) << c.what;
        EXPECT_EQ(Shown(row), c.shown) << c.what;
        // This has to be read before the edit below, which ends the row's hold on the loaded
        // value.
        EXPECT_EQ(form.GetRowValue(c.row), c.loaded) << c.what;

        UserEdit(row, c.typed, c.picked);
        EXPECT_EQ(form.GetRowValue(c.row), c.edited) << c.what;
    }
}

// Without a value from a record, rows give what they show from the start.
TEST(RecordEditor, RowsNeverGivenAValueGiveWhatTheyShow)
{
    CEveryKindForm editor;
    CWidgetScroll& form = editor.form;
    EXPECT_TRUE(IsValidDateTime(form.GetRowValue(1))) << form.GetRowValue(1);
    // A choice starts on its first item, whereas one loaded with an empty value has no selection.
    EXPECT_EQ(form.GetRowValue(2), "Lisbon");
    EXPECT_EQ(form.GetRowValue(3), "");
    EXPECT_EQ(form.GetRowValue(5), "false");
    UserEdit(*form.Row(2), "", 2);
    EXPECT_EQ(form.GetRowValue(2), "Faro");
}

TEST(RecordEditor, InputsEndLeftOfTheScrollbar)
{
    CEveryKindForm editor;
    CWidgetScroll& form = editor.form;
    // The same form shrinks and then grows past its first width, so inputs that kept a size from
    // an earlier layout would fail.
    for (int width : {840, 600, 1000}) {
        form.resize(form.x(), form.y(), width, form.h());
        // The room for the vertical scrollbar is taken from FLTK's global setting, so the limit
        // follows it if that size changes.
        const int limit = form.x() + form.w() - Fl::scrollbar_size();
        for (int i = 0; i < form.ItemCount(); ++i) {
            const ScrollItem* row = form.Row(i);
            const Fl_Widget* input = row->Input();
            EXPECT_EQ(input->x(), row->x() + CWidgetScroll::kCaptionWidth) << width << " row " << i;
            EXPECT_EQ(input->x() + input->w(), row->x() + row->w()) << width << " row " << i;
            EXPECT_LE(input->x() + input->w(), limit) << width << " row " << i;
        }
    }
}
