#pragma once

#include "contacts/CsvExportFields.h"

#include <FL/Fl_Double_Window.H>
#include <string>

class Fl_Button;
class Fl_Hold_Browser;

// The modal choice of the columns to export: "Not Selected" and "Selected" lists and the buttons
// that move entries between them. Exit leaves the chosen pairs, in the chosen order, in the
// caller's list and marks the choice accepted; closing the window otherwise (close box, Escape)
// leaves the list unchanged and the choice not accepted, which cancels the export.
class CSVExportFLTK : public Fl_Double_Window {
public:
    // title: the caller's, in the language in force.
    CSVExportFLTK(int W, int H, const char* title, FieldPairList& fields);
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
    static void MoveAll(Fl_Hold_Browser* from, Fl_Hold_Browser* to);
    void FitCaptions();

    FieldPairList& m_fields;
    Fl_Hold_Browser* m_notSelected = nullptr;
    Fl_Hold_Browser* m_selected = nullptr;
    Fl_Button* m_add = nullptr;
    Fl_Button* m_addAll = nullptr;
    Fl_Button* m_remove = nullptr;
    Fl_Button* m_removeAll = nullptr;
    Fl_Button* m_exit = nullptr;
    bool m_accepted = false;
};
