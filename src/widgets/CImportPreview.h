#pragma once

#include "contactio/ContactMapping.h"

#include <FL/Fl_Double_Window.H>
#include <string>
#include <vector>

class Fl_Box;
class Fl_Browser;
class Fl_Button;

// What an import will do, shown before anything is stored: how many contacts the file gave, how
// many of them the book already has, the first few as they will be stored, and the cards or rows
// that could not be read with their line numbers. Import accepts; Cancel, the close box and Escape
// do not. Modal; shown on construction.
class CImportPreview : public Fl_Double_Window {
public:
    struct Content {
        std::string fileName;
        std::vector<contactio::ImportedContact> sample;  // the first few new contacts
        size_t read = 0;                                  // contacts read whole
        size_t present = 0;                               // of them already in the book
        std::vector<vcard::Refusal> refused;
    };
    explicit CImportPreview(const Content& content);

    bool Accepted() const { return m_accepted; }
    Fl_Button* ImportButton() const { return m_import; }
    Fl_Button* CancelButton() const { return m_cancel; }
    Fl_Box* Summary() const { return m_summary; }
    Fl_Browser* Rows() const { return m_rows; }
    Fl_Browser* Refused() const { return m_refused; }

    // How many contacts the first rows show.
    static constexpr size_t kSampleRows = 8;

private:
    void OnImport();
    void OnCancel();

    Fl_Box* m_summary = nullptr;
    Fl_Browser* m_rows = nullptr;
    Fl_Browser* m_refused = nullptr;
    Fl_Button* m_import = nullptr;
    Fl_Button* m_cancel = nullptr;
    bool m_accepted = false;
};
