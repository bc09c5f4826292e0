/*
 * Builds and shows a modal window that offers three export formats as radio buttons and keeps the
 * user's answer. The constructor returns while the window is still open, so a caller has to run
 * the event loop until it is hidden and read the answer afterwards. The buttons and the window's
 * own callback lead to OnOk or OnCancel, which set the accepted flag and hide the window; the
 * format itself stays in the radio buttons until Chosen() reads them.
 */
#include "widgets/CExportChoice.h"

#include "config/UiText.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <string>

namespace {

// The method is a template argument, which leaves the callback's data pointer free to carry the
// window itself.
template <void (CExportChoice::*Action)()>
void Forward(Fl_Widget*, void* data)
{
    (static_cast<CExportChoice*>(data)->*Action)();
}

} // namespace

CExportChoice::CExportChoice(const std::string& selectedName) : Fl_Double_Window(460, 210)
{
    copy_label(uitext::Tr("ExportFormat_Title", "Export contacts").c_str());
    const auto radio = [](int y, const std::string& text) {
        auto* button = new Fl_Round_Button(20, y, 420, 25);
        button->type(FL_RADIO_BUTTON);
        button->copy_label(text.c_str());
        return button;
    };
    m_csv = radio(15, uitext::Tr("ExportFormat_Csv", "CSV file (you choose the columns)"));
    m_all = radio(45, uitext::Tr("ExportFormat_VCardAll", "vCard 4.0 file, all contacts"));
    m_selected = radio(75, selectedName.empty()
                               ? uitext::Tr("ExportFormat_VCardNone", "vCard 4.0 file, the selected contact (none selected)")
                               : uitext::Format(uitext::Tr("ExportFormat_VCardOne", "vCard 4.0 file, the selected contact ({1})"),
                                                {selectedName}));
    // Without a contact the button cannot be clicked, so the user cannot bring Chosen() to
    // VCardSelected.
    if (selectedName.empty())
        m_selected->deactivate();
    // setonly() also switches off the group's other radio buttons, so exactly one format is on
    // from the start.
    m_csv->setonly();
    auto* note = new Fl_Box(20, 105, 420, 45);
    note->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
    note->labelsize(12);
    note->copy_label(uitext::Tr("ExportFormat_NoPassword",
                                "A vCard never carries the web login or its password: a file that travels must not "
                                "hold a password.")
                         .c_str());
    m_ok = new Fl_Return_Button(240, 165, 100, 30, "OK");
    m_ok->callback(Forward<&CExportChoice::OnOk>, this);
    m_cancel = new Fl_Button(345, 165, 100, 30);
    m_cancel->copy_label(uitext::Tr("Import_Cancel", "Cancel").c_str());
    m_cancel->callback(Forward<&CExportChoice::OnCancel>, this);
    end();
    callback(Forward<&CExportChoice::OnCancel>, this);
    set_modal();
    show();
}

CExportChoice::Format CExportChoice::Chosen() const
{
    if (m_all->value())
        return Format::VCardAll;
    if (m_selected->value())
        return Format::VCardSelected;
    return Format::Csv;
}

Fl_Round_Button* CExportChoice::Choice(Format format) const
{
    switch (format) {
    case Format::VCardAll: return m_all;
    case Format::VCardSelected: return m_selected;
    case Format::Csv: break;
    }
    return m_csv;
}

void CExportChoice::OnOk()
{
    m_accepted = true;
    hide();
}

void CExportChoice::OnCancel()
{
    m_accepted = false;
    hide();
}
