#include "widgets/CSVExportFLTK.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <gtest/gtest.h>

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
    dialog.ExitButton()->do_callback();
    EXPECT_FALSE(dialog.shown());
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
