#pragma once

#include "contacts/CsvExportFields.h"

#include <FL/Fl_Double_Window.H>
#include <string>
#include <vector>

class Fl_Button;
class Fl_Hold_Browser;

// A column the export dialog offers: its name and caption, whether "Add All" takes it, and whether
// it holds a password (its entry says so).
struct CsvExportColumn {
    FieldPair pair;
    bool inAddAll = true;
    bool password = false;
};
using CsvExportColumnList = std::vector<CsvExportColumn>;

// The contact table's columns as the export offers them. First the columns of the record editor, in
// its order; then the table's other contact columns (the photo), in the table's order; last the
// program's own columns (the identifier, the owner and the user configuration columns), which "Add
// All" leaves out. The web password is marked as a password and left out by "Add All" too. Names
// are compared without regard to case; editor columns that the table lacks are not offered.
CsvExportColumnList OrderExportColumns(const std::vector<std::string>& editorColumns,
                                       const FieldPairList& tableColumns, const std::string& ownerColumn);

// The modal choice of the columns to export: "Not Selected" and "Selected" lists and the buttons
// that move entries between them ("Add All" takes the columns marked for it). Exit leaves the chosen pairs, in the chosen order, in the
// caller's list and marks the choice accepted; closing the window otherwise (close box, Escape)
// leaves the list unchanged and the choice not accepted, which cancels the export.
class CSVExportFLTK : public Fl_Double_Window {
public:
    // title: the caller's, in the language in force. Every pair is offered and taken by "Add All".
    CSVExportFLTK(int W, int H, const char* title, FieldPairList& fields);
    // Offers the columns in their order; Exit leaves the chosen pairs in fields.
    CSVExportFLTK(int W, int H, const char* title, FieldPairList& fields, const CsvExportColumnList& columns);
    ~CSVExportFLTK() override;

    void OnAdd();
    void OnAddAll();
    void OnRemove();
    void OnRemoveAll();
    void OnExit();
    // Closing through the window manager or Escape: hides the window without accepting.
    void OnClose();

    // True once Exit has handed the chosen pairs to the caller; false when the window was closed.
    bool Accepted() const { return m_accepted; }

    Fl_Hold_Browser* NotSelected() const { return m_notSelected; }
    Fl_Hold_Browser* Selected() const { return m_selected; }
    Fl_Button* AddButton() const { return m_add; }
    Fl_Button* AddAllButton() const { return m_addAll; }
    Fl_Button* RemoveButton() const { return m_remove; }
    Fl_Button* RemoveAllButton() const { return m_removeAll; }
    Fl_Button* ExitButton() const { return m_exit; }

private:
    static void Move(Fl_Hold_Browser* from, Fl_Hold_Browser* to);
    // Moves every line, or only the lines of columns "Add All" takes.
    void MoveAll(Fl_Hold_Browser* from, Fl_Hold_Browser* to, bool addAllOnly);
    void FitCaptions();

    FieldPairList& m_fields;
    // Each list line's data is its column's position here plus one; 0 for an empty line.
    CsvExportColumnList m_columns;
    Fl_Hold_Browser* m_notSelected = nullptr;
    Fl_Hold_Browser* m_selected = nullptr;
    Fl_Button* m_add = nullptr;
    Fl_Button* m_addAll = nullptr;
    Fl_Button* m_remove = nullptr;
    Fl_Button* m_removeAll = nullptr;
    Fl_Button* m_exit = nullptr;
    bool m_accepted = false;
};
