/*
 * Brings pictures into the panel's photo box and takes contacts out to a CSV file. A picture from
 * a file, the clipboard or a camera snapshot is decoded, shown as a fitted copy held in
 * m_photoImage and kept as the one entry of m_pending, while a loaded contact's photo goes into
 * m_record instead. An export first asks for the format, then reads the table on a worker thread
 * through RunInBackground, and only after that lets SaveExport ask for a path and write. While the
 * worker runs, the other controls are locked and m_backgroundCancelled tells it to stop.
 */
#include "addressbook/AddressbookPanelParts.h"
#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "config/CIniFileAccess.h"
#include "contacts/AddressbookCriteria.h"
#include "contacts/ColumnDescriptor.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "imaging/CFLTK_ImageViewer.h"
#include "imaging/CFLTKUSBCAMImageView.h"
#include "imaging/CImageUtil.h"
#include "imaging/DShowCamera.h"
#include "imaging/FittedImage.h"
#include "imaging/PhotoFile.h"
#include "log/CFileLogMsg.h"
#include "widgets/WatchedOpen.h"
#include "widgets/CExportChoice.h"
#include "widgets/CSVExportFLTK.h"
#include "widgets/CWidgetScroll.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <atomic>
#include <cstring>
#include <thread>

// The address book panel's photos (file, clipboard, webcam, viewer), its web view and its CSV
// export; the panel's layout, modes and paging are in Ctallowpine_addressbook_GUI.cpp.

using namespace addressbookpanel;

// ---- photos -----------------------------------------------------------------------------------

namespace {

// Why a chosen photo file gave no photo, for the alert.
std::string PhotoFileRefusal(const imaging::PhotoFile& photo, const std::string& path)
{
    // The switch has no default, so a compiler that checks enum switches can point out an outcome
    // added later. The two good outcomes leave it and end in the empty text below, which means
    // there is nothing to refuse.
    switch (photo.outcome) {
    case imaging::PhotoFileOutcome::Jpeg:
    case imaging::PhotoFileOutcome::Converted: break;
    case imaging::PhotoFileOutcome::Unreadable:
        return uitext::Format(uitext::Tr("Photo_FileUnreadable", "The file {1} could not be read."), {path});
    case imaging::PhotoFileOutcome::TooLarge:
        // The limits are shown in whole units, rounded down: a limit of 10485760 bytes shifted
        // right by 20 reads as 10 MB.
        return uitext::Format(uitext::Tr("Photo_FileTooLarge", "The picture {1} is too large for a photo: it may "
                                                               "have at most {2} MB and {3} million pixels."),
                              {path, std::to_string(imaging::kMaxPhotoFileBytes >> 20),
                               std::to_string(imaging::kMaxPhotoPixels / 1000000)});
    case imaging::PhotoFileOutcome::NotAPicture:
        return uitext::Format(uitext::Tr("Photo_NotAPicture", "{1} is not a picture this program can use as a "
                                                              "photo: please choose a JPEG, PNG or BMP file."),
                              {path});
    case imaging::PhotoFileOutcome::Damaged:
        return uitext::Format(uitext::Tr("Photo_Damaged", "The {2} picture {1} could not be read: the file is "
                                                          "damaged or of a kind this program does not read."),
                              {path, photo.format});
    }
    return std::string();
}

} // namespace

// Shows a contact that was loaded: its values in the editor, its photo in the photo box (none
// empties the box and the record's photo).
void Ctallowpine_addressbook_GUI::ShowContact(const ContactRecord& found)
{
    // Joins the names with a blank only when both are there: "Ann" and "Lee" give "Ann Lee", and a
    // contact with only a last name gives "Lee" without a leading blank. The exports use this text
    // as the contact's name.
    m_selectedName = found.firstName;
    if (found.lastName[0] != '\0')
        m_selectedName += std::string(m_selectedName.empty() ? "" : " ") + found.lastName;
    std::strcpy(m_record->firstName, found.firstName);
    std::strcpy(m_record->mobile, found.mobile);
    std::strcpy(m_record->comp_Web, found.comp_Web);
    if (!found.user_image.empty()) {
        ShowPhoto(found.user_image);
        // ShowPhoto changes only the box, so the record gets its copy of the bytes here;
        // OnImageView decodes them again at full size.
        m_record->user_image = found.user_image;
    } else {
        ClearPhoto();
    }

    // Rows are matched by their lower-case column name, so the spelling the table uses does not
    // matter. A row that maps to no contact field and is not the owner's id keeps the value it
    // had.
    for (int i = 0; i < m_editor->ItemCount(); ++i) {
        const std::string name = textutil::ToLower(m_editor->GetRowName(i));
        const char* field = name == "clsid" ? "CLSID" : addressbook::ContactFieldOf(name);
        if (field) {
            m_editor->SetRowValue(i, ContactFieldText(found, field), 255);
        } else if (name == "user_id") {
            // The id is shown as unsigned: one held as -1 appears as 4294967295, not with a minus
            // sign.
            m_editor->SetRowValue(i, std::to_string(static_cast<uint32_t>(found.user_id)), 255);
        }
    }
}


// Works on the box alone: m_record and m_pending are left to the caller, because a loaded photo
// belongs in the first and a newly chosen one in the second.
void Ctallowpine_addressbook_GUI::ShowPhoto(const std::string& bytes)
{
    std::unique_ptr<Fl_JPEG_Image> image = DecodeJpeg(bytes);
    if (!image)
        return;
    // A photo keeps its proportions: a large one is made smaller to fit, the box centres it.
    m_photoImage = imaging::FittedCopy(*image, m_photoBox->w(), m_photoBox->h());
    // The box keeps only a pointer to the picture, so m_photoImage has to own the fitted copy for
    // as long as it is shown. The full-size image can go when this method returns.
    m_photoBox->image(m_photoImage.get());
    m_photoBox->redraw();
}

// Empties both the box and the record's photo, but not m_pending.
void Ctallowpine_addressbook_GUI::ClearPhoto()
{
    m_record->user_image.clear();
    // The box lets go of the picture before the next line destroys it; the other way round it
    // would hold a dangling pointer for a moment.
    m_photoBox->image(nullptr);
    m_photoImage.reset();
    m_photoBox->redraw();
}

// Keeps at most one photo waiting: a new one replaces the earlier one and gets a fresh id. Empty
// bytes are ignored and leave the earlier photo in place.
void Ctallowpine_addressbook_GUI::StorePending(const std::string& bytes)
{
    if (bytes.empty())
        return;
    m_pending.clear();
    m_pending.push_back({addressbook::NewUuidText(), bytes});
}

// Takes a JPEG file by its path, as the camera leaves it. A file that is missing or does not
// decode changes neither the box nor the waiting photo, which is how a camera window closed
// without a snapshot ends quietly.
void Ctallowpine_addressbook_GUI::ShowPhotoFile(const std::string& path)
{
    Fl_JPEG_Image image(path.c_str());
    if (image.fail() || image.w() <= 0 || image.h() <= 0)
        return;
    // The bytes are stored as they are in the file, not the fitted copy, so the waiting photo
    // keeps its full size.
    std::string bytes;
    if (ReadWholeFile(path, bytes) && !bytes.empty())
        StorePending(bytes);
    m_photoImage = imaging::FittedCopy(image, m_photoBox->w(), m_photoBox->h());
    m_photoBox->image(m_photoImage.get());
    m_photoBox->redraw();
}

void Ctallowpine_addressbook_GUI::OnUploadImage()
{
    const std::string path = ChooseFile(uitext::Tr("Photo_ChooserTitle", "Open"), PhotoFilter(), "");
    if (path.empty())
        return;
    const imaging::PhotoFile photo = imaging::ReadPhotoFile(path);
    // Empty JPEG bytes are the sign of a refusal; the outcome is used only to word the alert.
    // Converted pictures arrive here as JPEG too, so the steps below need no other format.
    if (photo.jpeg.empty()) {
        Alert(PhotoFileRefusal(photo, path));
        return;
    }
    ShowPhoto(photo.jpeg);
    StorePending(photo.jpeg);
}

void Ctallowpine_addressbook_GUI::OnClipboard()
{
    // One string serves both ways: it goes in holding a file path and, after success, is used as
    // the picture's bytes.
    std::string bytes = CIniFileAccess::GetInstance().GetAppFolder() + "/output.jpg";
    if (!CImageUtil::GetInstance().ReadClipboardImage(bytes)) {
        Alert(uitext::Tr("Photo_NoClipboardImage", "No Image In Clipboard!"));
        return;
    }
    ShowPhoto(bytes);
    StorePending(bytes);
}

void Ctallowpine_addressbook_GUI::OnOpenCam()
{
    DShowCamera* camera = DShowCamera::GetInstance();
    // The position in the choice is also the index into m_cameras and the device number. It is -1
    // when nothing is chosen, so it is checked while still signed; cast first, it would become a
    // huge index.
    const int position = m_cameraChoice->value();
    if (!camera || position < 0 || static_cast<size_t>(position) >= m_cameras.size())
        return;
    const size_t index = static_cast<size_t>(position);
    if (!camera->OpenDevice(index))
        return;
    camera->SelectFormat(0);
    camera->Run();
    CameraFormat format;
    // Without a usable frame size no window can be laid out, so the capture is skipped, but the
    // device opened above is still closed at the end.
    if (camera->GetCurrentFormat(format) && format.width > 0 && format.height > 0) {
        // The view writes the snapshot when it closes with a frame; one left by an earlier capture
        // must not pass for it.
        const std::string snapshot = CIniFileAccess::GetInstance().GetAppFolder() + "/OutImage.jpeg";
        std::remove(snapshot.c_str());
        {
            const std::string title = uitext::Tr("Camera_WindowTitle", "WebCam Image");
            CFLTKUSBCAMImageView view(format.width + 30, format.height + 30, title.c_str(), format.width,
                                      format.height, static_cast<uint8_t>(format.bitsPerPixel), "");
            // A nested event loop keeps this method, and with it the view on its stack, alive
            // until the window is closed.
            while (view.shown())
                Fl::wait();
        }
        // The block above has ended, so the view is already destroyed and its snapshot, if there
        // is one, can be read.
        ShowPhotoFile(snapshot);
    }
    camera->CloseDevice(index);
}

void Ctallowpine_addressbook_GUI::OnImageView()
{
    // The record's own photo comes first; the waiting one is used only when the record has none
    // that decodes.
    std::unique_ptr<Fl_JPEG_Image> image = DecodeJpeg(m_record->user_image);
    if (!image && !m_pending.empty())
        image = DecodeJpeg(m_pending.front().bytes);
    if (!image) {
        Alert(uitext::Tr("Photo_NoneToView", "There is no photo to show: this contact has none."));
        return;
    }
    const std::string title = uitext::Tr("Viewer_Title", "JPEG Image");
    // The viewer gets a plain pointer to the picture, so image must outlive it; the loop below
    // holds both until the window closes.
    CFLTK_ImageViewer viewer(image->w() + 30, image->h() + 30, title.c_str(), image.get());
    while (viewer.shown())
        Fl::wait();
}

void Ctallowpine_addressbook_GUI::OnWebView()
{
    const std::string address = m_record->comp_Web;
    if (address.empty()) {
        Alert(uitext::Tr("Web_NoAddress", "No Company web address found, please update web address."));
        return;
    }
    std::string url, message;
    // Gives either the url to open or the message that says why there is none, so only one of the
    // two is used.
    if (!addressbook::WebAddressToOpen(address, url, message)) {
        Alert(message);
        return;
    }
    OpenWatched(url, uitext::Format(uitext::Tr("Web_NoBrowser", "No web browser could be started to open {1}."), {url}));
}

void Ctallowpine_addressbook_GUI::OpenWatched(const std::string& target, const std::string& failure)
{
    // The callback keeps its own copy of the text, since it may run after this method has returned
    // and the caller's string is gone.
    watchedopen::Open(*this, target, [this, failure] { Alert(failure); });
}

// ---- export -----------------------------------------------------------------------------------

bool Ctallowpine_addressbook_GUI::RunInBackground(const std::function<bool()>& work)
{
    // The worker sets ok before finished, and this thread reads ok only after the join, so ok
    // itself need not be atomic.
    std::atomic<bool> finished{false};
    bool ok = false;
    // Every control but Cancel goes inactive; those that were inactive before stay so after. No
    // other request reaches the contact table meanwhile.
    std::vector<Fl_Widget*> deactivated;
    for (int i = 0; i < children(); ++i) {
        Fl_Widget* widget = child(i);
        // Only widgets that were active are noted, so the restore at the end cannot switch on a
        // control that the panel's mode had turned off.
        if (widget != m_stop && widget->active()) {
            widget->deactivate();
            deactivated.push_back(widget);
        }
    }
    // Cleared before the thread starts, so that a cancel left from an earlier run does not stop
    // this one. The work has to look at the flag itself; nothing here interrupts it.
    m_backgroundCancelled = false;
    m_inBackground = true;
    m_stop->show();
    if (Fl_Window* shown = window())
        shown->cursor(FL_CURSOR_WAIT);
    // The work runs outside the toolkit's thread, so it must not touch widgets, and no exception
    // may leave it, as that would end the program. The lambda refers to locals of this method,
    // which therefore must not return before the join.
    std::thread worker([&] {
        ok = work();
        finished = true;
        Fl::awake();
    });
    // The status line shows the newest text, redrawn at most every kStatusInterval: one redraw per
    // row would cost more than reading the row.
    std::string text;
    bool unshown = false;
    // Set one interval back, so the first text is shown at once instead of after 50 ms.
    auto shownAt = std::chrono::steady_clock::now() - kStatusInterval;
    const auto showStatus = [&](bool last) {
        // Takes the waiting messages in one go and keeps the last: if 40 arrive within 50 ms, they
        // cost one redraw.
        while (m_table->TakeStatusMessage(text))
            unshown = true;
        const auto now = std::chrono::steady_clock::now();
        if (unshown && (last || now - shownAt >= kStatusInterval)) {
            m_status->value(text.c_str());
            unshown = false;
            shownAt = now;
            // The last text is drawn before the file chooser opens.
            if (last)
                Fl::check();
        }
    };
    while (!finished) {
        showStatus(false);
        // Waits at most 10 ms at a time, so new messages are picked up soon; the worker's awake
        // call ends the last wait early.
        Fl::wait(0.01);
    }
    worker.join();
    // Runs after the join, when the worker can add no more messages, and ignores the interval so
    // that the final text is not lost.
    showStatus(true);
    m_inBackground = false;
    m_stop->hide();
    if (Fl_Window* shown = window())
        shown->cursor(FL_CURSOR_DEFAULT);
    for (Fl_Widget* widget : deactivated)
        widget->activate();
    // The tab that carries the panel's caption belongs to the parent: it shows the state too.
    if (parent())
        parent()->redraw();
    return ok;
}

bool Ctallowpine_addressbook_GUI::RunExportFetch(const FieldPairList& fields, const std::string& delimiter,
                                                 CsvLineList& lines, std::string& failure)
{
    // Only the column names matter for the fetch, so each is paired with an empty value.
    ColumnValueList selected;
    for (const FieldPair& pair : fields)
        selected.emplace_back(pair.first, "");
    const bool ok = RunInBackground([&] {
        // The cast through uint32_t keeps an owner id with its top bit set positive: -1 becomes
        // 4294967295, where a direct widening would search for -1.
        return m_table->FindAllRecordsCSVInt("user_id", static_cast<int64_t>(static_cast<uint32_t>(m_ownerId)), "=",
                                             selected, lines, delimiter, kExportChunkRows, &m_backgroundCancelled);
    });
    if (!ok)
        failure = m_table->ExportFailure();
    return ok;
}

void Ctallowpine_addressbook_GUI::OnExport()
{
    // The export reads the table on a thread of its own: not while a request (or a cancelled one
    // that is still ending) uses it.
    if (!m_requests.Idle())
        return;
    CExportChoice::Format format = CExportChoice::Format::Csv;
    {
        // A single contact is offered only when one is selected and the panel is not adding a new
        // one. Otherwise the dialog gets an empty text.
        const bool selected = !m_selectedClsid.empty() && Mode() != PanelMode::AddNew;
        CExportChoice choice(selected ? (m_selectedName.empty() ? m_selectedClsid : m_selectedName) : std::string());
        while (choice.shown())
            Fl::wait();
        if (!choice.Accepted())
            return;
        format = choice.Chosen();
    }
    if (format == CExportChoice::Format::Csv)
        ExportCsv();
    else
        ExportVCards(format == CExportChoice::Format::VCardSelected);
}

void Ctallowpine_addressbook_GUI::ExportCsv()
{
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const std::string settings = ini.SettingsFile();
    std::string delimiter = ini.ReadValue(settings, "CSV_DELIMITER", "EXPORT");
    // A missing setting falls back to a comma, which is also written to the settings file, where
    // it can then be found and changed.
    if (IsIniFailure(delimiter)) {
        delimiter = ",";
        ini.WriteValue(settings, "CSV_DELIMITER", "EXPORT", delimiter);
    }

    // The dialog lists the fields as the record editor shows them, the program's own columns last.
    std::vector<FieldDescriptor> description;
    if (!m_table->GetDescriptorList(description))
        description.clear();
    FieldPairList tableColumns;
    for (const FieldDescriptor& column : description) {
        const std::string caption = ini.ReadValue(m_languageFile, CUiTextCatalog::kDbSection, column.name);
        // A column without a caption in the current language is listed under its own name.
        tableColumns.emplace_back(column.name, IsIniFailure(caption) ? column.name : caption);
    }
    std::vector<std::string> editorColumns;
    for (int i = 0; i < m_editor->ItemCount(); ++i)
        editorColumns.push_back(m_editor->GetRowName(i));
    // Declared outside the dialog's block because the dialog fills it and the choice is needed
    // after the dialog is gone.
    FieldPairList fields;
    {
        const std::string title = uitext::Tr("Export_DialogTitle", "Export data");
        CSVExportFLTK dialog(500, 270, title.c_str(), fields,
                             OrderExportColumns(editorColumns, tableColumns, m_ownerColumn));
        while (dialog.shown())
            Fl::wait();
        // Closing the dialog instead of leaving it with Exit cancels the export.
        if (!dialog.Accepted())
            return;
    }
    if (fields.empty()) {
        Alert(uitext::Tr("Export_NoColumn", "No column was chosen: nothing was exported."));
        return;
    }

    CsvLineList lines;
    // The header counts as a line, so a size of 1 further down means that no contact was read.
    // With 200 contacts read before a failure the size is 201, and the file is still offered with
    // a warning.
    lines.emplace_back("FFFFFFFFFFF", addressbook::CsvHeaderLine(fields, delimiter));
    std::string failure;
    const bool fetched = RunExportFetch(fields, delimiter, lines, failure);
    // A cancel is told from a real failure by its text and drops the rows already read, whereas a
    // failure part way keeps them.
    if (!fetched && failure == Ctallowpine_addressbookTable::kExportCancelled) {
        m_status->value(uitext::Tr("Export_Cancelled", "The export was cancelled: nothing was written.").c_str());
        return;
    }
    if (fetched) {
        m_status->value(uitext::Tr("Export_Done", "Import Done!").c_str());
    } else if (lines.size() <= 1) {
        Alert(uitext::Tr("Export_Failed", "The contacts could not be exported: ") + failure);
        return;
    } else {
        Alert(uitext::Format(uitext::Tr("Export_Partly", "Not every contact could be read from the server ({1}); "
                                                         "the file holds the contacts that were read."),
                             {failure}));
    }
    SaveExport(uitext::Tr("Export_ChooserTitle", "Save the contacts as a CSV file"), "Text\t*.csv\n", kExportFileName,
               uitext::Tr("Export_Thanks", "Thanks for exporting data records to csv file !{1} \n Do you "
                                           "want to open file location?"),
               [&](const std::string& path) { return WriteLines(path, lines); });
}

// The shared end of the CSV and vCard exports: choose a path, write, then offer to open the
// folder. The thanks text has {1} where the folder goes. The write function is called before this
// method returns, so it may refer to the caller's locals.
void Ctallowpine_addressbook_GUI::SaveExport(const std::string& title, const std::string& filter,
                                             const std::string& name, const std::string& thanks,
                                             const std::function<bool(const std::string& path)>& write)
{
    const std::string path = ChooseFile(title, filter, name);
    if (path.empty())
        return;
    if (!write(path)) {
        Alert(uitext::Format(
            uitext::Tr("Export_NotWritten", "The file {1} could not be written. Please choose a folder you may write to."),
            {path}));
        return;
    }
    const std::string folder = addressbook::FolderOfFile(path);
    if (Ask(uitext::Format(thanks, {folder})) && !folder.empty())
        OpenWatched(folder, uitext::Format(uitext::Tr("Export_FolderNotOpened", "The folder {1} could not be opened: "
                                                                                "no file manager could be started."),
                                           {folder}));
}
