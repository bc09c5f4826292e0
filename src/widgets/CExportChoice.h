#pragma once

#include <FL/Fl_Double_Window.H>
#include <string>

class Fl_Button;
class Fl_Round_Button;

// The modal choice of what an export writes: a CSV file of chosen columns, or vCard 4.0 cards of
// every contact or of the selected one. OK accepts; Cancel, the close box and Escape do not.
class CExportChoice : public Fl_Double_Window {
public:
    enum class Format { Csv, VCardAll, VCardSelected };
    // selectedName: the contact the third choice writes; empty when none is selected (the choice
    // is then inactive).
    explicit CExportChoice(const std::string& selectedName);

    bool Accepted() const { return m_accepted; }
    Format Chosen() const;
    Fl_Round_Button* Choice(Format format) const;
    Fl_Button* OkButton() const { return m_ok; }

private:
    void OnOk();
    void OnCancel();

    Fl_Round_Button* m_csv = nullptr;
    Fl_Round_Button* m_all = nullptr;
    Fl_Round_Button* m_selected = nullptr;
    Fl_Button* m_ok = nullptr;
    Fl_Button* m_cancel = nullptr;
    bool m_accepted = false;
};
