// The address book panel: contacts in from vCard and CSV files, and out as vCard cards.
#include "addressbook/AddressbookPanelParts.h"
#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "contactio/ContactImport.h"
#include "contacts/ContactTransfer.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/ReaderTexts.h"
#include "widgets/CImportPreview.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <cctype>
#include <fstream>

namespace {

// Gives the part after the last slash: "/home/ann/book.vcf" becomes "book.vcf", and a path without
// a slash comes back whole.
std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces a file that is already there, and writes in binary mode so that the line ends in the
// text stay as they are.
bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing writes out what is still buffered, so the state is checked only afterwards; a disk
    // that fills up at this point still counts as a failure. A file that could not be opened also
    // ends up as false.
    out.close();
    return !out.fail();
}

// A file name from a contact's name: letters, digits, blanks and dashes kept, the rest dropped.
std::string CardFileName(const std::string& name)
{
    std::string out;
    // Bytes from 0x80 up are kept whole, so accented letters in UTF-8 survive. The cast is needed
    // because isalnum must not be given a negative value.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) || c == ' ' ||
            c == '-')
            out += c;
    return (out.empty() ? std::string("contact") : out) + ".vcf";
}

} // namespace

// Both branches fill cards, count and name and then share the ending; the branches differ in what
// a failure leaves. One contact is either there or not, while the whole book can be read in part
// and still be saved.
void Ctallowpine_addressbook_GUI::ExportVCards(bool selectedOnly)
{
    std::string cards;
    size_t count = 0;
    std::string name = "contacts.vcf";
    if (selectedOnly) {
        // The whole contact as the endpoint has it now (the panel keeps only what it shows).
        const std::string id = m_selectedClsid;
        ContactRowMap rows;
        std::string failure;
        // A search that succeeds but returns no row counts as not found, so rows.begin() below
        // always has a row to point at.
        const bool found =
            RunInBackground([&] { return m_table->FindRecords("CLSID", "=", id, rows, &failure) && !rows.empty(); });
        // FindRecords is not given the cancel flag, so this branch asks the flag itself instead of
        // comparing the failure text as the other one does.
        if (!found && m_backgroundCancelled) {
            m_status->value(uitext::Tr("Export_Cancelled", "The export was cancelled: nothing was written.").c_str());
            return;
        }
        if (!found) {
            Alert(uitext::Tr("Export_Failed", "The contacts could not be exported: ") + failure);
            return;
        }
        cards = contactio::CardFromContact(contacttransfer::ValuesOf(rows.begin()->second), contactio::CardVersion::V4);
        count = 1;
        name = CardFileName(m_selectedName);
    } else {
        const uint32_t owner = static_cast<uint32_t>(m_ownerId);
        const bool read = RunInBackground(
            [&] { return contacttransfer::ExportCards(*m_table, owner, cards, count, &m_backgroundCancelled); });
        const std::string failure = m_table->ExportFailure();
        // Checked before the partial case, so a cancelled export writes nothing even when some
        // cards were already made.
        if (!read && failure == Ctallowpine_addressbookTable::kExportCancelled) {
            m_status->value(uitext::Tr("Export_Cancelled", "The export was cancelled: nothing was written.").c_str());
            return;
        }
        // With no card made there is nothing to save. If the read failed after, say, 30 contacts,
        // the alert below warns and the 30 are still offered for saving.
        if (!read && count == 0) {
            Alert(uitext::Tr("Export_Failed", "The contacts could not be exported: ") + failure);
            return;
        }
        if (!read)
            Alert(uitext::Format(uitext::Tr("Export_Partly", "Not every contact could be read from the server ({1}); "
                                                             "the file holds the contacts that were read."),
                                 {failure}));
    }
    m_status->value(uitext::Format(uitext::Tr("ExportVCard_Done", "{1} contacts written as vCard 4.0 cards."),
                                   {std::to_string(count)})
                        .c_str());
    SaveExport(uitext::Tr("ExportVCard_ChooserTitle", "Save the contacts as a vCard file"), "vCard\t*.vcf\n", name,
               uitext::Tr("ExportVCard_Thanks", "The contacts were saved as a vCard file in {1}.\nDo you want to open "
                                                "the folder?"),
               [&](const std::string& path) { return WriteText(path, cards); });
}

// Runs in stages that each may end the import before the server is changed: choose and read the
// file, read the book to find duplicates, show a preview. Contacts are added only after the
// preview is accepted.
void Ctallowpine_addressbook_GUI::OnImport()
{
    // The import uses the table from a worker thread, so it must not start while a page request or
    // another background run is using it.
    if (!m_requests.Idle() || m_inBackground)
        return;
    const std::string path =
        ChooseFile(uitext::Tr("Import_ChooserTitle", "Choose a vCard or CSV file to import"),
                   "Contacts\t*.{vcf,vcard,csv}\nvCard\t*.{vcf,vcard}\nCSV\t*.csv\n", std::string());
    if (path.empty())
        return;
    // A frame for the early failures: {1} is the path and {2} the reason, filled in at each place.
    const std::string notRead = uitext::Tr("Import_NotRead", "Nothing was imported from {1}: {2}");
    std::string text;
    switch (contactio::ReadFileText(path, text)) {
    case contactio::FileText::Read: break;
    case contactio::FileText::TooLarge:
        Alert(uitext::Format(notRead, {path, uitext::Format(uitext::Tr("Import_TooLarge", "the file is larger than {1} MB."),
                                                            {std::to_string(vcard::Limits().fileBytes >> 20)})}));
        return;
    case contactio::FileText::NotAFile:
    case contactio::FileText::Unreadable:
        Alert(uitext::Format(notRead, {path, uitext::Tr("Import_CannotOpen", "the file cannot be opened.")}));
        return;
    }
    // A CSV file of the program's own export has the captions of whichever language made it.
    const std::string languages = CIniFileAccess::GetInstance().GetAppFolder() + "/Window_apps_database/UserAppLanguage";
    const contactio::ImportRead read =
        contactio::ReadContactFile(text, contactio::FormatFromName(path), contactio::CaptionAliases(languages));
    text.clear();
    // A failure here concerns the whole file. Single cards that could not be read are in
    // read.refused and do not stop the others.
    if (!read.failure.empty()) {
        Alert(uitext::Format(notRead, {path, ShownReaderText(read.failure)}));
        return;
    }

    // The contacts already in the book are told by the book's identifying columns.
    const uint32_t owner = static_cast<uint32_t>(m_ownerId);
    contactio::CDuplicateIndex book;
    // Without a full index of the book, contacts already there could be added twice, so both a
    // failure and a cancel end the import here.
    if (!RunInBackground([&] { return contacttransfer::ReadBook(*m_table, owner, book, &m_backgroundCancelled); })) {
        const std::string failure = m_table->ExportFailure();
        if (failure == Ctallowpine_addressbookTable::kExportCancelled)
            m_status->value(uitext::Tr("Import_Cancelled", "The import was cancelled: nothing was added.").c_str());
        else
            Alert(uitext::Format(notRead, {path, uitext::Tr("Import_BookUnread",
                                                            "the contacts in the book could not be read to tell "
                                                            "which are there already (") +
                                                     failure + ")"}));
        return;
    }
    const contacttransfer::ImportPlan plan = contacttransfer::Plan(read.contacts, book);
    {
        CImportPreview::Content content;
        content.fileName = FileName(path);
        // plan.fresh holds positions in read.contacts, not contacts: with {0, 2} the sample shows
        // the first and third contact of the file. The list must therefore keep its order until
        // Import has run.
        for (size_t i = 0; i < plan.fresh.size() && i < CImportPreview::kSampleRows; ++i)
            content.sample.push_back(read.contacts[plan.fresh[i]]);
        content.read = read.contacts.size();
        content.present = plan.present;
        content.refused = read.refused;
        // Only the preview's copy of the reasons is put into the user's language; the list in read
        // stays as the reader gave it.
        for (vcard::Refusal& refusal : content.refused)
            refusal.reason = ShownReaderText(refusal.reason);
        CImportPreview preview(content);
        while (preview.shown())
            Fl::wait();
        if (!preview.Accepted())
            return;
    }

    contacttransfer::ImportOutcome outcome;
    const std::string progress = uitext::Tr("Import_Progress", "Importing {1} of {2}…");
    const std::string total = std::to_string(plan.fresh.size());
    // The result of the run is ignored because the work always returns true; what happened,
    // including a cancel, is told by outcome.
    RunInBackground([&] {
        outcome = contacttransfer::Import(
            *m_table, owner, read.contacts, plan,
            [&](size_t done) { m_table->ReportProgress(uitext::Format(progress, {std::to_string(done), total})); },
            &m_backgroundCancelled);
        return true;
    });
    // The three numbers come from different stages: a file with 7 new contacts, 3 known ones and 2
    // bad cards reads 7, 3 and 2 when every new one is accepted.
    std::string summary = uitext::Format(
        uitext::Tr("Import_Summary",
                   "Imported {1} contacts; {2} already in the book were skipped; {3} cards could not be read."),
        {std::to_string(outcome.imported), std::to_string(plan.present), std::to_string(read.refused.size())});
    if (outcome.failed > 0)
        summary += " " + uitext::Format(uitext::Tr("Import_SummaryRefused",
                                                   "The server refused {1} contacts (the first at {2})."),
                                        {std::to_string(outcome.failed), outcome.firstFailure});
    if (outcome.cancelled)
        summary += " " + uitext::Tr("Import_SummaryStopped", "The import was stopped before the end.");
    m_status->value(summary.c_str());
    // Moves the cursor to the start, so a summary longer than the field shows its beginning.
    m_status->position(0);
    // The grid and the totals show the new contacts.
    LoadPage();
    Alert(summary);
}
