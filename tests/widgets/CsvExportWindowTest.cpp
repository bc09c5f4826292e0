#include "widgets/CSVExportFLTK.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <functional>
#include <gtest/gtest.h>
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

void Pick(CSVExportFLTK& dialog, const std::string& caption)
{
    Fl_Hold_Browser* from = dialog.NotSelected();
    for (int i = 1; i <= from->size(); ++i)
        if (caption == from->text(i))
            from->value(i);
    dialog.AddButton()->do_callback();
}

} // namespace

TEST(CsvExportWindow, ButtonsMoveCaptionsAndExitReturnsTheChosenPairs)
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

TEST(CsvExportWindow, AddAllKeepsInputOrderAndClosingKeepsTheList)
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

// Closing the dialog any way but Exit cancels the export: nothing is accepted, the list is kept.
TEST(CsvExportWindow, ClosingWithoutExitIsNotAccepted)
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
TEST(CsvExportWindow, DialogHasAFixedSize)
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

TEST(CsvExportWindow, EveryButtonLabelFitsItsButton)
{
    FieldPairList fields = {{"a", "Alpha"}};
    CSVExportFLTK dialog(500, 270, "Export data", fields);
    for (Fl_Button* button : {dialog.AddButton(), dialog.AddAllButton(), dialog.RemoveButton(),
                              dialog.RemoveAllButton(), dialog.ExitButton()}) {
        fl_font(button->labelfont(), button->labelsize());
        int width = 0, height = 0;
        fl_measure(button->label(), width, height);
        EXPECT_LE(width, button->w() - Fl::box_dw(button->box())) << button->label();
        EXPECT_LE(height, button->h() - Fl::box_dh(button->box())) << button->label();
        EXPECT_GE(button->labelsize(), 8) << button->label();
    }
    EXPECT_EQ(dialog.RemoveAllButton()->x(), 200);
    EXPECT_EQ(dialog.RemoveAllButton()->y(), 155);
    EXPECT_EQ(dialog.RemoveAllButton()->w(), 80);
    EXPECT_EQ(dialog.RemoveAllButton()->h(), 35);
}
