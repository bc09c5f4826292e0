/*
 * Turns the result of reading an import file into a modal preview and records whether the user
 * goes on. The constructor writes the counts into the summary, lists the sample contacts and the
 * refusals, then shows the window and returns without waiting. It stores no contact: OnImport and
 * OnCancel set the accepted flag and hide the window, and the caller reads Accepted() once it is
 * hidden.
 */
#include "widgets/CImportPreview.h"

#include "config/UiText.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>

namespace {

template <void (CImportPreview::*Action)()>
void Forward(Fl_Widget*, void* data)
{
    (static_cast<CImportPreview*>(data)->*Action)();
}

// A browser column shows its text as it is: it starts with "@." (no format codes follow), and a tab,
// which would end the column, becomes a blank.
std::string Cell(std::string text)
{
    // Line breaks become blanks too, so a value with several lines stays on one browser line.
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return "@." + text;
}

} // namespace

CImportPreview::CImportPreview(const Content& content) : Fl_Double_Window(640, 430)
{
    copy_label(uitext::Tr("Import_PreviewTitle", "Import contacts").c_str());
    // Both counts are unsigned: present must not exceed read, or the difference wraps to a huge
    // number. With 12 read and 5 present, 7 are new.
    const size_t fresh = content.read - content.present;
    std::string summary = uitext::Format(
        uitext::Tr("Import_PreviewRead", "{1}: {2} contacts read; {3} of them already in the book (they are skipped)."),
        {content.fileName, std::to_string(content.read), std::to_string(content.present)});
    if (!content.refused.empty())
        summary += "\n" + uitext::Format(uitext::Tr("Import_PreviewRefused", "{1} cards or rows could not be read."),
                                         {std::to_string(content.refused.size())});
    summary += "\n" + uitext::Format(uitext::Tr("Import_PreviewNew", "{1} new contacts will be added."),
                                     {std::to_string(fresh)});
    m_summary = new Fl_Box(10, 10, 620, 60);
    m_summary->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
    m_summary->copy_label(summary.c_str());

    // The browser keeps this pointer and does not copy the widths, so the array has to outlive the
    // constructor, hence static. The 0 ends the list; the fourth column takes what is left after
    // 130 + 130 + 190 = 450 pixels.
    static const int widths[] = {130, 130, 190, 0};
    m_rows = new Fl_Browser(10, 95, 620, 170);
    m_rows->copy_label(uitext::Tr("Import_PreviewFirst", "The first new contacts as they will be stored:").c_str());
    m_rows->align(FL_ALIGN_TOP_LEFT);
    m_rows->column_widths(widths);
    m_rows->column_char('\t');
    // Format codes hold for one column, so each heading carries its own @b.
    m_rows->add(("@b" + uitext::Tr("Import_ColumnFirst", "First name") + "\t@b" +
                 uitext::Tr("Import_ColumnLast", "Last name") + "\t@b" + uitext::Tr("Import_ColumnMail", "E-mail") +
                 "\t@b" + uitext::Tr("Import_ColumnPhone", "Phone"))
                    .c_str());
    for (const contactio::ImportedContact& contact : content.sample) {
        // comp_phone fills the column when mobile is empty; the mail address below falls back from
        // email to comp_Email in the same way.
        std::string phone = contactio::ValueOf(contact.values, "mobile");
        if (phone.empty())
            phone = contactio::ValueOf(contact.values, "comp_phone");
        std::string mail = contactio::ValueOf(contact.values, "email");
        if (mail.empty())
            mail = contactio::ValueOf(contact.values, "comp_Email");
        m_rows->add((Cell(contactio::ValueOf(contact.values, "firstName")) + "\t" + Cell(contactio::ValueOf(contact.values, "lastName")) + "\t" +
                     Cell(mail) + "\t" + Cell(phone))
                        .c_str());
    }

    m_refused = new Fl_Browser(10, 290, 620, 90);
    m_refused->copy_label(uitext::Tr("Import_PreviewUnread", "Not read (line: why):").c_str());
    m_refused->align(FL_ALIGN_TOP_LEFT);
    for (const vcard::Refusal& refusal : content.refused)
        m_refused->add(Cell(std::to_string(refusal.line) + ": " + refusal.reason).c_str());
    if (content.refused.empty())
        m_refused->add(Cell(uitext::Tr("Import_PreviewNone", "None")).c_str());

    m_import = new Fl_Return_Button(410, 390, 110, 30);
    m_import->copy_label(uitext::Tr("Import_Button", "Import").c_str());
    m_import->callback(Forward<&CImportPreview::OnImport>, this);
    // With no new contact there is nothing to add, so the import cannot be accepted.
    if (fresh == 0)
        m_import->deactivate();
    m_cancel = new Fl_Button(525, 390, 105, 30);
    m_cancel->copy_label(uitext::Tr("Import_Cancel", "Cancel").c_str());
    m_cancel->callback(Forward<&CImportPreview::OnCancel>, this);
    end();
    // The close box and Escape call the window's callback.
    callback(Forward<&CImportPreview::OnCancel>, this);
    set_modal();
    show();
}

void CImportPreview::OnImport()
{
    m_accepted = true;
    hide();
}

void CImportPreview::OnCancel()
{
    m_accepted = false;
    hide();
}
