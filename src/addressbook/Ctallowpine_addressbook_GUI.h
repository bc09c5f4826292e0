#pragma once

#include "config/CUiTextCatalog.h"
#include "contacts/ContactRecord.h"
#include "contacts/ContactsPager.h"
#include "contacts/CsvExportFields.h"
#include "remotedb/CCurl_Web_Interface.h"
#include "widgets/CRequestRunner.h"
#include "widgets/QuestionDialog.h"
#include "widgets/VersionList.h"

#include <atomic>
#include <FL/Fl_Group.H>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ColumnDescriptorList;
class CQuickSearch;
class CWidgetScroll;
class Fl_Box;
class Fl_Button;
class Fl_Choice;
class Fl_Image;
class Fl_Input;
class Fl_Native_File_Chooser;
class Ctallowpine_addressbookTable;
class Ctallowpine_addressbookTabView;
struct CameraDevice;

// The address book tab: one page of the owner's contacts in a grid, the record editor, find, sort
// and paging, the contact photo (file, clipboard, webcam) and the CSV export. The pager holds where
// the grid stands; every request runs off the toolkit's thread, and while one is outstanding the
// actions that would send another are ignored (Escape cancels it).
class Ctallowpine_addressbook_GUI : public Fl_Group {
public:
    enum class PanelMode { Browse = 0, AddNew = 1, Edit = 2 };

    // The photo chosen since the last save: a generated name and the JPEG bytes.
    struct PendingPhoto {
        std::string name;
        std::string bytes;
    };

    // The questions, alerts and file choices of the panel; the defaults are the toolkit's dialogs.
    struct Dialogs {
        std::function<void(const std::string& text)> alert;
        // True for "Yes".
        std::function<bool(const std::string& question)> ask;
        // The chosen path, or empty when the user cancelled. With a file name in saveAs the chooser
        // asks where to save and proposes that name; otherwise it picks an existing file.
        std::function<std::string(const std::string& title, const std::string& filter, const std::string& saveAs)>
            chooseFile;
        // Before leaving unsaved changes: save them, drop them, or stay.
        std::function<questiondialog::SaveAnswer(const std::string& question)> askSave;
        // The list of versions or deleted contacts: the entry to restore, or -1.
        std::function<int(const versionlist::Texts& texts, const std::vector<std::string>& lines)> chooseEntry;
    };

    Ctallowpine_addressbook_GUI(int X, int Y, int W, int H, const char* L, bool ownerUnquoted,
                                const char* ownerColumn /*may be null*/, uint64_t ownerId, const std::string& text1,
                                const std::string& text2, IEndpointClient* client = nullptr /*the program's*/);
    ~Ctallowpine_addressbook_GUI() override;

    // At the size it was built with every control stands where it was placed; larger, the grid
    // and the record editor take the room (more rows, wider columns) and the buttons keep their
    // sizes, those at the right moving with the right edge.
    void resize(int X, int Y, int W, int H) override;
    // Page Up and Page Down page through the contacts; Escape cancels an outstanding request; F5,
    // Ctrl+N, Ctrl+F, and in the grid Home, End and Delete (see KeyAction).
    int handle(int event) override;
    // Sorts by the grid column whose header was clicked: ascending, or descending when the page is
    // already sorted ascending on that column.
    void SortByGridColumn(int gridColumn);

    // A new contact or an edit holds something typed (or a photo chosen) that is not saved.
    bool HasUnsavedChanges() const;
    // Before the window closes: true when nothing unsaved is left. With unsaved changes it asks
    // "Save changes to …?": Save saves them first (and stays when the save is refused or fails),
    // Discard drops them, Cancel stays.
    bool ConfirmLeave();

    // Replaces the dialogs (tests answer them without a user).
    void SetDialogs(const Dialogs& dialogs) { m_dialogs = dialogs; }

    // Loads the contact into the editor (off the toolkit's thread, like every request). A contact
    // chosen while another request is outstanding is loaded after it, unless that request brought
    // another page.
    void SelectContact(const std::string& clsid);
    // Fetches the current page again (the grid keeps what it shows when that fails).
    void LoadPage();
    // A request to the endpoint is outstanding.
    bool Busy() const { return m_requests.Busy(); }
    // A request of the background is outstanding or about to start: a block of rows for "All" near
    // the view, or the count of a total left pending.
    bool FetchingInBackground() const { return m_rowRequests.Busy() || m_backgroundScheduled; }
    // The blocks of rows "All" holds.
    const CRowBlocks& AllRows() const { return m_blocks; }
    // Whether an export or an import is at work off the toolkit's thread (the Cancel button and
    // Escape stop it).
    bool Exporting() const { return m_inBackground; }
    // Stops waiting for the outstanding request, or stops the export, and ends the transfer; the
    // panel stays as it was.
    void CancelRequest();

    // Button actions; the callbacks of the controls forward here.
    void OnAddNew();
    void OnEdit();
    void OnCancel();
    void OnDone();
    void OnDelete();
    void OnFirst();
    void OnPrev();
    void OnNext();
    void OnLast();
    void OnFind();
    void OnSearch();
    void OnSort();
    void OnPageSize();
    void OnUploadImage();
    void OnClipboard();
    void OnOpenCam();
    void OnImageView();
    void OnWebView();
    void OnExport();
    void OnImport();
    // History: the selected contact's versions (when, by which route, what changed); the one
    // chosen is restored. Trash: the contacts deleted and not back; the one chosen is added again.
    void OnHistory();
    void OnTrash();
    // Ctrl+Z: takes back the last change made in this window (an added, edited or deleted contact),
    // once; the status line says what was undone.
    void OnUndo();
    // Whether there is a change to take back, and what it was.
    enum class UndoKind { Add, Edit, Delete };
    bool CanUndo() const { return m_undo != nullptr; }

    // What tests and the main window read.
    PanelMode Mode() const { return m_mode; }
    const std::string& SelectedClsid() const { return m_selectedClsid; }
    const ContactRecord& CurrentRecord() const { return *m_record; }
    const std::vector<PendingPhoto>& Pending() const { return m_pending; }
    // Column names of the field choice entries 1, 2 ... (entry 0 is "None").
    const std::vector<std::string>& ChoiceColumns() const { return m_choiceColumns; }
    const std::string& FindColumn() const { return m_pager->State().findColumn; }
    const std::string& FindOperator() const { return m_pager->State().findOperator; }
    const std::string& FindColumnType() const { return m_pager->State().findColumnType; }
    const std::string& SortColumn() const { return m_pager->State().sortColumn; }
    const std::string& SortDirection() const { return m_pager->State().sortDirection; }
    uint32_t Total() const { return m_pager->State().total; }
    uint32_t PageStart() const { return m_pager->State().pageStart; }
    uint16_t PageSize() const { return m_pager->State().pageSize; }
    const CContactsPager& Pager() const { return *m_pager; }
    // The page's row texts as the grid shows them.
    const RowTextMap& Rows() const;
    const IntTextMap& Headers() const { return m_headerMap; }
    const IntTextMap& Columns() const { return m_pager->Columns(); }
    Ctallowpine_addressbookTabView* Grid() const { return m_grid; }
    CWidgetScroll* Editor() const { return m_editor; }
    Ctallowpine_addressbookTable* Table() const { return m_table.get(); }
    const ColumnDescriptorList& Descriptors() const { return *m_descriptors; }
    Fl_Box* PhotoBox() const { return m_photoBox; }
    // "Contacts 11–15 of 41" under the grid; the mode line says when a contact is being added or edited.
    Fl_Box* PositionLine() const { return m_positionLine; }
    Fl_Box* ModeLine() const { return m_modeLine; }
    Fl_Input* StatusLine() const { return m_status; }
    Fl_Input* FindValueInput() const { return m_findValue; }
    CQuickSearch* SearchBox() const { return m_search; }
    Fl_Choice* PageSizeChoice() const { return m_pageSizeChoice; }
    Fl_Choice* SortOrderChoice() const { return m_sortOrder; }
    Fl_Choice* SortFieldChoice() const { return m_sortField; }
    Fl_Choice* ComparisonChoice() const { return m_comparison; }
    Fl_Choice* FindFieldChoice() const { return m_findField; }
    Fl_Choice* CameraChoice() const { return m_cameraChoice; }
    Fl_Button* AddNewButton() const { return m_addNew; }
    Fl_Button* EditButton() const { return m_edit; }
    Fl_Button* DoneButton() const { return m_done; }
    Fl_Button* CancelButton() const { return m_cancel; }
    Fl_Button* DeleteButton() const { return m_delete; }
    Fl_Button* ExportButton() const { return m_export; }
    Fl_Button* ImportButton() const { return m_import; }
    Fl_Button* SortButton() const { return m_sort; }
    Fl_Button* FindButton() const { return m_find; }
    Fl_Button* WebViewButton() const { return m_webView; }
    Fl_Button* FirstButton() const { return m_first; }
    Fl_Button* PrevButton() const { return m_prev; }
    Fl_Button* NextButton() const { return m_next; }
    Fl_Button* LastButton() const { return m_last; }
    Fl_Button* UploadImageButton() const { return m_upImage; }
    Fl_Button* OpenCamButton() const { return m_openCam; }
    Fl_Button* ImageViewButton() const { return m_imageView; }
    Fl_Button* ClipboardButton() const { return m_clipboard; }
    Fl_Button* HistoryButton() const { return m_history; }
    Fl_Button* TrashButton() const { return m_trash; }
    // Shown with the busy text while a request is slow; pressing it cancels the request.
    Fl_Button* StopButton() const { return m_stop; }

private:
    using Action = void (Ctallowpine_addressbook_GUI::*)();
    static Action KeyAction(int key, bool control, bool inGrid);
    void OnAddNewFromKeyboard();
    // Opens the target with the desktop's opener; when no program opens it, the failure is shown.
    void OpenWatched(const std::string& target, const std::string& failure);
    static void SearchWhenIdle(void* data);
    // Inserts (adding) or updates the record, reloads, and leaves the editor on the saved contact.
    void Save(const std::shared_ptr<ContactRecord>& saved, bool adding);
    void FocusFindValue();
    Fl_Button* MakeImageButton(int X, int Y, const char* file, const char* key, const char* defaultText,
                               Fl_Callback* callback);
    void SetMode(PanelMode mode);
    void ShowPosition();
    void ShowSortMark();
    void FitTexts();
    void RememberPlacements();
    void ShowPhoto(const std::string& bytes);
    void ShowPhotoFile(const std::string& path);
    void ClearPhoto();
    void StorePending(const std::string& bytes);
    void FillPageSizeItems();
    void Open();
    PagerChoices Choices() const;
    // Runs the pager's job off the toolkit's thread, then shows what it brought and calls after.
    void RunPagerJob(CPagerJob job, std::function<void(const CPagerJob&)> after = {});
    void ShowPagerJob(CPagerJob& job);
    // "All": the job's block of rows becomes the first the grid holds.
    void ShowAllRows(const CPagerJob& job);
    // The background's next request, once the toolkit is idle: the count of a total left pending,
    // then the nearest block of "All" the view lacks. One at a time; each asks for the next.
    void ScheduleBackground();
    static void BackgroundWhenIdle(void* data);
    void StartBackground();
    void FetchBlock(const CRowBlocks::Fetch& fetch);
    void CountPendingTotal();
    // "All": selects the row of the selected contact when a held block has it.
    void ShowSelectedRow();
    // "All": moves the view by rows (Page Up and Down) or to the first or last row.
    void ScrollAll(int rows);
    void ShowBusy(bool busy);
    void ShowContact(const ContactRecord& found);
    // Loads the contact chosen while a request was outstanding, if any.
    void LoadChosenWhileBusy();
    void ForgetSelection();
    void ClearEditor();
    // The editor's values as entering the mode left them, to tell later whether anything changed.
    void RememberEditorValues();
    // After a page came: the selected contact stays selected when it is listed; otherwise it is
    // let go and the editor cleared, so that it never shows a contact that is not listed.
    void KeepSelectionIfListed();
    static void ShowDeferredAlerts(void* data);
    void Alert(const std::string& text);
    bool Ask(const std::string& question);
    std::string ChooseFile(const std::string& title, const std::string& filter, const std::string& saveAs);
    // The column name of a field choice's current entry; empty for "None".
    std::string ChoiceColumn(const Fl_Choice* choice) const;
    // Runs work on a helper thread while this thread shows the table's progress texts and keeps
    // handling events; only Cancel and Escape work meanwhile (work sees m_backgroundCancelled).
    bool RunInBackground(const std::function<bool()>& work);
    bool RunExportFetch(const FieldPairList& fields, const std::string& delimiter, CsvLineList& lines,
                        std::string& failure);
    void ExportCsv();
    void ExportVCards(bool selectedOnly);
    // Writes an export to the file the user chooses, and offers to open its folder.
    // thanks: the question after writing, with {1} for the folder.
    void SaveExport(const std::string& title, const std::string& filter, const std::string& name,
                    const std::string& thanks, const std::function<bool(const std::string& path)>& write);

    CUiTextCatalog m_texts;
    std::vector<PendingPhoto> m_pending;
    std::unique_ptr<ContactRecord> m_record;
    std::string m_languageFile;
    // The owner's total and the page size the page size choice was last filled for.
    uint32_t m_itemsTotal = 0;
    uint16_t m_itemsStep = 0;
    int m_shownPageSizeEntry = -1;
    bool m_constructed = false;
    bool m_opened = false;  // the description, the count and the first page have come
    std::vector<std::string> m_deferredAlerts;
    bool m_ownerUnquoted;
    PanelMode m_mode = PanelMode::Browse;
    std::string m_selectedClsid;
    std::string m_ownerColumn;
    uint64_t m_ownerId = 0;
    IntTextMap m_headerMap;
    std::unique_ptr<ColumnDescriptorList> m_descriptors;
    std::unique_ptr<Ctallowpine_addressbookTable> m_table;
    std::unique_ptr<CContactsPager> m_pager;
    std::vector<CameraDevice> m_cameras;

    Ctallowpine_addressbookTabView* m_grid = nullptr;
    CWidgetScroll* m_editor = nullptr;
    Fl_Box* m_photoBox = nullptr;
    Fl_Input* m_status = nullptr;
    Fl_Input* m_findValue = nullptr;
    CQuickSearch* m_search = nullptr;
    Fl_Choice* m_pageSizeChoice = nullptr;
    Fl_Choice* m_sortOrder = nullptr;
    Fl_Choice* m_sortField = nullptr;
    Fl_Choice* m_comparison = nullptr;
    Fl_Choice* m_findField = nullptr;
    Fl_Choice* m_cameraChoice = nullptr;
    Fl_Button* m_addNew = nullptr;
    Fl_Button* m_edit = nullptr;
    Fl_Button* m_done = nullptr;
    Fl_Button* m_cancel = nullptr;
    Fl_Button* m_delete = nullptr;
    Fl_Button* m_sort = nullptr;
    Fl_Button* m_export = nullptr;
    Fl_Button* m_webView = nullptr;
    Fl_Button* m_find = nullptr;
    Fl_Button* m_first = nullptr;
    Fl_Button* m_last = nullptr;
    Fl_Button* m_next = nullptr;
    Fl_Button* m_prev = nullptr;
    Fl_Button* m_upImage = nullptr;
    Fl_Button* m_openCam = nullptr;
    Fl_Button* m_imageView = nullptr;
    Fl_Button* m_clipboard = nullptr;
    Fl_Button* m_history = nullptr;
    Fl_Button* m_trash = nullptr;
    // The entries a version list shows, and restoring the one chosen.
    void RestoreChosen(const std::vector<Ctallowpine_addressbookTable::ContactVersion>& entries,
                       const std::vector<std::string>& lines, const versionlist::Texts& texts, const std::string& done);
    std::unique_ptr<Fl_Native_File_Chooser> m_chooser;
    std::unique_ptr<Fl_Image> m_photoImage;
    std::vector<std::unique_ptr<Fl_Image>> m_buttonImages;
    std::vector<std::string> m_choiceColumns;
    Dialogs m_dialogs;

    // Where each control stood, relative to the panel, at the size the panel was built with.
    struct Placement {
        Fl_Widget* widget;
        int x, y, w, h;
    };
    std::vector<Placement> m_placements;
    int m_baseW = 0;
    int m_baseH = 0;
    // First and last name of the selected contact, for the questions that name it.
    std::string m_selectedName;
    Fl_Box* m_positionLine = nullptr;
    std::string m_positionRangeText, m_positionRangeOfManyText, m_positionNoneText, m_positionNoMatchText;
    std::string m_digitGroupText;  // between groups of three digits in the position line
    Fl_Box* m_modeLine = nullptr;
    Fl_Button* m_stop = nullptr;
    Fl_Button* m_import = nullptr;
    bool m_inBackground = false;
    std::atomic<bool> m_backgroundCancelled{false};
    std::string m_statusBeforeBusy;
    std::string m_chosenWhileBusy;
    std::vector<std::string> m_editorValues;
    // The selected contact as it was loaded (or last saved here): what an undo of its edit or
    // delete gives back, photo and all.
    std::shared_ptr<ContactRecord> m_shown;
    struct UndoStep {
        UndoKind kind;
        std::shared_ptr<ContactRecord> record; // added: the new contact; edited, deleted: as it was
        std::string name;
    };
    std::unique_ptr<UndoStep> m_undo;
    void RememberUndo(UndoKind kind, std::shared_ptr<ContactRecord> record);
    CRowBlocks m_blocks;
    bool m_backgroundScheduled = false;
    // The block whose fetch failed, in the blocks' generation then: not asked for again until the
    // list changes.
    std::optional<CRowBlocks::Fetch> m_failedFetch;
    // Last: they are destroyed first, so no request outlives the table and the pager it uses.
    CRequestRunner m_rowRequests;
    CRequestRunner m_requests;
};
