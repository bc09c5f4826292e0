// gtest before the toolkit's headers: an X11 header met later defines None.
#include <gtest/gtest.h>

#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "support/ProgramFolderForTest.h"
#include "widgets/CSVExportFLTK.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <functional>
// Last: the X headers (fl_draw.H includes them) define macros such as None and Bool that clash
// with names in the others.
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>

namespace {

std::vector<std::string> Lines(const Fl_Hold_Browser& browser)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= browser.size(); ++i)
        lines.emplace_back(browser.text(i));
    return lines;
}

struct Rect {
    int x, y, w, h;
};

// The size of the widget's label in its font and size.
Rect LabelArea(const Fl_Widget& widget)
{
    fl_font(widget.labelfont(), widget.labelsize());
    int w = 0, h = 0;
    fl_measure(widget.label(), w, h);
    return {0, 0, w, h};
}

// Where a list's caption is drawn: centred below it.
Rect CaptionBelow(const Fl_Widget& list)
{
    const Rect size = LabelArea(list);
    return {list.x() + (list.w() - size.w) / 2, list.y() + list.h(), size.w, size.h};
}

// A text as the language files store it: every byte as a backslash and two hexadecimal digits.
std::string Escaped(const std::string& text)
{
    std::string stored;
    for (unsigned char c : text) {
        char piece[4];
        std::snprintf(piece, sizeof piece, "\\%02X", c);
        stored += piece;
    }
    return stored;
}

void Pick(CSVExportFLTK& dialog, const std::string& caption)
{
    Fl_Hold_Browser* from = dialog.NotSelected();
    for (int i = 1; i <= from->size(); ++i)
        if (caption == from->text(i))
            from->value(i);
    dialog.AddButton()->do_callback();
}

// The dialog's texts come from the language in force: each test has a program folder of its own.
class CsvExportWindow : public ::testing::Test {
protected:
    void SetUp() override { uitext::UseLanguageInForce(); }

    CProgramFolderForTest m_program;
};

} // namespace

TEST_F(CsvExportWindow, ButtonsMoveCaptionsAndExitReturnsTheChosenPairs)
{
    FieldPairList fields = {{"a", "@Alpha"}, {"b", "Beta"}, {"c", "Gamma"}, {"h", "\\E0\\A4\\B9"}};
    CSVExportFLTK dialog(500, 270, "Export data", fields);
    EXPECT_TRUE(dialog.shown());
    EXPECT_TRUE(dialog.modal());
    EXPECT_STREQ(dialog.label(), "Export data");
    EXPECT_EQ(Lines(*dialog.NotSelected()), (std::vector<std::string>{"@Alpha", "Beta", "Gamma", "\xE0\xA4\xB9"}));

    Pick(dialog, "Gamma");
    Pick(dialog, "@Alpha");
    Pick(dialog, "\xE0\xA4\xB9");
    EXPECT_EQ(Lines(*dialog.NotSelected()), (std::vector<std::string>{"Beta"}));
    dialog.NotSelected()->value(0);
    dialog.AddButton()->do_callback(); // nothing selected: an empty entry
    EXPECT_EQ(Lines(*dialog.Selected()), (std::vector<std::string>{"Gamma", "@Alpha", "\xE0\xA4\xB9", ""}));

    dialog.Selected()->value(2);
    dialog.RemoveButton()->do_callback();
    EXPECT_EQ(Lines(*dialog.NotSelected()), (std::vector<std::string>{"Beta", "@Alpha"}));
    EXPECT_FALSE(dialog.Accepted());
    dialog.ExitButton()->do_callback();
    EXPECT_FALSE(dialog.shown());
    EXPECT_TRUE(dialog.Accepted());
    EXPECT_EQ(fields, (FieldPairList{{"c", "Gamma"}, {"h", "\\E0\\A4\\B9"}}));
}

TEST_F(CsvExportWindow, AddAllKeepsInputOrderAndClosingKeepsTheList)
{
    FieldPairList fields = {{"z", "Zed"}, {"a", "Alpha"}, {"m", "Mid"}};
    {
        CSVExportFLTK dialog(500, 270, "Export data", fields);
        dialog.AddAllButton()->do_callback();
        EXPECT_EQ(dialog.NotSelected()->size(), 0);
        dialog.RemoveAllButton()->do_callback();
        dialog.AddAllButton()->do_callback();
        dialog.ExitButton()->do_callback();
    }
    EXPECT_EQ(fields, (FieldPairList{{"z", "Zed"}, {"a", "Alpha"}, {"m", "Mid"}}));

    FieldPairList unchanged = fields;
    CSVExportFLTK dialog(500, 270, "Export data", fields);
    dialog.AddAllButton()->do_callback();
    dialog.hide(); // the title bar's close box
    EXPECT_EQ(fields, unchanged);
}

// The contact table as the endpoint describes it (its order) and the record editor's rows.
const FieldPairList kTable = {
    {"CLSID", "CLSID"},          {"user_id", "user_id"},        {"gui_attribute", "GUI attribute"},
    {"firstName", "First name"}, {"lastName", "Last name"},     {"email", "E-mail"},
    {"comp_web_LogPwd", "Web password"}, {"Notes", "Notes"},    {"server_cfg_file", "Server configuration"},
    {"user_image", "Photo"},
};

TEST(CsvExportColumns, EditorFieldsFirstThenThePhotoThenTheProgramsOwnColumns)
{
    struct Case {
        const char* name;
        std::vector<std::string> editor;
        std::string owner;
        // Each column's name, with "-" when "Add All" leaves it out and "*" when it is a password.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the editor's order, not the table's",
         {"lastName", "firstName", "Notes", "comp_web_LogPwd", "email"},
         "user_id",
         {"lastName", "firstName", "Notes", "comp_web_LogPwd-*", "email", "user_image", "CLSID-", "user_id-",
          "gui_attribute-", "server_cfg_file-"}},
        {"names in another case; a row the table lacks; a program column shown in the editor",
         {"FIRSTNAME", "nickname", "clsid", "lastname"},
         "user_id",
         {"firstName", "lastName", "email", "comp_web_LogPwd-*", "Notes", "user_image", "CLSID-", "user_id-",
          "gui_attribute-", "server_cfg_file-"}},
        {"an editor without rows keeps the table's order",
         {},
         "",
         {"firstName", "lastName", "email", "comp_web_LogPwd-*", "Notes", "user_image", "CLSID-", "user_id-",
          "gui_attribute-", "server_cfg_file-"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const CsvExportColumn& column : OrderExportColumns(c.editor, kTable, c.owner))
            got.push_back(column.pair.first + (column.inAddAll ? "" : "-") + (column.password ? "*" : ""));
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Another owner column is the program's own too.
    FieldPairList withOwner = kTable;
    withOwner.insert(withOwner.begin() + 3, {"owner_no", "Owner"});
    const CsvExportColumnList columns = OrderExportColumns({"firstName"}, withOwner, "owner_no");
    ASSERT_EQ(columns.size(), withOwner.size());
    EXPECT_EQ(columns[columns.size() - 2].pair.first, "owner_no");
    EXPECT_FALSE(columns[columns.size() - 2].inAddAll);
}

// "Add All" takes the contact's fields only; the password (marked in the list) and the program's
// columns stay, and can still be chosen one by one.
TEST_F(CsvExportWindow, AddAllLeavesThePasswordAndTheProgramsColumns)
{
    FieldPairList fields;
    const CsvExportColumnList columns = OrderExportColumns({"firstName", "comp_web_LogPwd", "lastName"}, kTable, "user_id");
    CSVExportFLTK dialog(500, 270, "Export data", fields, columns);
    EXPECT_EQ(Lines(*dialog.NotSelected()),
              (std::vector<std::string>{"First name", "Web password ***", "Last name", "E-mail", "Notes",
                                        "Photo", "CLSID", "user_id", "GUI attribute", "Server configuration"}));
    dialog.AddAllButton()->do_callback();
    EXPECT_EQ(Lines(*dialog.Selected()),
              (std::vector<std::string>{"First name", "Last name", "E-mail", "Notes", "Photo"}));
    EXPECT_EQ(Lines(*dialog.NotSelected()), (std::vector<std::string>{"Web password ***", "CLSID", "user_id",
                                                                      "GUI attribute", "Server configuration"}));
    Pick(dialog, "Web password ***");
    Pick(dialog, "CLSID");
    dialog.ExitButton()->do_callback();
    EXPECT_EQ(fields, (FieldPairList{{"firstName", "First name"},
                                     {"lastName", "Last name"},
                                     {"email", "E-mail"},
                                     {"Notes", "Notes"},
                                     {"user_image", "Photo"},
                                     {"comp_web_LogPwd", "Web password"},
                                     {"CLSID", "CLSID"}}));

    // Remove All brings back every column, and "Add All" again leaves the same ones.
    FieldPairList again;
    CSVExportFLTK second(500, 270, "Export data", again, columns);
    Pick(second, "CLSID");
    second.RemoveAllButton()->do_callback();
    EXPECT_EQ(second.Selected()->size(), 0);
    second.AddAllButton()->do_callback();
    EXPECT_EQ(second.Selected()->size(), 5);
    EXPECT_EQ(second.NotSelected()->size(), 5);
}

// Closing the dialog any way but Exit cancels the export: nothing is accepted, the list is kept.
TEST_F(CsvExportWindow, ClosingWithoutExitIsNotAccepted)
{
    const std::pair<const char*, std::function<void(CSVExportFLTK&)>> closings[] = {
        {"close box", [](CSVExportFLTK& dialog) { dialog.do_callback(); }},
        {"Escape", [](CSVExportFLTK& dialog) {
             Fl::e_keysym = FL_Escape;
             Fl::e_text = const_cast<char*>("\033");
             Fl::e_length = 1;
             Fl::handle(FL_KEYBOARD, &dialog);
         }},
    };
    for (const auto& [how, close] : closings) {
        FieldPairList fields = {{"name", "Name"}, {"web_pwd", "Web password"}, {"photo", "Photo"}};
        const FieldPairList before = fields;
        CSVExportFLTK dialog(500, 270, "Export data", fields);
        dialog.NotSelected()->value(1);
        dialog.AddButton()->do_callback();
        close(dialog);
        EXPECT_FALSE(dialog.shown()) << how;
        EXPECT_FALSE(dialog.Accepted()) << how;
        EXPECT_EQ(fields, before) << how;
    }
}

// The window manager is told that the dialog has one size only.
TEST_F(CsvExportWindow, DialogHasAFixedSize)
{
    FieldPairList fields = {{"a", "Alpha"}};
    CSVExportFLTK dialog(500, 270, "Export data", fields);
    ASSERT_TRUE(dialog.shown());
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(&dialog), &hints, &supplied));
    ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << hints.flags;
    EXPECT_EQ(hints.min_width, 500);
    EXPECT_EQ(hints.min_height, 270);
    EXPECT_EQ(hints.max_width, 500);
    EXPECT_EQ(hints.max_height, 270);
}

// Every caption has room at the dialog's fixed size, in English and in a language with longer
// texts: the buttons' captions inside their frames, the lists' captions below them (and clear of the
// Exit button), the move buttons one width in the gap between the lists.
TEST(CsvExportWindowTexts, EveryCaptionFitsInEnglishAndInALanguageWithLongerTexts)
{
    const std::vector<std::pair<const char*, const char*>> russian = {
        {"Export_NotSelected", "Не выбранные поля"}, {"Export_Selected", "Поля для экспорта в файл"},
        {"Export_Add", "Добавить"},                  {"Export_AddAll", "Добавить все"},
        {"Export_Remove", "Убрать"},                 {"Export_RemoveAll", "Убрать все поля"},
        {"Export_Exit", "Готово, экспорт"},
    };
    for (const bool longer : {false, true}) {
        CProgramFolderForTest program;
        if (longer) {
            const std::string folder = program.File("Window_apps_database/UserAppLanguage/ru-RU");
            boost::filesystem::create_directories(folder);
            for (const auto& [key, text] : russian)
                CIniFileAccess::GetInstance().WriteValue(folder + "/tallowpine_addressbook.ini", "GUI_TEXT", key,
                                                         Escaped(text));
            CIniFileAccess::GetInstance().WriteValue(program.File("AppConfig.ini"), "LANG_TEXT",
                                                     "tallowpine_addressbook", "ru-RU");
        }
        uitext::UseLanguageInForce();
        FieldPairList fields = {{"a", "Alpha"}};
        CSVExportFLTK dialog(500, 270, "Export data", fields);
        const char* what = longer ? "ru-RU" : "en-US";
        EXPECT_STREQ(dialog.AddAllButton()->label(), longer ? "Добавить все" : "Add All");
        EXPECT_STREQ(dialog.Selected()->label(), longer ? "Поля для экспорта в файл" : "Selected");
        EXPECT_EQ(dialog.w(), 500);
        EXPECT_EQ(dialog.h(), 270);

        const std::vector<Fl_Button*> moves = {dialog.AddButton(), dialog.AddAllButton(), dialog.RemoveButton(),
                                               dialog.RemoveAllButton()};
        for (Fl_Button* button : moves) {
            EXPECT_EQ(button->w(), moves[0]->w()) << what;
            EXPECT_EQ(button->x(), moves[0]->x()) << what;
            EXPECT_GE(button->w(), 80) << what;
            EXPECT_GE(button->x(), dialog.NotSelected()->x() + dialog.NotSelected()->w()) << what;
            EXPECT_LE(button->x() + button->w(), dialog.Selected()->x()) << what;
        }
        for (Fl_Button* button : {dialog.AddButton(), dialog.AddAllButton(), dialog.RemoveButton(),
                                  dialog.RemoveAllButton(), dialog.ExitButton()}) {
            const Rect text = LabelArea(*button);
            EXPECT_LE(text.w, button->w() - Fl::box_dw(button->box())) << what << " " << button->label();
            EXPECT_LE(text.h, button->h() - Fl::box_dh(button->box())) << what << " " << button->label();
            EXPECT_GE(button->labelsize(), 8) << button->label();
            EXPECT_LE(button->x() + button->w(), dialog.w()) << what << " " << button->label();
            EXPECT_LE(button->y() + button->h(), dialog.h()) << what << " " << button->label();
        }
        for (Fl_Hold_Browser* list : {dialog.NotSelected(), dialog.Selected()}) {
            const Rect caption = CaptionBelow(*list);
            EXPECT_GE(caption.x, list->x()) << what << " " << list->label();
            EXPECT_LE(caption.x + caption.w, list->x() + list->w()) << what << " " << list->label();
            EXPECT_LE(caption.y + caption.h, dialog.h()) << what << " " << list->label();
        }
        const Rect selected = CaptionBelow(*dialog.Selected());
        const Fl_Button& exit = *dialog.ExitButton();
        EXPECT_TRUE(exit.x() >= selected.x + selected.w || exit.y() >= selected.y + selected.h)
            << what << ": Exit covers the caption of the chosen fields";
        if (!longer) {
            // As designed where the captions have room.
            EXPECT_EQ(exit.x(), 420);
            EXPECT_EQ(exit.y(), 220);
            EXPECT_EQ(exit.w(), 55);
            EXPECT_EQ(exit.h(), 35);
            EXPECT_EQ(dialog.RemoveAllButton()->y(), 155);
            EXPECT_EQ(dialog.RemoveAllButton()->h(), 35);
        }
    }
}
