#include "addressbook/Ctallowpine_addressbook_GUI.h"

#include "addressbook/AddressbookCriteria.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "addressbook/Ctallowpine_addressbookTable.h"
#include "config/CIniFileAccess.h"
#include "imaging/CFLTKUSBCAMImageView.h"
#include "imaging/CFLTK_ImageViewer.h"
#include "imaging/CImageUtil.h"
#include "imaging/DShowCamera.h"
#include "log/CFileLogMsg.h"
#include "net/CClientSession.h"
#include "platform/ShellOpen.h"
#include "widgets/CSVExportFLTK.h"
#include "widgets/CWidgetScroll.h"
#include "widgets/ColumnDescriptor.h"
#include "widgets/RecordValidation.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using Panel = Ctallowpine_addressbook_GUI;

template <void (Panel::*Action)()>
void Forward(Fl_Widget*, void* data)
{
    (static_cast<Panel*>(data)->*Action)();
}

// The photo box: a bordered box whose click runs its callback (the panel's Upload image).
class CPhotoBox : public Fl_Box {
public:
    CPhotoBox(int X, int Y, int W, int H, const char* L = nullptr) : Fl_Box(X, Y, W, H, L) {}

    int handle(int event) override
    {
        if (event == FL_PUSH)
            return 1;
        if (event == FL_RELEASE && Fl::event_inside(this)) {
            do_callback();
            return 1;
        }
        return Fl_Box::handle(event);
    }
};

std::string Narrow(const std::wstring& wide)
{
    std::string text;
    for (wchar_t c : wide)
        text += static_cast<char>(static_cast<uint32_t>(c) < 0x80 ? c : '?');
    return text;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::unique_ptr<Fl_JPEG_Image> DecodeJpeg(const std::string& bytes)
{
    if (bytes.empty())
        return nullptr;
    auto image =
        std::make_unique<Fl_JPEG_Image>(nullptr, reinterpret_cast<const unsigned char*>(bytes.data()));
    if (image->fail() || image->w() <= 0 || image->h() <= 0)
        return nullptr;
    return image;
}

// The folder the file choosers start in: HOME, else HOME_PATH, else the current folder.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (!home)
        home = std::getenv("HOME_PATH");
    return home ? home : ".";
}

// Two entries, each a name and its pattern.
const char kPhotoFilter[] = "JPEG Files (*.jpg)\t*.jpg\nAll Files (*)\t*";
const char kExportFileName[] = "contacts.csv";
const char kExportChooserTitle[] = "Save the contacts as a CSV file";
const char kSelectFirstMessage[] = "Please select a contact first.";

void ShowChoice(Fl_Choice* choice, int index)
{
    if (index >= 0 && index < choice->size() - 1)
        choice->value(index);
}

const char* const kEnsuredKeys[][2] = {{"TabName", "tallowpine_addressbook"},
                                       {"RowCount", "5"},
                                       {"Edit", "Edit"},
                                       {"Exit", "Exit"},
                                       {"Delete", "Delete"},
                                       {"Done", "Done"},
                                       {"New", "Add New"},
                                       {"Cancel", "Cancel"},
                                       {"Up_Image", "Upload Image"}};

} // namespace

Ctallowpine_addressbook_GUI::Ctallowpine_addressbook_GUI(int X, int Y, int W, int H, const char* L,
                                                         bool ownerUnquoted, const char* ownerColumn,
                                                         uint64_t ownerId, const std::string& /*text1*/,
                                                         const std::string& /*text2*/)
    : Fl_Group(X, Y, W, H, L), m_record(std::make_unique<ContactRecord>()), m_ownerUnquoted(ownerUnquoted),
      m_descriptors(std::make_unique<ColumnDescriptorList>())
{
    labeltype(FL_NORMAL_LABEL);
    labelfont(14);
    // A label size of 0 draws nothing with this toolkit on X11: the tab caption takes the normal size.
    labelsize(FL_NORMAL_SIZE);
    labelcolor(1);
    when(4);
    if (ownerColumn) {
        m_ownerColumn = ownerColumn;
        m_ownerId = ownerId;
    }
    Ctallowpine_addressbookTable::ClearRecord(*m_record);
    m_dialogs.alert = [](const std::string& text) { fl_alert("%s", text.c_str()); };
    m_dialogs.ask = [](const std::string& question) { return fl_choice("%s", "No", "Yes", nullptr, question.c_str()) == 1; };
    m_dialogs.chooseFile = [this](const std::string& title, const std::string& filter, const std::string& saveAs) {
        const bool saving = !saveAs.empty();
        m_chooser->title(title.c_str());
        m_chooser->type(saving ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE);
        m_chooser->filter(filter.c_str());
        m_chooser->directory(HomeFolder().c_str());
        m_chooser->preset_file(saving ? (HomeFolder() + "/" + saveAs).c_str() : nullptr);
        if (m_chooser->show() != 0 || !m_chooser->filename())
            return std::string();
        return std::string(m_chooser->filename());
    };

    const std::string languageCode = m_texts.GetLanguageCode();
    m_languageFile = m_texts.LanguageFilePath();
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();

    m_grid = new Ctallowpine_addressbookTabView(X + 9, Y + 20, 500, 170, Ctallowpine_addressbookTable::kTableName,
                                                languageCode);
    m_grid->color(55);
    m_grid->selection_color(95);
    m_grid->col_header(1);
    m_grid->col_resize(1);
    m_grid->when(4);
    m_grid->end();

    for (const auto& key : kEnsuredKeys) {
        if (std::strcmp(key[0], "RowCount") == 0) {
            const std::string rows = ini.ReadValue(m_languageFile, CUiTextCatalog::kGuiSection, key[0]);
            if (IsIniFailure(rows)) {
                ini.WriteValue(m_languageFile, CUiTextCatalog::kGuiSection, key[0], key[1]);
                m_pageSize = 5;
            } else {
                m_pageSize = addressbook::PageSizeFromText(rows);
            }
            continue;
        }
        m_texts.EnsureText(CUiTextCatalog::kGuiSection, key[0], key[1]);
    }

    m_editor = new CWidgetScroll(X + 9, Y + 251, 840, 140);
    m_editor->color(55);
    m_editor->box(FL_BORDER_BOX);
    m_editor->end();

    const auto gui = [this](const char* key, const char* defaultText) {
        return m_texts.GetText(CUiTextCatalog::kGuiSection, key, defaultText);
    };
    const auto choice = [&](int dx, int dy, int w, int h, const char* key, const char* defaultText) {
        auto* made = new Fl_Choice(X + dx, Y + dy, w, h);
        if (key)
            made->copy_label(gui(key, defaultText).c_str());
        made->down_box(FL_BORDER_BOX);
        return made;
    };

    m_addNew = MakeImageButton(670, 460, "//images//addnew.jpg", "New", "Add New", Forward<&Panel::OnAddNew>);
    m_edit = MakeImageButton(790, 460, "//images//edit.jpg", "Edit", "Edit", Forward<&Panel::OnEdit>);
    m_done = MakeImageButton(790, 460, "//images//done.jpg", "Done", "Done", Forward<&Panel::OnDone>);
    m_done->hide();
    m_cancel = MakeImageButton(730, 460, "//images//cancel.jpg", "Cancel", "Cancel", Forward<&Panel::OnCancel>);
    m_cancel->hide();
    m_delete = MakeImageButton(730, 460, "//images//delete.jpg", "Delete", "Delete", Forward<&Panel::OnDelete>);

    m_sortOrder = choice(100, 460, 100, 30, "Sort_Type", "Sort:");
    AddChoiceItem(m_sortOrder, gui("Sort_Type_None", "None"));
    AddChoiceItem(m_sortOrder, gui("Sort_Type_Ascending", "Ascending"));
    AddChoiceItem(m_sortOrder, gui("Sort_Type_Descending", "Descending"));
    m_sortOrder->value(0);
    m_sortField = choice(250, 460, 131, 30, "Field", "Field");
    m_sort = MakeImageButton(400, 460, "//images//sort.jpg", "Sort_Records", "Sort Records", Forward<&Panel::OnSort>);
    m_export = MakeImageButton(550, 460, "//images//export.jpg", "Export", "Export", Forward<&Panel::OnExport>);
    m_export->box(FL_BORDER_BOX);
    m_webView = MakeImageButton(480, 460, "//images//webview.jpg", "Webview", "Webview", Forward<&Panel::OnWebView>);
    m_webView->box(FL_BORDER_BOX);

    m_comparison = choice(100, 410, 100, 30, "Comparison", "Comparison");
    for (const char* item : {"Select", "=", "<>", ">", "<", "<=", "=>", "LIKE"})
        AddChoiceItem(m_comparison, item);
    m_comparison->value(0);
    m_findField = choice(250, 410, 131, 30, "Field", "Field");
    m_findValue = new Fl_Input(X + 450, Y + 410, 150, 29);
    m_findValue->copy_label(gui("Compare_To", "To:").c_str());
    m_find = MakeImageButton(610, 400, "//images//find.jpg", "Find_ROWS", "Find", Forward<&Panel::OnFind>);

    m_pageSizeChoice = choice(74, 197, 90, 27, "Find_Records", "Records:");
    m_pageSizeChoice->textsize(12); // "Items 005" fits the choice's width
    m_pageSizeChoice->callback(Forward<&Panel::OnPageSize>, this);
    m_first = MakeImageButton(183, 197, "//images//first.jpg", "Find_First", "First", Forward<&Panel::OnFirst>);
    m_last = MakeImageButton(400, 197, "//images//last.jpg", "Find_Last", "Last", Forward<&Panel::OnLast>);
    m_next = MakeImageButton(327, 197, "//images//next.jpg", "Find_Next", "Next", Forward<&Panel::OnNext>);
    m_prev = MakeImageButton(254, 197, "//images//previous.jpg", "Find_Prev", "Prev", Forward<&Panel::OnPrev>);
    m_upImage =
        MakeImageButton(810, 197, "//images//upimage.jpg", "Up_Image", "Upload Image", Forward<&Panel::OnUploadImage>);

    m_cameraChoice = choice(460, 210, 70, 30, nullptr, nullptr);
    m_openCam = new Fl_Button(X + 540, Y + 210, 80, 30, "Open Cam");
    m_openCam->callback(Forward<&Panel::OnOpenCam>, this);
    m_imageView = new Fl_Button(X + 630, Y + 210, 80, 30, "Image View");
    m_imageView->callback(Forward<&Panel::OnImageView>, this);
    m_clipboard = new Fl_Button(X + 720, Y + 210, 80, 30, "Clipboard");
    m_clipboard->callback(Forward<&Panel::OnClipboard>, this);

    m_photoBox = new CPhotoBox(X + 535, Y + 20, 320, 170);
    m_photoBox->box(FL_BORDER_BOX);
    m_photoBox->color(55);
    m_photoBox->callback(Forward<&Panel::OnUploadImage>, this);

    m_chooser = std::make_unique<Fl_Native_File_Chooser>();
    m_chooser->filter(kPhotoFilter);

    m_status = new Fl_Input(X + 670, Y + 420, 180, 30);
    m_status->value("None");
    end();

    if (DShowCamera* camera = DShowCamera::GetInstance()) {
        camera->EnumerateDevices(&m_cameras);
        for (const CameraDevice& device : m_cameras)
            AddChoiceItem(m_cameraChoice, Narrow(device.friendlyName));
        if (!m_cameras.empty())
            m_cameraChoice->value(0);
    }
    if (m_cameras.empty())
        m_openCam->hide();

    m_table = std::make_unique<Ctallowpine_addressbookTable>();
    if (!m_table->ReadTableDescription(m_languageFile, Ctallowpine_addressbookTable::kTableName, m_headerMap,
                                       m_columnMap))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "Ctallowpine_addressbook_GUI::%s",
                                               "the table description could not be read");
    SetMode(PanelMode::Browse);
    std::vector<FieldDescriptor> fields;
    if (m_table->GetDescriptorList(fields))
        for (const FieldDescriptor& field : fields)
            MakeColumnDescriptor(*m_descriptors, m_languageFile, field.name, field.type, field.max_length,
                                 field.defaultIsNull, false);
    m_findColumn = "None";
    BuildRecordForm(*m_descriptors, *m_editor, m_ownerColumn, m_sortField, m_findField, &m_choiceColumns);
    m_sortField->value(0);
    m_findField->value(0);
    FillRecordsChoice();
    LoadPage();
    m_constructed = true;
}

Ctallowpine_addressbook_GUI::~Ctallowpine_addressbook_GUI()
{
    Fl::remove_timeout(ShowDeferredAlerts, this);
    // The photo box and the buttons show images this panel owns; they go before the images do.
    clear();
}

// An image button at the panel-relative place: the picture's size, a copy of the picture and the
// tooltip of the key. A missing picture gives a button of size 0 x 0.
Fl_Button* Ctallowpine_addressbook_GUI::MakeImageButton(int X, int Y, const char* file, const char* key,
                                                        const char* defaultText, Fl_Callback* callback)
{
    auto* button = new Fl_Button(x() + X, y() + Y, 0, 0);
    Fl_JPEG_Image picture((CIniFileAccess::GetInstance().GetAppFolder() + file).c_str());
    if (!picture.fail() && picture.w() > 0 && picture.h() > 0) {
        m_buttonImages.emplace_back(picture.copy());
        button->size(picture.w(), picture.h());
        button->image(m_buttonImages.back().get());
    }
    button->copy_tooltip(m_texts.GetText(CUiTextCatalog::kGuiSection, key, defaultText).c_str());
    button->callback(callback, this);
    button->redraw();
    return button;
}

void Ctallowpine_addressbook_GUI::SetMode(PanelMode mode)
{
    m_mode = mode;
    const bool browsing = mode == PanelMode::Browse;
    for (Fl_Button* button : {m_addNew, m_edit, m_delete, m_export})
        browsing ? button->show() : button->hide();
    for (Fl_Button* button : {m_done, m_cancel})
        browsing ? button->hide() : button->show();
    redraw();
}

std::string Ctallowpine_addressbook_GUI::OwnerIdText() const
{
    return std::to_string(static_cast<uint32_t>(m_ownerId));
}

// Alerts raised while the panel is being built wait until the event loop runs, when the window
// that holds the panel is shown.
void Ctallowpine_addressbook_GUI::Alert(const std::string& text)
{
    // Once the endpoint has ended the session every request fails; the window that holds the panel
    // closes and the login window says why, so the failures are not shown one by one.
    if (CClientSession::GetInstance().EndedByServer())
        return;
    if (!m_constructed) {
        if (m_deferredAlerts.empty())
            Fl::add_timeout(0.0, ShowDeferredAlerts, this);
        m_deferredAlerts.push_back(text);
        return;
    }
    if (m_dialogs.alert)
        m_dialogs.alert(text);
}

void Ctallowpine_addressbook_GUI::ShowDeferredAlerts(void* data)
{
    auto* panel = static_cast<Ctallowpine_addressbook_GUI*>(data);
    std::vector<std::string> alerts;
    alerts.swap(panel->m_deferredAlerts);
    for (const std::string& text : alerts)
        panel->Alert(text);
}

bool Ctallowpine_addressbook_GUI::Ask(const std::string& question)
{
    return m_dialogs.ask && m_dialogs.ask(question);
}

std::string Ctallowpine_addressbook_GUI::ChooseFile(const std::string& title, const std::string& filter,
                                                    const std::string& saveAs)
{
    return m_dialogs.chooseFile ? m_dialogs.chooseFile(title, filter, saveAs) : std::string();
}

std::string Ctallowpine_addressbook_GUI::ChoiceColumn(const Fl_Choice* choice) const
{
    const int entry = choice->value();
    if (entry < 1 || static_cast<size_t>(entry) > m_choiceColumns.size())
        return std::string();
    return m_choiceColumns[static_cast<size_t>(entry - 1)];
}

// ---- modes and saving -------------------------------------------------------------------------

void Ctallowpine_addressbook_GUI::OnAddNew()
{
    SetMode(PanelMode::AddNew);
    for (const auto& column : m_columnMap) {
        const int row = m_editor->FindRow(column.second);
        if (row < 0)
            continue;
        const bool birthday = textutil::ToLower(column.second) == "birthday";
        m_editor->SetRowValue(row, birthday ? CurrentDateTimeText() : std::string(), 255);
    }
    // A new contact starts without a photo and without a selection: the editor no longer shows the
    // contact selected before, so neither its photo nor a later Edit may refer to it.
    ForgetSelection();
}

// Editing needs a contact: without one the user is told so and the panel stays as it is.
void Ctallowpine_addressbook_GUI::OnEdit()
{
    if (m_selectedClsid.empty()) {
        Alert(kSelectFirstMessage);
        return;
    }
    SetMode(PanelMode::Edit);
}

// Back to browsing; a photo chosen meanwhile is dropped and the box shows the selected contact's.
void Ctallowpine_addressbook_GUI::OnCancel()
{
    SetMode(PanelMode::Browse);
    m_pending.clear();
    if (m_record->user_image.empty())
        ClearPhoto();
    else
        ShowPhoto(m_record->user_image);
}

// Drops the selection, its record buffer, the pending photo and the photo shown.
void Ctallowpine_addressbook_GUI::ForgetSelection()
{
    m_selectedClsid.clear();
    m_grid->select_all_rows(0);
    m_pending.clear();
    m_record->firstName[0] = '\0';
    m_record->mobile[0] = '\0';
    m_record->comp_Web[0] = '\0';
    ClearPhoto();
}

// Checks and copies every editor row into the current record, then inserts (Add New) or updates
// (Edit) it. A refused value or a refused statement is shown and leaves the mode as it is.
void Ctallowpine_addressbook_GUI::OnDone()
{
    ContactRecord& record = *m_record;
    for (int i = 0; i < m_editor->ItemCount(); ++i) {
        const std::string value = m_editor->GetRowValue(i);
        const std::string name = textutil::ToLower(m_editor->GetRowName(i));
        std::string message;
        if (!ValidateField(*m_descriptors, name, value, message)) {
            if (name == "clsid")
                continue;
            Alert(message);
            return;
        }
        std::string error;
        if (name == "clsid") {
            if (m_ownerColumn == "clsid")
                record.user_id = static_cast<int64_t>(m_ownerId);
            else if (!SetContactField(record, "CLSID", value, error)) {
                Alert(error);
                return;
            }
        } else if (name == "user_id") {
            record.user_id = m_ownerColumn == "user_id" ? static_cast<int64_t>(m_ownerId)
                                                         : std::strtoll(value.c_str(), nullptr, 10);
        } else if (const char* field = addressbook::ContactFieldOf(name)) {
            if (!SetContactField(record, field, value, error)) {
                Alert(error);
                return;
            }
        }
    }

    std::string error;
    if (m_mode == PanelMode::Edit && m_selectedClsid.empty()) {
        Alert(kSelectFirstMessage);
        return;
    }
    if (m_mode == PanelMode::AddNew) {
        if (!SetContactField(record, "CLSID", addressbook::NewUuidText(), error)) {
            Alert(error);
            return;
        }
        record.user_id = static_cast<int64_t>(m_ownerId);
        if (!m_pending.empty())
            record.user_image = m_pending.front().bytes;
        if (!m_table->InsertRecord(record, &error)) {
            Alert(error);
            return;
        }
        // The editor shows the contact just added: it is the one a following Edit changes.
        m_selectedClsid = record.CLSID;
    } else if (m_mode == PanelMode::Edit) {
        if (!SetContactField(record, "CLSID", m_selectedClsid, error)) {
            Alert(error);
            return;
        }
        // The update is kept to the owner's contact.
        if (m_ownerColumn == "user_id")
            record.user_id = static_cast<int64_t>(m_ownerId);
        if (!m_pending.empty())
            record.user_image = m_pending.front().bytes;
        if (!m_table->UpdateRecordString(record, &error)) {
            Alert(error);
            return;
        }
    }
    SetMode(PanelMode::Browse);
    FillRecordsChoice();
    LoadPage();
}

void Ctallowpine_addressbook_GUI::OnDelete()
{
    const std::string question =
        m_texts.GetText(CUiTextCatalog::kGuiSection, "APP_DEL_MSG", "Do you really want to delete?");
    if (m_selectedClsid.empty() || !Ask(question))
        return;
    std::string error;
    if (!m_table->DeleteRecord("CLSID", &m_selectedClsid, 0, error)) {
        Alert(error);
        return;
    }
    ForgetSelection();
    for (int i = 0; i < m_editor->ItemCount(); ++i)
        m_editor->SetRowValue(i, std::string(), 255);
    FillRecordsChoice();
    LoadPage();
}

// Loads the contact into the editor and the photo box. A contact without a photo empties the box
// and the record's photo, so that saving it never stores the photo of the contact shown before.
void Ctallowpine_addressbook_GUI::SelectContact(const std::string& clsid)
{
    if (!m_table)
        return;
    // A photo chosen for the contact shown before does not belong to this one.
    m_pending.clear();
    ContactRowMap rows;
    std::string error;
    if (!m_table->FindRecords("CLSID", "=", clsid, rows, &error)) {
        m_selectedClsid.clear();
        Alert("The contact could not be loaded: " + error);
        return;
    }
    if (rows.empty()) {
        // The editor keeps the contact shown before; it must not be saved under this identifier.
        m_selectedClsid.clear();
        Alert("The contact could not be found; it may have been deleted.");
        return;
    }
    m_selectedClsid = clsid;
    const ContactRecord& found = rows.begin()->second;
    std::strcpy(m_record->firstName, found.firstName);
    std::strcpy(m_record->mobile, found.mobile);
    std::strcpy(m_record->comp_Web, found.comp_Web);
    if (!found.user_image.empty()) {
        ShowPhoto(found.user_image);
        m_record->user_image = found.user_image;
    } else {
        ClearPhoto();
    }

    for (int i = 0; i < m_editor->ItemCount(); ++i) {
        const std::string name = textutil::ToLower(m_editor->GetRowName(i));
        const char* field = name == "clsid" ? "CLSID" : addressbook::ContactFieldOf(name);
        if (field) {
            m_editor->SetRowValue(i, ContactFieldText(found, field), 255);
        } else if (name == "user_id") {
            m_editor->SetRowValue(i, std::to_string(static_cast<uint32_t>(found.user_id)), 255);
        }
    }
}

// ---- photos -----------------------------------------------------------------------------------

void Ctallowpine_addressbook_GUI::ShowPhoto(const std::string& bytes)
{
    std::unique_ptr<Fl_JPEG_Image> image = DecodeJpeg(bytes);
    if (!image)
        return;
    const int boxW = m_photoBox->w();
    const int boxH = m_photoBox->h();
    if (image->w() <= boxW && image->h() <= boxH)
        m_photoImage.reset(image->copy());
    else
        m_photoImage.reset(image->copy(boxW, boxH));
    m_photoBox->image(m_photoImage.get());
    m_photoBox->redraw();
}

void Ctallowpine_addressbook_GUI::ClearPhoto()
{
    m_record->user_image.clear();
    m_photoBox->image(nullptr);
    m_photoImage.reset();
    m_photoBox->redraw();
}

void Ctallowpine_addressbook_GUI::StorePending(const std::string& bytes)
{
    if (bytes.empty())
        return;
    m_pending.clear();
    m_pending.push_back({addressbook::NewUuidText(), bytes});
}

void Ctallowpine_addressbook_GUI::ShowPhotoFile(const std::string& path)
{
    Fl_JPEG_Image image(path.c_str());
    if (image.fail() || image.w() <= 0 || image.h() <= 0)
        return;
    std::string bytes;
    if (ReadWholeFile(path, bytes) && !bytes.empty())
        StorePending(bytes);
    m_photoImage.reset(image.copy(m_photoBox->w(), m_photoBox->h()));
    m_photoBox->image(m_photoImage.get());
    m_photoBox->redraw();
}

void Ctallowpine_addressbook_GUI::OnUploadImage()
{
    const std::string path = ChooseFile("Open", kPhotoFilter, "");
    std::string bytes;
    if (path.empty() || !ReadWholeFile(path, bytes) || bytes.empty() || !DecodeJpeg(bytes))
        return;
    ShowPhoto(bytes);
    StorePending(bytes);
}

void Ctallowpine_addressbook_GUI::OnClipboard()
{
    std::string bytes = CIniFileAccess::GetInstance().GetAppFolder() + "/output.jpg";
    if (!CImageUtil::GetInstance().ReadClipboardImage(bytes)) {
        Alert("No Image In Clipboard!");
        return;
    }
    ShowPhoto(bytes);
    StorePending(bytes);
}

void Ctallowpine_addressbook_GUI::OnOpenCam()
{
    DShowCamera* camera = DShowCamera::GetInstance();
    const int position = m_cameraChoice->value();
    if (!camera || position < 0 || static_cast<size_t>(position) >= m_cameras.size())
        return;
    const size_t index = static_cast<size_t>(position);
    if (!camera->OpenDevice(index))
        return;
    camera->SelectFormat(0);
    camera->Run();
    CameraFormat format;
    if (camera->GetCurrentFormat(format) && format.width > 0 && format.height > 0) {
        // The view writes the snapshot when it closes with a frame; one left by an earlier capture
        // must not pass for it.
        const std::string snapshot = CIniFileAccess::GetInstance().GetAppFolder() + "/OutImage.jpeg";
        std::remove(snapshot.c_str());
        {
            CFLTKUSBCAMImageView view(format.width + 30, format.height + 30, "WebCam Image", format.width,
                                      format.height, static_cast<uint8_t>(format.bitsPerPixel), "");
            while (view.shown())
                Fl::wait();
        }
        ShowPhotoFile(snapshot);
    }
    camera->CloseDevice(index);
}

void Ctallowpine_addressbook_GUI::OnImageView()
{
    std::unique_ptr<Fl_JPEG_Image> image = DecodeJpeg(m_record->user_image);
    if (!image && !m_pending.empty())
        image = DecodeJpeg(m_pending.front().bytes);
    if (!image)
        return;
    CFLTK_ImageViewer viewer(image->w() + 30, image->h() + 30, "JPEG Image", image.get());
    while (viewer.shown())
        Fl::wait();
}

void Ctallowpine_addressbook_GUI::OnWebView()
{
    const std::string address = m_record->comp_Web;
    if (address.empty()) {
        Alert("No Company web address found, please update web address.");
        return;
    }
    std::string url, message;
    if (!addressbook::WebAddressToOpen(address, url, message)) {
        Alert(message);
        return;
    }
    CImageUtil::GetInstance().OpenWithShell(url);
}

// ---- find, sort and paging --------------------------------------------------------------------

// The owner's row count without a find condition. A count that fails keeps the total as it was.
void Ctallowpine_addressbook_GUI::RecountTotal()
{
    const std::string owner = OwnerIdText();
    std::string error;
    long total = 0;
    if (!m_ownerColumn.empty())
        total = m_table->CountRecords("None", "", "", "", false, &m_ownerColumn, &owner, &error);
    else
        total = m_table->CountAllRecords();
    if (error.empty())
        SetTotal(total, true);
}

// The total that paging works on; with ownersTotal set it is the owner's whole count, and the page
// size choice follows it.
void Ctallowpine_addressbook_GUI::SetTotal(long total, bool ownersTotal)
{
    m_total = total > 0 ? static_cast<uint32_t>(total) : 0;
    m_filteredTotal = !ownersTotal;
    if (ownersTotal)
        FillPageSizeItems();
}

// Fetches the page of the current criteria. On failure the grid keeps what it shows and the user
// is told what failed; false then.
bool Ctallowpine_addressbook_GUI::LoadPage()
{
    if (!m_table)
        return false;
    // Without a find in force (none chosen, or one cleared with an empty value) the total is the owner's.
    if (m_findColumn == "None")
        RecountTotal();
    if (m_sortField->value() <= 0 && m_sortColumn != "None")
        m_sortColumn = "None";
    if (m_sortOrder->value() <= 0 && m_sortDirection != "None")
        m_sortDirection = "None";

    RowTextMap rows;
    std::string error;
    const std::string owner = OwnerIdText();
    const bool hasOwner = !m_ownerColumn.empty();
    const bool ok = m_table->FindPageRecords(m_pageStart, m_pageSize, &m_columnMap, &rows,
                                             hasOwner ? m_ownerUnquoted : false, hasOwner ? &m_ownerColumn : nullptr,
                                             hasOwner ? &owner : nullptr, error, m_findColumn, m_findColumnType,
                                             m_findOperator, m_findValueText, m_sortColumn, m_sortDirection);
    if (!ok) {
        Alert("The contacts could not be loaded: " + error);
        return false;
    }
    m_rowMap.swap(rows);
    m_grid->SetData(m_headerMap, m_rowMap);
    return true;
}

// Moves to the page start and loads it; when the page cannot be loaded the start stays where the
// grid is.
void Ctallowpine_addressbook_GUI::LoadPageAt(uint32_t pageStart)
{
    const uint32_t shown = m_pageStart;
    m_pageStart = pageStart;
    if (!LoadPage())
        m_pageStart = shown;
}

void Ctallowpine_addressbook_GUI::FillRecordsChoice()
{
    if (!m_table)
        return;
    const std::string owner = OwnerIdText();
    std::string error;
    const long total = m_table->CountRecords(m_ownerColumn, "INT", "=", owner, false, nullptr, nullptr, &error);
    if (error.empty())
        SetTotal(total, true);
}

// Fills the page size choice for the owner's total whenever the total (or the page size the
// entries are counted in) has changed since the last fill, also when the total is below one page,
// so that "All" can always be chosen.
void Ctallowpine_addressbook_GUI::FillPageSizeItems()
{
    if (m_pageSize != 0)
        m_itemsPageSize = m_pageSize;
    const int entries = m_pageSizeChoice->size() - 1;
    if (entries > 0 && m_itemsTotal == m_total && m_itemsStep == m_itemsPageSize)
        return;
    const int remembered = m_pageSizeChoice->value();
    m_pageSizeChoice->clear();
    for (const std::string& item : addressbook::PageSizeChoiceItems(m_total, m_itemsPageSize))
        AddChoiceItem(m_pageSizeChoice, item);
    m_itemsTotal = m_total;
    m_itemsStep = m_itemsPageSize;
    if (remembered >= 0 && remembered < m_pageSizeChoice->size() - 1)
        m_pageSizeChoice->value(remembered);
    else
        ShowChoice(m_pageSizeChoice, 1);
    m_shownPageSizeEntry = m_pageSizeChoice->value();
    m_pageSizeChoice->redraw();
}

void Ctallowpine_addressbook_GUI::OnPageSize()
{
    if (!m_table || !m_pageSizeChoice->text())
        return;
    const uint16_t shownSize = m_pageSize;
    const uint32_t shownStart = m_pageStart;
    m_pageSize = addressbook::PageSizeFromChoiceText(m_pageSizeChoice->text());
    m_pageStart = 0;
    if (!LoadPage()) {
        // The grid still shows pages of the size before; the choice says so again.
        m_pageSize = shownSize;
        m_pageStart = shownStart;
        m_pageSizeChoice->value(m_shownPageSizeEntry);
        return;
    }
    m_shownPageSizeEntry = m_pageSizeChoice->value();
}

void Ctallowpine_addressbook_GUI::OnFirst()
{
    if (!m_table)
        return;
    LoadPageAt(0);
}

void Ctallowpine_addressbook_GUI::OnPrev()
{
    if (!m_table || m_pageSize == 0)
        return;
    LoadPageAt(addressbook::PrevPageStart(m_pageStart, m_pageSize));
}

// A find whose field choice was set back to "None", or whose value was cleared, ends here; the
// total is the owner's again.
void Ctallowpine_addressbook_GUI::DropUnchosenFind()
{
    if (m_findField->value() <= 0 && m_findColumn != "None") {
        m_findColumn = "None";
        RecountTotal();
    } else if (m_findColumn == "None" && m_filteredTotal) {
        RecountTotal();
    }
}

void Ctallowpine_addressbook_GUI::OnNext()
{
    if (!m_table)
        return;
    DropUnchosenFind();
    uint32_t next = 0;
    if (addressbook::NextPageStart(m_pageStart, m_pageSize, m_total, next))
        LoadPageAt(next);
}

void Ctallowpine_addressbook_GUI::OnLast()
{
    if (!m_table)
        return;
    DropUnchosenFind();
    if (m_pageSize == 0)
        return;
    LoadPageAt(addressbook::LastPageStart(m_total, m_pageSize));
}

// Takes the find criteria from the controls; the field choice's entry names its column, and the
// column's type is that column's own (looked up by name).
void Ctallowpine_addressbook_GUI::OnFind()
{
    m_findValueText = m_findValue->value();
    if (m_findValueText.empty()) {
        m_findColumn = "None";
        return;
    }
    const std::string column = ChoiceColumn(m_findField);
    if (column.empty()) {
        m_findColumn = "None";
        m_findOperator = "None";
        m_findColumnType.clear();
    } else {
        m_findColumn = column;
        m_findOperator = addressbook::FindOperatorFor(m_comparison->value(), m_findOperator);
        const int descriptor = m_descriptors->FindColumn(column);
        m_findColumnType = descriptor >= 0 ? m_descriptors->GetColumnType(static_cast<size_t>(descriptor)) : "";
    }
    const std::string owner = OwnerIdText();
    const bool hasOwner = !m_ownerColumn.empty();
    // Without an operator the page has no find condition; the count must not have one either.
    const bool condition = addressbook::IsCriterionSet(m_findOperator);
    std::string error;
    const long total = m_table->CountRecords(condition ? m_findColumn : "None", m_findColumnType, m_findOperator,
                                             m_findValueText, false, hasOwner ? &m_ownerColumn : nullptr,
                                             hasOwner ? &owner : nullptr, &error);
    SetTotal(total, !condition && error.empty());
    m_pageStart = 0;
    LoadPage();
}

void Ctallowpine_addressbook_GUI::OnSort()
{
    const std::string column = ChoiceColumn(m_sortField);
    if (column.empty()) {
        m_sortDirection = "None";
    } else {
        m_sortColumn = column;
        m_sortDirection = addressbook::SortDirectionFor(m_sortOrder->value(), m_sortDirection);
    }
    m_pageStart = 0;
    LoadPage();
}

// ---- export -----------------------------------------------------------------------------------

// Fetches the export lines on a helper thread while this (the interface) thread shows the
// progress texts and keeps handling events. The panel is inactive meanwhile, so no other request
// reaches the contact table.
bool Ctallowpine_addressbook_GUI::RunExportFetch(const FieldPairList& fields, const std::string& delimiter,
                                                 CsvLineList& lines, std::string& failure)
{
    ColumnValueList selected;
    for (const FieldPair& pair : fields)
        selected.emplace_back(pair.first, "");
    std::atomic<bool> finished{false};
    bool ok = false;
    deactivate();
    std::thread worker([&] {
        ok = m_table->FindAllRecordsCSVInt("user_id", static_cast<int64_t>(static_cast<uint32_t>(m_ownerId)), "=",
                                           selected, lines, delimiter, 10);
        finished = true;
        Fl::awake();
    });
    std::string text;
    const auto showStatus = [&] {
        while (m_table->TakeStatusMessage(text)) {
            m_status->value(text.c_str());
            Fl::check();
        }
    };
    while (!finished) {
        showStatus();
        Fl::wait(0.01);
    }
    worker.join();
    showStatus();
    activate();
    // The tab that carries the panel's caption belongs to the parent: it shows the state too.
    if (parent())
        parent()->redraw();
    if (!ok)
        failure = m_table->ExportFailure();
    return ok;
}

void Ctallowpine_addressbook_GUI::OnExport()
{
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const std::string settings = ini.SettingsFile();
    std::string delimiter = ini.ReadValue(settings, "CSV_DELIMITER", "EXPORT");
    if (IsIniFailure(delimiter)) {
        delimiter = ",";
        ini.WriteValue(settings, "CSV_DELIMITER", "EXPORT", delimiter);
    }

    std::map<std::string, FieldDescriptor> columns;
    m_table->GetDescriptorMap(columns);
    FieldPairList fields;
    for (const auto& column : columns) {
        const std::string caption = ini.ReadValue(m_languageFile, CUiTextCatalog::kDbSection, column.first);
        fields.emplace_back(column.first,
                            IsIniFailure(caption) ? column.first : caption);
    }
    {
        CSVExportFLTK dialog(500, 270, "Export data", fields);
        while (dialog.shown())
            Fl::wait();
        // Closing the dialog instead of leaving it with Exit cancels the export.
        if (!dialog.Accepted())
            return;
    }
    if (fields.empty()) {
        Alert("No column was chosen: nothing was exported.");
        return;
    }

    CsvLineList lines;
    lines.emplace_back("FFFFFFFFFFF", addressbook::CsvHeaderLine(fields, delimiter));
    std::string failure;
    const bool fetched = RunExportFetch(fields, delimiter, lines, failure);
    if (fetched) {
        m_status->value("Import Done!");
    } else if (lines.size() <= 1) {
        Alert("The contacts could not be exported: " + failure);
        return;
    } else {
        Alert("Not every contact could be read from the server (" + failure +
              "); the file holds the contacts that were read.");
    }
    const std::string path = ChooseFile(kExportChooserTitle, "Text\t*.csv\n", kExportFileName);
    if (path.empty())
        return;
    if (!WriteLines(path, lines)) {
        Alert("The file " + path + " could not be written. Please choose a folder you may write to.");
        return;
    }
    const std::string folder = addressbook::FolderOfFile(path);
    if (Ask("Thanks for exporting data records to csv file !" + folder + " \n Do you want to open file location?") &&
        !folder.empty() && !platform::ShellOpen(folder))
        Alert("The folder " + folder + " could not be opened.");
}
