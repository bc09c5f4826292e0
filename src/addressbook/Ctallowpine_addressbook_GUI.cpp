#include "addressbook/Ctallowpine_addressbook_GUI.h"

#include "addressbook/AddressbookPanelParts.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "contacts/AddressbookCriteria.h"
#include "contacts/ColumnDescriptor.h"
#include "contacts/ContactSave.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/RecordValidation.h"
#include "imaging/DShowCamera.h"
#include "log/CFileLogMsg.h"
#include "net/CClientSession.h"
#include "widgets/CQuickSearch.h"
#include "widgets/CWidgetScroll.h"
#include "widgets/QuestionDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

using namespace addressbookpanel;
using Panel = Ctallowpine_addressbook_GUI;

template <void (Panel::*Action)()>
void Forward(Fl_Widget*, void* data)
{
    (static_cast<Panel*>(data)->*Action)();
}

// The grid's callback: a chosen row loads its contact, a clicked header sorts on its column.
void OnGridChoice(Fl_Widget* widget, void* data)
{
    const Ctallowpine_addressbookTabView::Choice choice =
        static_cast<Ctallowpine_addressbookTabView*>(widget)->Chosen();
    auto* panel = static_cast<Panel*>(data);
    // A row of "All" whose block has not come yet has no contact to load.
    if (choice.kind == Ctallowpine_addressbookTabView::Choice::Kind::Row && !choice.clsid.empty())
        panel->SelectContact(choice.clsid);
    else if (choice.kind == Ctallowpine_addressbookTabView::Choice::Kind::Header)
        panel->SortByGridColumn(choice.column);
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
                                                         const std::string& /*text2*/, IEndpointClient* client)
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
    m_dialogs.alert = [](const std::string& text) { questiondialog::ShowAlert(text); };
    m_dialogs.ask = [](const std::string& question) { return questiondialog::AskYesNoDefaultNo(question); };
    m_dialogs.askSave = [](const std::string& question) { return questiondialog::AskSaveDiscardCancel(question); };
    m_dialogs.chooseEntry = [](const versionlist::Texts& texts, const std::vector<std::string>& lines) {
        return versionlist::Choose(texts, lines);
    };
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

    // Above the grid: the search as one types, in names, e-mail, mobile and company.
    m_search = new CQuickSearch(X + 9, Y + 1, 500, 22);
    m_search->Placeholder(uitext::Tr("Search_Placeholder", "Search names, e-mail, mobile, company"));
    m_search->copy_tooltip(uitext::Tr("Search_Tooltip", "Type to find contacts by first or last name, e-mail, "
                                                        "mobile or company; empty the box to show all contacts.")
                               .c_str());
    m_search->callback(Forward<&Panel::OnSearch>, this);
    m_grid = new Ctallowpine_addressbookTabView(X + 9, Y + 26, 500, 164, Ctallowpine_addressbookTable::kTableName,
                                                languageCode);
    m_grid->color(55);
    m_grid->selection_color(95);
    m_grid->col_header(1);
    m_grid->col_resize(1);
    m_grid->when(4);
    m_grid->end();
    m_grid->callback(OnGridChoice, this);

    uint16_t pageSize = 5;
    for (const auto& key : kEnsuredKeys) {
        if (std::strcmp(key[0], "RowCount") == 0) {
            const std::string rows = ini.ReadValue(m_languageFile, CUiTextCatalog::kGuiSection, key[0]);
            if (IsIniFailure(rows))
                ini.WriteValue(m_languageFile, CUiTextCatalog::kGuiSection, key[0], key[1]);
            else
                pageSize = addressbook::PageSizeFromText(rows);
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
    m_import = MakeImageButton(610, 460, "//images//import.jpg", "Import", "Import", Forward<&Panel::OnImport>);
    m_import->box(FL_BORDER_BOX);
    m_webView = MakeImageButton(480, 460, "//images//webview.jpg", "Webview", "Webview", Forward<&Panel::OnWebView>);
    m_webView->box(FL_BORDER_BOX);

    m_comparison = choice(100, 410, 100, 30, "Comparison", "Comparison");
    // The operators, each with words that say what it does; the entry's position picks the operator.
    for (const std::string& item :
         {uitext::Tr("Compare_Select", "Select"), uitext::Tr("Compare_Equals", "= equal"),
          uitext::Tr("Compare_Differs", "<> not equal"), uitext::Tr("Compare_Greater", "> greater"),
          uitext::Tr("Compare_Less", "< less"), uitext::Tr("Compare_AtMost", "<= at most"),
          uitext::Tr("Compare_AtLeast", "=> at least"), uitext::Tr("Compare_Like", "LIKE pattern")})
        AddChoiceItem(m_comparison, item);
    m_comparison->value(0);
    m_findField = choice(250, 410, 131, 30, "Field", "Field");
    m_findValue = new Fl_Input(X + 450, Y + 410, 150, 29);
    m_findValue->copy_label(gui("Compare_To", "To:").c_str());
    m_findValue->copy_tooltip(uitext::Tr("Find_ValueTooltip",
                                         "The value to compare with. With \"LIKE pattern\", % stands for any "
                                         "text and _ for one character (Sm%th finds Smith and Smyth).\nTo clear a "
                                         "find, empty this field and press Find.")
                                  .c_str());
    // Enter in the value runs the find.
    m_findValue->when(FL_WHEN_ENTER_KEY_ALWAYS);
    m_findValue->callback(Forward<&Panel::OnFind>, this);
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
    m_openCam = new Fl_Button(X + 540, Y + 210, 80, 30);
    m_openCam->copy_label(uitext::Tr("Photo_OpenCam", "Open Cam").c_str());
    m_openCam->callback(Forward<&Panel::OnOpenCam>, this);
    m_imageView = new Fl_Button(X + 630, Y + 210, 80, 30);
    m_imageView->copy_label(uitext::Tr("Photo_ImageView", "Image View").c_str());
    m_imageView->callback(Forward<&Panel::OnImageView>, this);
    m_clipboard = new Fl_Button(X + 720, Y + 210, 80, 30);
    m_clipboard->copy_label(uitext::Tr("Photo_Clipboard", "Clipboard").c_str());
    m_clipboard->callback(Forward<&Panel::OnClipboard>, this);
    // Under the action buttons: the history of the selected contact, and the deleted ones.
    m_history = new Fl_Button(X + 20, Y + 505, 110, 28);
    m_history->copy_label(uitext::Tr("History_Button", "History…").c_str());
    m_history->callback(Forward<&Panel::OnHistory>, this);
    m_trash = new Fl_Button(X + 140, Y + 505, 110, 28);
    m_trash->copy_label(uitext::Tr("Trash_Button", "Trash…").c_str());
    m_trash->callback(Forward<&Panel::OnTrash>, this);

    m_photoBox = new CPhotoBox(X + 535, Y + 20, 320, 170);
    m_photoBox->box(FL_BORDER_BOX);
    m_photoBox->color(55);
    m_photoBox->callback(Forward<&Panel::OnUploadImage>, this);

    m_chooser = std::make_unique<Fl_Native_File_Chooser>();
    m_chooser->filter(kPhotoFilter);

    m_status = new Fl_Input(X + 670, Y + 420, 180, 30);
    m_status->value(uitext::Tr("Status_None", "None").c_str());

    m_positionLine = new Fl_Box(X + 9, Y + 237, 440, kPositionLineH);
    m_positionLine->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    m_positionLine->labelsize(kPositionLineSize);
    // Its texts are read once, like the panel's captions (the line changes with every page).
    m_positionRangeText = uitext::Tr("Position_Range", "Contacts {1}–{2} of {3}");
    m_positionRangeOfManyText = uitext::Tr("Position_RangeOfMany", "Contacts {1}–{2} of many…");
    m_digitGroupText = uitext::Tr("Number_DigitGroup", ",");
    m_positionNoneText = uitext::Tr("Position_None", "No contacts yet");
    m_positionNoMatchText = uitext::Tr("Position_NoMatch", "No contacts match");
    m_modeLine = new Fl_Box(X + 400, Y + 505, 450, 22);
    m_modeLine->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
    m_modeLine->labelfont(FL_HELVETICA_BOLD);
    m_modeLine->labelcolor(FL_DARK_BLUE);
    // In the position line's row, right of its longest text ("Contacts 99,991–100,000 of 100,000").
    m_stop = new Fl_Button(X + 330, Y + 237, 90, kPositionLineH);
    m_stop->labelsize(kPositionLineSize);
    m_stop->copy_label(uitext::Tr("Busy_Cancel", "Cancel").c_str());
    m_stop->copy_tooltip(uitext::Tr("Busy_CancelTooltip", "Stop waiting for the server (Esc)").c_str());
    m_stop->callback(Forward<&Panel::CancelRequest>, this);
    m_stop->hide();
    end();

    if (DShowCamera* camera = DShowCamera::GetInstance()) {
        camera->EnumerateDevices(&m_cameras);
        for (const CameraDevice& device : m_cameras)
            AddChoiceItem(m_cameraChoice, Narrow(device.friendlyName));
        if (!m_cameras.empty())
            m_cameraChoice->value(0);
    }
    if (m_cameras.empty()) {
        m_openCam->hide();
        AddChoiceItem(m_cameraChoice, uitext::Tr("Camera_NoneFound", "No camera found"));
        m_cameraChoice->value(0);
        m_cameraChoice->deactivate();
    }

    m_table = std::make_unique<Ctallowpine_addressbookTable>(client ? *client : CEndpointClient::Shared());
    m_pager = std::make_unique<CContactsPager>(*m_table, PagerOwner{m_ownerUnquoted, m_ownerColumn, m_ownerId},
                                               pageSize);
    m_requests.SetCancelHook([this] { m_table->Client().CancelRequests(); });
    m_requests.SetBusyHook([this](bool busy) { ShowBusy(busy); });
    m_grid->SetViewHook([this](int, int) { ScheduleBackground(); });
    SetMode(PanelMode::Browse);
    FitTexts();
    RememberPlacements();
    m_constructed = true;
    Open();
}

int Ctallowpine_addressbook_GUI::handle(int event)
{
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && m_table) {
        if (Fl::event_key() == FL_Escape && (Busy() || m_inBackground)) {
            CancelRequest();
            return 1;
        }
        if (Fl::event_key() == FL_Page_Up) {
            OnPrev();
            return 1;
        }
        if (Fl::event_key() == FL_Page_Down) {
            OnNext();
            return 1;
        }
        if (const auto action = KeyAction(Fl::event_key(), Fl::event_state(FL_CTRL) != 0, Fl::focus() == m_grid)) {
            (this->*action)();
            return 1;
        }
    }
    return Fl_Group::handle(event);
}

// F5 reloads, Ctrl+N adds a contact, Ctrl+F goes to the find value; in the grid Home and End show
// the first and the last page and Delete deletes the selected contact (after the question).
Ctallowpine_addressbook_GUI::Action Ctallowpine_addressbook_GUI::KeyAction(int key, bool control, bool inGrid)
{
    if (key == FL_F + 5)
        return &Panel::LoadPage;
    if (control && key == 'n')
        return &Panel::OnAddNewFromKeyboard;
    if (control && key == 'f')
        return &Panel::FocusFindValue;
    if (control && key == 'z')
        return &Panel::OnUndo;
    if (inGrid && key == FL_Home)
        return &Panel::OnFirst;
    // In "All" End shows the last rows (their block is fetched as they come into view).
    if (inGrid && key == FL_End)
        return &Panel::OnLast;
    if (inGrid && key == FL_Delete)
        return &Panel::OnDelete;
    return nullptr;
}

void Ctallowpine_addressbook_GUI::OnAddNewFromKeyboard()
{
    // Not over a contact being added or edited: that one would be dropped without a word.
    if (m_mode == PanelMode::Browse)
        OnAddNew();
}

void Ctallowpine_addressbook_GUI::FocusFindValue()
{
    m_findValue->take_focus();
    m_findValue->position(m_findValue->size(), 0); // its text selected, so that typing replaces it
}

void Ctallowpine_addressbook_GUI::SortByGridColumn(int gridColumn)
{
    const IntTextMap& columns = m_pager->Columns();
    const auto column = columns.find(gridColumn - 1);
    if (Busy() || gridColumn < 1 || column == columns.end())
        return;
    const PagerState& state = m_pager->State();
    const std::string name = textutil::ToLower(column->second);
    for (size_t i = 0; i < m_choiceColumns.size(); ++i) {
        if (m_choiceColumns[i] != name)
            continue;
        const bool ascending = !(state.sortColumn == name && state.sortDirection == "ASC");
        m_sortField->value(static_cast<int>(i) + 1);
        m_sortOrder->value(ascending ? 1 : 2);
        OnSort();
        return;
    }
}

// Marks the grid column the page is sorted on.
void Ctallowpine_addressbook_GUI::ShowSortMark()
{
    const PagerState& state = m_pager->State();
    int marked = -1;
    if (addressbook::IsCriterionSet(state.sortColumn) && addressbook::IsCriterionSet(state.sortDirection))
        for (const auto& column : m_pager->Columns())
            if (textutil::ToLower(column.second) == state.sortColumn)
                marked = column.first + 1;
    m_grid->SetSortMark(marked, state.sortDirection == "ASC");
}

const RowTextMap& Ctallowpine_addressbook_GUI::Rows() const
{
    return m_grid->Rows();
}

// Where the page (or in "All" the view) stands in the whole list (or the find), under the grid;
// "of many…" while the total is being counted.
void Ctallowpine_addressbook_GUI::ShowPosition()
{
    std::string text;
    int first = 0, last = 0;
    CContactsPager::Position position;
    if (m_grid->ShowsBlocks()) {
        if (m_grid->ViewRows(first, last))
            position = m_pager->ViewPositionFor(static_cast<uint32_t>(first), static_cast<uint32_t>(last),
                                                m_blocks.Total());
        else
            position = m_pager->ViewPositionFor(0, 0, 0);
    } else {
        position = m_pager->PositionFor(Rows().size());
    }
    if (position.first == 0)
        text = position.noMatch ? m_positionNoMatchText : m_positionNoneText;
    else
        text = uitext::Format(position.totalKnown ? m_positionRangeText : m_positionRangeOfManyText,
                              {uitext::Grouped(position.first, m_digitGroupText),
                               uitext::Grouped(position.last, m_digitGroupText),
                               uitext::Grouped(position.total, m_digitGroupText)});
    if (m_positionLine->label() && text == m_positionLine->label())
        return;
    m_positionLine->copy_label(text.c_str());
    m_positionLine->redraw();
}

Ctallowpine_addressbook_GUI::~Ctallowpine_addressbook_GUI()
{
    Fl::remove_timeout(ShowDeferredAlerts, this);
    Fl::remove_timeout(BackgroundWhenIdle, this);
    Fl::remove_timeout(SearchWhenIdle, this);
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
    for (Fl_Button* button : {m_addNew, m_edit, m_delete, m_export, m_import})
        browsing ? button->show() : button->hide();
    for (Fl_Button* button : {m_done, m_cancel})
        browsing ? button->hide() : button->show();
    std::string modeText;
    if (mode == PanelMode::AddNew)
        modeText = uitext::Tr("Mode_AddNew", "New contact: fill in the fields, then press Done to save or Cancel.");
    else if (mode == PanelMode::Edit)
        modeText = uitext::Format(uitext::Tr("Mode_Edit", "Editing {1}: press Done to save or Cancel."),
                              {m_selectedName});
    m_modeLine->copy_label(modeText.c_str());
    redraw();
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
    if (Busy())
        return;
    SetMode(PanelMode::AddNew);
    for (const auto& column : m_pager->Columns()) {
        const int row = m_editor->FindRow(column.second);
        if (row < 0)
            continue;
        // Every field starts empty, the birthday too: a contact saved without one has none.
        m_editor->SetRowValue(row, std::string(), 255);
    }
    // A new contact starts without a photo and without a selection: the editor no longer shows the
    // contact selected before, so neither its photo nor a later Edit may refer to it.
    ForgetSelection();
    RememberEditorValues();
}

// Editing needs a contact: without one the user is told so and the panel stays as it is.
void Ctallowpine_addressbook_GUI::OnEdit()
{
    if (Busy())
        return;
    if (m_selectedClsid.empty()) {
        Alert(SelectFirstMessage());
        return;
    }
    SetMode(PanelMode::Edit);
    RememberEditorValues();
}

void Ctallowpine_addressbook_GUI::RememberEditorValues()
{
    m_editorValues.clear();
    for (int i = 0; i < m_editor->ItemCount(); ++i)
        m_editorValues.push_back(m_editor->GetRowValue(i));
}

bool Ctallowpine_addressbook_GUI::HasUnsavedChanges() const
{
    if (m_mode == PanelMode::Browse)
        return false;
    if (!m_pending.empty() || m_editorValues.size() != static_cast<size_t>(m_editor->ItemCount()))
        return true;
    for (int i = 0; i < m_editor->ItemCount(); ++i)
        if (m_editor->GetRowValue(i) != m_editorValues[static_cast<size_t>(i)])
            return true;
    return false;
}

bool Ctallowpine_addressbook_GUI::ConfirmLeave()
{
    if (!HasUnsavedChanges())
        return true;
    std::string name = m_mode == PanelMode::Edit ? m_selectedName : std::string();
    if (m_mode == PanelMode::AddNew) {
        // The new contact by the names typed so far.
        for (const char* field : {"firstname", "lastname"}) {
            const int row = m_editor->FindRow(field);
            const std::string typed = row < 0 ? std::string() : m_editor->GetRowValue(row);
            if (!typed.empty())
                name += (name.empty() ? "" : " ") + typed;
        }
    }
    if (name.empty())
        name = uitext::Tr("Question_SaveNewContact", "the new contact");
    const questiondialog::SaveAnswer answer =
        m_dialogs.askSave ? m_dialogs.askSave(uitext::Format(uitext::Tr("Question_SaveChanges", "Save changes to {1}?"),
                                                             {name}))
                          : questiondialog::SaveAnswer::Cancel;
    if (answer == questiondialog::SaveAnswer::Discard)
        return true;
    if (answer == questiondialog::SaveAnswer::Cancel)
        return false;
    // Saved as Done saves; a refused value or a failed save is shown and the window stays.
    OnDone();
    while (Busy())
        Fl::wait(0.05);
    return m_mode == PanelMode::Browse;
}

// Back to browsing; what was typed and a photo chosen meanwhile are dropped: the editor and the
// photo box show the selected contact as stored again (an empty editor without a selection).
void Ctallowpine_addressbook_GUI::OnCancel()
{
    if (Busy())
        return;
    SetMode(PanelMode::Browse);
    m_pending.clear();
    if (!m_selectedClsid.empty()) {
        const std::string selected = m_selectedClsid;
        SelectContact(selected);
        return;
    }
    ClearEditor();
    ClearPhoto();
}

void Ctallowpine_addressbook_GUI::ClearEditor()
{
    for (int i = 0; i < m_editor->ItemCount(); ++i)
        m_editor->SetRowValue(i, std::string(), 255);
}

void Ctallowpine_addressbook_GUI::KeepSelectionIfListed()
{
    if (m_selectedClsid.empty())
        return;
    const int row = m_grid->FindRow(m_selectedClsid);
    if (row >= 0) {
        m_grid->select_row(row, 1);
        return;
    }
    ForgetSelection();
    ClearEditor();
}

void Ctallowpine_addressbook_GUI::ShowSelectedRow()
{
    const int row = m_selectedClsid.empty() ? -1 : m_grid->FindRow(m_selectedClsid);
    if (row >= 0 && m_grid->row_selected(row) == 1)
        return;
    m_grid->select_all_rows(0);
    if (row >= 0)
        m_grid->select_row(row, 1);
}

// Drops the selection, its record buffer, the pending photo and the photo shown.
void Ctallowpine_addressbook_GUI::ForgetSelection()
{
    m_selectedClsid.clear();
    m_shown.reset();
    m_selectedName.clear();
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
    if (Busy())
        return;
    contactsave::EditorRows rows;
    for (int i = 0; i < m_editor->ItemCount(); ++i)
        rows.emplace_back(m_editor->GetRowName(i), m_editor->GetRowValue(i));
    ContactRecord& record = *m_record;
    std::string error;
    if (!contactsave::ReadEditorRows(rows, *m_descriptors, m_ownerColumn, m_ownerId, record, error)) {
        Alert(error);
        return;
    }
    if (m_mode == PanelMode::Edit && m_selectedClsid.empty()) {
        Alert(SelectFirstMessage());
        return;
    }
    if (m_mode == PanelMode::Browse) {
        RunPagerJob(m_pager->Reload(Choices()));
        return;
    }
    const bool adding = m_mode == PanelMode::AddNew;
    const std::string photo = m_pending.empty() ? std::string() : m_pending.front().bytes;
    const bool ready = adding ? contactsave::ForInsert(record, m_ownerId, photo, error)
                              : contactsave::ForUpdate(record, m_selectedClsid, m_ownerColumn, m_ownerId, photo, error);
    if (!ready) {
        Alert(error);
        return;
    }
    auto saved = std::make_shared<ContactRecord>(record);
    if (!adding) {
        Save(saved, false);
        return;
    }
    // A new contact that may be stored already: the user is asked first (No keeps the editor).
    auto question = std::make_shared<std::string>();
    Ctallowpine_addressbookTable* table = m_table.get();
    m_requests.Start(
        [table, saved, question](const std::atomic<bool>&) { *question = contactsave::DuplicateQuestion(*table, *saved); },
        [this, saved, question] {
            if (question->empty() || Ask(*question))
                Save(saved, true);
        });
}

void Ctallowpine_addressbook_GUI::Save(const std::shared_ptr<ContactRecord>& saved, bool adding)
{
    CContactsPager::Change change = [saved, adding](Ctallowpine_addressbookTable& table, std::string& failure) {
        return adding ? table.InsertRecord(*saved, &failure) : table.UpdateRecordString(*saved, &failure);
    };
    const std::shared_ptr<ContactRecord> before = m_shown;
    RunPagerJob(m_pager->ChangeAndReload(Choices(), std::move(change)), [this, saved, adding, before](const CPagerJob& job) {
        if (job.changeFailed)
            return;
        if (adding || before)
            RememberUndo(adding ? UndoKind::Add : UndoKind::Edit, adding ? saved : before);
        m_shown = saved;
        // The editor shows the contact just added: it is the one a following Edit changes.
        if (adding) {
            m_selectedClsid = saved->CLSID;
            m_selectedName = saved->firstName;
            if (saved->lastName[0] != '\0')
                m_selectedName += std::string(m_selectedName.empty() ? "" : " ") + saved->lastName;
        }
        SetMode(PanelMode::Browse);
    });
}

// Asks, naming the contact, whether to delete the selected contact ("No" is the default answer).
void Ctallowpine_addressbook_GUI::OnDelete()
{
    if (Busy())
        return;
    if (m_selectedClsid.empty()) {
        Alert(SelectFirstMessage());
        return;
    }
    std::string question =
        m_texts.GetText(CUiTextCatalog::kGuiSection, "APP_DEL_MSG", "Do you really want to delete?");
    if (!m_selectedName.empty())
        question += "\n\n" + m_selectedName;
    if (!Ask(question))
        return;
    const std::string clsid = m_selectedClsid;
    CContactsPager::Change change = [clsid](Ctallowpine_addressbookTable& table, std::string& failure) {
        return table.DeleteRecord("CLSID", &clsid, 0, failure);
    };
    const std::shared_ptr<ContactRecord> deleted = m_shown;
    RunPagerJob(m_pager->ChangeAndReload(Choices(), std::move(change)), [this, deleted](const CPagerJob& job) {
        if (job.changeFailed)
            return;
        if (deleted)
            RememberUndo(UndoKind::Delete, deleted);
        ForgetSelection();
        ClearEditor();
    });
}

void Ctallowpine_addressbook_GUI::RememberUndo(UndoKind kind, std::shared_ptr<ContactRecord> record)
{
    std::string name = record->firstName;
    if (record->lastName[0] != '\0')
        name += std::string(name.empty() ? "" : " ") + record->lastName;
    m_undo.reset(new UndoStep{kind, std::move(record), name});
}

// The change is taken back by the change that undoes it: the added contact deleted, the edited
// one stored as it was, the deleted one added again under its identifier (so phones and the
// history know it as the same contact). A refused undo is told and can be tried again.
void Ctallowpine_addressbook_GUI::OnUndo()
{
    if (!m_table || Busy() || m_mode != PanelMode::Browse)
        return;
    if (!m_undo) {
        m_status->value(uitext::Tr("Undo_Nothing", "Nothing to undo.").c_str());
        return;
    }
    const std::shared_ptr<ContactRecord> record = m_undo->record;
    const UndoKind kind = m_undo->kind;
    CContactsPager::Change change = [record, kind](Ctallowpine_addressbookTable& table, std::string& failure) {
        if (kind == UndoKind::Add) {
            const std::string clsid = record->CLSID;
            return table.DeleteRecord("CLSID", &clsid, 0, failure);
        }
        return kind == UndoKind::Edit ? table.UpdateRecordString(*record, &failure)
                                      : table.InsertRecord(*record, &failure);
    };
    std::string done = kind == UndoKind::Add    ? uitext::Tr("Undo_Added", "Undone: adding {1}.")
                       : kind == UndoKind::Edit ? uitext::Tr("Undo_Edited", "Undone: the changes to {1}.")
                                                : uitext::Tr("Undo_Deleted", "Undone: deleting {1}.");
    done = uitext::Format(done, {m_undo->name});
    RunPagerJob(m_pager->ChangeAndReload(Choices(), std::move(change)), [this, record, kind, done](const CPagerJob& job) {
        if (job.changeFailed)
            return;
        m_undo.reset();
        if (kind == UndoKind::Add && m_selectedClsid == record->CLSID) {
            ForgetSelection();
            ClearEditor();
        } else if (kind == UndoKind::Edit && m_selectedClsid == record->CLSID) {
            m_shown = record;
            ShowContact(*record);
        }
        m_status->value(done.c_str());
        m_status->position(0);
    });
}

// Loads the contact into the editor and the photo box. A contact without a photo empties the box
// and the record's photo, so that saving it never stores the photo of the contact shown before.
void Ctallowpine_addressbook_GUI::SelectContact(const std::string& clsid)
{
    if (!m_table)
        return;
    if (Busy()) {
        m_chosenWhileBusy = clsid;
        return;
    }
    // A photo chosen for the contact shown before does not belong to this one.
    m_pending.clear();
    struct Lookup {
        ContactRowMap rows;
        std::string error;
        bool ok = false;
    };
    auto lookup = std::make_shared<Lookup>();
    Ctallowpine_addressbookTable* table = m_table.get();
    const auto find = [table, clsid, lookup](const std::atomic<bool>&) {
        lookup->ok = table->FindRecords("CLSID", "=", clsid, lookup->rows, &lookup->error);
    };
    m_requests.Start(find, [this, clsid, lookup] {
        if (!lookup->ok) {
            m_selectedClsid.clear();
            Alert(uitext::Tr("Msg_ContactNotLoaded", "The contact could not be loaded: ") + lookup->error);
        } else if (lookup->rows.empty()) {
            // The editor keeps the contact shown before; it must not be saved under this identifier.
            m_selectedClsid.clear();
            Alert(uitext::Tr("Msg_ContactGone", "The contact could not be found; it may have been deleted."));
        } else {
            m_selectedClsid = clsid;
            m_shown = std::make_shared<ContactRecord>(lookup->rows.begin()->second);
            ShowContact(*m_shown);
        }
        LoadChosenWhileBusy();
    });
}

// ---- find, sort and paging --------------------------------------------------------------------

PagerChoices Ctallowpine_addressbook_GUI::Choices() const
{
    PagerChoices choices;
    choices.sortFieldChosen = m_sortField->value() > 0;
    choices.sortOrderChosen = m_sortOrder->value() > 0;
    choices.findFieldChosen = m_findField->value() > 0;
    return choices;
}

// The job's requests run on the request thread; the pager takes its result back here, on the
// toolkit's thread, and the grid, the position line and the page size choice show it. A job that
// is cancelled is dropped: the panel stays as it was.
void Ctallowpine_addressbook_GUI::RunPagerJob(CPagerJob job, std::function<void(const CPagerJob&)> after)
{
    // An opening that was cancelled is made first (it brings the first page).
    if (!m_opened) {
        Open();
        return;
    }
    // "All" reloaded stays where it was scrolled: the job brings the block of the view's top row.
    int first = 0, last = 0;
    if (job.keepsView && job.state.pageSize == 0 && m_grid->ShowsBlocks() && m_grid->ViewRows(first, last))
        job.state.pageStart = CRowBlocks::BlockOf(static_cast<uint32_t>(first)) * CRowBlocks::kBlockRows;
    auto shared = std::make_shared<CPagerJob>(std::move(job));
    const CContactsPager* pager = m_pager.get();
    m_requests.Start([pager, shared](const std::atomic<bool>& cancelled) { pager->Run(*shared, &cancelled); },
                     [this, shared, after = std::move(after)] {
                         ShowPagerJob(*shared);
                         ScheduleBackground();
                         if (after)
                             after(*shared);
                         // A row chosen on the page before does not stand on a new page.
                         if (shared->pageLoaded)
                             m_chosenWhileBusy.clear();
                         LoadChosenWhileBusy();
                     });
}

void Ctallowpine_addressbook_GUI::ShowPagerJob(CPagerJob& job)
{
    const uint32_t shownOwnersTotal = m_pager->State().ownersTotal;
    m_pager->Apply(job);
    if (m_pager->State().ownersTotal != shownOwnersTotal || m_pageSizeChoice->size() <= 1)
        FillPageSizeItems();
    if (job.pageLoaded) {
        m_failedFetch.reset();
        if (m_pager->State().pageSize == 0)
            ShowAllRows(job);
        else
            m_grid->SetData(m_headerMap, std::move(job.rows), m_pager->State().pageStart + 1);
        if (m_mode == PanelMode::Browse)
            KeepSelectionIfListed();
        m_shownPageSizeEntry = m_pageSizeChoice->value();
        ShowPosition();
        ShowSortMark();
    } else if (m_shownPageSizeEntry >= 0) {
        // The grid still shows pages of the size before; the choice says so again.
        m_pageSizeChoice->value(m_shownPageSizeEntry);
    }
    for (const std::string& text : job.alerts)
        Alert(text);
}

void Ctallowpine_addressbook_GUI::ShowAllRows(const CPagerJob& job)
{
    const bool keepView = job.keepsView && m_grid->ShowsBlocks();
    m_blocks.Reset(m_pager->State().total);
    CRowBlocks::Fetch fetch = CRowBlocks::FetchOf(CRowBlocks::BlockOf(m_pager->State().pageStart));
    fetch.generation = m_blocks.Generation();
    m_blocks.Store(fetch, job.rows);
    m_grid->ShowBlocks(m_headerMap, &m_blocks, keepView);
}

void Ctallowpine_addressbook_GUI::ScheduleBackground()
{
    if (m_backgroundScheduled)
        return;
    m_backgroundScheduled = true;
    Fl::add_timeout(0.0, BackgroundWhenIdle, this);
}

void Ctallowpine_addressbook_GUI::BackgroundWhenIdle(void* data)
{
    auto* panel = static_cast<Panel*>(data);
    panel->m_backgroundScheduled = false;
    panel->StartBackground();
}

// A job of the window's own comes first: what it brings replaces the blocks, and its done asks
// for the background again.
void Ctallowpine_addressbook_GUI::StartBackground()
{
    if (!m_table || !m_opened || Busy() || m_rowRequests.Busy())
        return;
    if (m_pager->State().totalPending) {
        CountPendingTotal();
        return;
    }
    if (!m_grid->ShowsBlocks())
        return;
    ShowPosition();
    int first = 0, last = 0;
    if (!m_grid->ViewRows(first, last))
        return;
    m_blocks.DropFar(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    const std::optional<CRowBlocks::Fetch> wanted =
        m_blocks.Wanted(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    if (!wanted || (m_failedFetch && m_failedFetch->block == wanted->block &&
                    m_failedFetch->generation == wanted->generation))
        return;
    FetchBlock(*wanted);
}

void Ctallowpine_addressbook_GUI::FetchBlock(const CRowBlocks::Fetch& fetch)
{
    struct Result {
        RowTextMap rows;
        std::string error;
        bool ok = false;
    };
    auto result = std::make_shared<Result>();
    const CContactsPager* pager = m_pager.get();
    const PagerState state = m_pager->State();
    const IntTextMap columns = m_pager->Columns();
    m_rowRequests.Start(
        [pager, state, columns, fetch, result](const std::atomic<bool>&) {
            result->ok = pager->FetchBlock(state, columns, fetch, result->rows, result->error);
        },
        [this, fetch, result] {
            if (!result->ok) {
                // A cancelled fetch is asked for again; a refused one waits for the list to change.
                if (result->error != IEndpointClient::kCancelled) {
                    m_failedFetch = fetch;
                    m_status->value((uitext::Tr("Msg_ContactsNotLoaded", "The contacts could not be loaded: ") +
                                     result->error)
                                        .c_str());
                }
                ScheduleBackground();
                return;
            }
            const CRowBlocks::Outcome outcome = m_blocks.Store(fetch, result->rows);
            if (outcome == CRowBlocks::Outcome::Moved)
                m_pager->CountAgainLater();
            if (outcome != CRowBlocks::Outcome::Stale) {
                m_grid->BlocksChanged();
                ShowSelectedRow();
                ShowPosition();
            }
            ScheduleBackground();
        });
}

void Ctallowpine_addressbook_GUI::CountPendingTotal()
{
    auto job = std::make_shared<CPagerJob>(m_pager->CountPending());
    const CContactsPager* pager = m_pager.get();
    m_rowRequests.Start([pager, job](const std::atomic<bool>& cancelled) { pager->Run(*job, &cancelled); },
                        [this, job] {
                            // A total other than the one the blocks were fetched in says that the
                            // list changed since: they are fetched again.
                            if (m_pager->TakeCountedTotal(*job) && m_grid->ShowsBlocks() &&
                                m_pager->State().total != m_blocks.Total()) {
                                m_blocks.Reset(m_pager->State().total);
                                m_grid->BlocksChanged();
                            }
                            ShowPosition();
                            ScheduleBackground();
                        });
}

void Ctallowpine_addressbook_GUI::ScrollAll(int rows)
{
    int first = 0, last = 0;
    if (!m_grid->ViewRows(first, last))
        return;
    const int shown = std::max(1, last - first);
    int top = first + rows * shown;
    top = std::max(0, std::min(top, m_grid->rows() - 1));
    m_grid->row_position(top);
    m_grid->redraw();
}

// While a request has been outstanding for a moment: the status line says so, the busy cursor and
// a Cancel button show, and the controls that would send another request look inactive.
void Ctallowpine_addressbook_GUI::ShowBusy(bool busy)
{
    for (Fl_Widget* widget : std::initializer_list<Fl_Widget*>{m_first, m_prev, m_next, m_last, m_find, m_sort,
                                                                m_pageSizeChoice, m_addNew, m_edit, m_done,
                                                                m_delete, m_export, m_import, m_history, m_trash})
        busy ? widget->deactivate() : widget->activate();
    if (busy) {
        m_statusBeforeBusy = m_status->value();
        m_status->value(uitext::Tr("Busy_Waiting", "Waiting… (Esc cancels)").c_str());
        m_status->position(0); // the start of the text shows when it is longer than the field
        m_stop->show();
    } else {
        m_status->value(m_statusBeforeBusy.c_str());
        m_stop->hide();
    }
    if (Fl_Window* shown = window())
        shown->cursor(busy ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    redraw();
}

void Ctallowpine_addressbook_GUI::CancelRequest()
{
    if (m_inBackground) {
        m_backgroundCancelled = true;
        m_table->Client().CancelRequests();
        return;
    }
    m_requests.Cancel();
    m_chosenWhileBusy.clear();
}

void Ctallowpine_addressbook_GUI::LoadChosenWhileBusy()
{
    if (!m_chosenWhileBusy.empty() && !Busy())
        SelectContact(std::exchange(m_chosenWhileBusy, std::string()));
}

void Ctallowpine_addressbook_GUI::LoadPage()
{
    if (m_table && !Busy())
        RunPagerJob(m_pager->LoadCurrent(Choices()));
}

// Fills the page size choice for the owner's total whenever the total (or the page size the
// entries are counted in) has changed since the last fill, also when the total is below one page,
// so that "All" can always be chosen.
void Ctallowpine_addressbook_GUI::FillPageSizeItems()
{
    const uint32_t total = m_pager->State().ownersTotal;
    const uint16_t step = m_pager->ItemsPageSize();
    const int entries = m_pageSizeChoice->size() - 1;
    if (entries > 0 && m_itemsTotal == total && m_itemsStep == step)
        return;
    const int remembered = m_pageSizeChoice->value();
    m_pageSizeChoice->clear();
    for (const std::string& item : m_pager->PageSizeEntries(uitext::Tr("PageSize_All", "All"),
                                                            uitext::Tr("PageSize_Items", "Items {1}")))
        AddChoiceItem(m_pageSizeChoice, item);
    m_itemsTotal = total;
    m_itemsStep = step;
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
    if (Busy()) {
        m_pageSizeChoice->value(m_shownPageSizeEntry);
        return;
    }
    // The first entry is "All" in every language.
    const uint16_t size =
        m_pageSizeChoice->value() == 0 ? 0 : addressbook::PageSizeFromChoiceText(m_pageSizeChoice->text());
    RunPagerJob(m_pager->PageSize(Choices(), size));
}

// In "All" the paging buttons and keys move the view instead: a screenful, or to either end.
void Ctallowpine_addressbook_GUI::OnFirst()
{
    if (m_grid->ShowsBlocks())
        ScrollAll(-m_grid->rows());
    else if (m_table && !Busy())
        RunPagerJob(m_pager->First(Choices()));
}

void Ctallowpine_addressbook_GUI::OnPrev()
{
    if (m_grid->ShowsBlocks())
        ScrollAll(-1);
    else if (m_table && !Busy())
        RunPagerJob(m_pager->Prev(Choices()));
}

void Ctallowpine_addressbook_GUI::OnNext()
{
    if (m_grid->ShowsBlocks())
        ScrollAll(1);
    else if (m_table && !Busy())
        RunPagerJob(m_pager->Next(Choices()));
}

void Ctallowpine_addressbook_GUI::OnLast()
{
    // The end of what is there now: contacts added or deleted elsewhere since the count move it.
    if (m_grid->ShowsBlocks()) {
        m_pager->CountAgainLater();
        ScrollAll(m_grid->rows());
    }
    else if (m_table && !Busy())
        RunPagerJob(m_pager->Last(Choices()));
}

// Takes the find criteria from the controls; the field choice's entry names its column, and the
// column's type is that column's own (looked up by name).
void Ctallowpine_addressbook_GUI::OnFind()
{
    if (!m_table || Busy())
        return;
    // One filter at a time: a find ends the search.
    m_search->value("");
    FindRequest find;
    find.value = m_findValue->value();
    find.column = ChoiceColumn(m_findField);
    find.comparison = m_comparison->value();
    const int descriptor = find.column.empty() ? -1 : m_descriptors->FindColumn(find.column);
    find.columnType = descriptor >= 0 ? m_descriptors->GetColumnType(static_cast<size_t>(descriptor)) : "";
    RunPagerJob(m_pager->Find(Choices(), find));
}

// The search box's text paused or was emptied: the matching contacts from the first page. While a
// request is outstanding the search waits for it.
void Ctallowpine_addressbook_GUI::OnSearch()
{
    Fl::remove_timeout(SearchWhenIdle, this);
    if (!m_table)
        return;
    if (Busy()) {
        Fl::add_timeout(0.1, SearchWhenIdle, this);
        return;
    }
    // One filter at a time: the search ends a find.
    m_findValue->value("");
    RunPagerJob(m_pager->Search(Choices(), m_search->value()));
}

void Ctallowpine_addressbook_GUI::SearchWhenIdle(void* data)
{
    static_cast<Ctallowpine_addressbook_GUI*>(data)->OnSearch();
}

void Ctallowpine_addressbook_GUI::OnSort()
{
    if (m_table && !Busy())
        RunPagerJob(m_pager->Sort(Choices(), ChoiceColumn(m_sortField), m_sortOrder->value()));
}
