#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "config/CIniFileAccess.h"
#include "contactio/ContactMapping.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/RecordValidation.h"
#include "imaging/DShowCamera.h"
#include "security/Base64.h"
#include "NetTestSupport.h"
#include "ScriptedEndpoint.h"
#include "support/KeyEvents.h"
#include "support/RunPumping.h"
#include "support/ServerProcess.h"
#include "widgets/CExportChoice.h"
#include "widgets/CImportPreview.h"
#include "widgets/CQuickSearch.h"
#include "widgets/CSVExportFLTK.h"
#include "widgets/CWidgetScroll.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Round_Button.H>
#include <boost/algorithm/string/predicate.hpp>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
// After gtest: the X11 headers define None.
#include <FL/fl_draw.H>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <sstream>
#include <sys/types.h>

// FLTK keeps this declaration in its platform header; the one line is enough for SetUp to open the
// display.
FL_EXPORT void fl_open_display();

namespace {

namespace fs = boost::filesystem;
using Panel = Ctallowpine_addressbook_GUI;


// Runs the event loop for roughly the given time. Fl::wait returns early when an event arrives,
// yet each return counts as a full 20 ms, so a busy loop ends sooner than asked. Use it to let
// events and drawing happen, and Settle to wait for an answer.
void Pump(double seconds)
{
    const double step = 0.02;
    for (double waited = 0; waited < seconds; waited += step)
        Fl::wait(step);
}

// The statement as the request log shows it inside the XML envelope.
std::string AsLogged(const std::string& sql)
{
    std::string out;
    // Turns LIKE 'N1%' into LIKE &apos;N1%&apos;. The last branch is a std::string, which gives
    // the whole conditional that type, so an ordinary character is appended as itself.
    for (char c : sql)
        out += c == '\'' ? "&apos;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// A real endpoint with a SQLite file, a program folder with the shipped pictures and en-US texts,
// and a window holding the panel of owner 7. Dialog answers are scripted and recorded.
class AddressBookPanel : public ::testing::Test {
protected:
    // The endpoint's database: the SQLite file in the program folder unless a fixture says otherwise.
    virtual bool OnMariaDb() const { return false; }

    void SetUp() override
    {
        m_database = DatabaseTarget(m_program.File("db.sqlite"));
        if (OnMariaDb()) {
            static std::unique_ptr<CMariaDbServer> server;
            if (!server)
                server = std::make_unique<CMariaDbServer>();
            ASSERT_TRUE(server->Running()) << server->Error();
            m_database = server->Target("orrindale_panel");
            setenv("ORRINDALE_DB_PASSWORD", "test-pass-1", 1);
        }
        m_server = StartEndpointFor(m_program, m_database);
        ASSERT_TRUE(m_server->Running());
        m_login = std::make_unique<CTestLogin>(m_database, 7);
        ASSERT_TRUE(m_login->LoggedIn());
        m_client = std::make_unique<CEndpointClient>();
        m_table = std::make_unique<Ctallowpine_addressbookTable>(*m_client);
        const std::string source = ORRINDALE_SOURCE_DIR;
        fs::create_directories(m_program.File("images"));
        for (const auto& entry : fs::directory_iterator(source + "/images"))
            if (entry.path().extension() == ".jpg")
                fs::copy_file(entry.path(), m_program.File("images/" + entry.path().filename().string()));
        const std::string language = "Window_apps_database/UserAppLanguage/en-US";
        fs::create_directories(m_program.File(language));
        fs::copy_file(source + "/" + language + "/tallowpine_addressbook.ini",
                      m_program.File(language + "/tallowpine_addressbook.ini"));
        // The process-wide camera lists the synthetic one (it is made on first use).
        setenv("ORRINDALE_SYNTHETIC_CAMERA", "1", 1);
        fl_open_display();
    }

    // Deleting the window deletes the panel with it, because an FLTK group owns its children. That
    // happens while the panel's client still exists, and the short pump then lets the event loop
    // finish what the closing left behind. m_panel dangles from here on.
    void TearDown() override
    {
        m_window.reset();
        Pump(0.05);
        m_login.reset();
    }

    // Stores one contact through the table class, not through the panel. The id, first name and
    // birthday go in front of the caller's fields, so those are set last. An ASSERT in a helper
    // leaves only the helper: the test is marked as failed but carries on.
    void AddContact(const std::string& id, int64_t owner, const std::string& first,
                    std::vector<std::pair<std::string, std::string>> more = {})
    {
        auto record = std::make_unique<ContactRecord>();
        Ctallowpine_addressbookTable::ClearRecord(*record);
        more.insert(more.begin(), {{"CLSID", id}, {"firstName", first}, {"birthday", "1990-05-01 00:00:00"}});
        std::string error;
        for (const auto& field : more)
            ASSERT_TRUE(SetContactField(*record, field.first, field.second, error)) << error;
        // The owner is a number in the record and is set directly, after the text fields. It
        // decides whether the panel of user 7 will list the contact.
        record->user_id = owner;
        ASSERT_TRUE(m_table->InsertRecord(*record, &error)) << error;
    }

    // Contacts of another user, which the logged-in user cannot write: made by the endpoint.
    void AddOthersContacts(uint32_t owner, int count)
    {
        EXPECT_EQ(RunEndpointAdmin(m_database,
                                   {"seed-contacts", "--owner", std::to_string(owner), "--count", std::to_string(count)}),
                  0);
    }

    // Reads the contact again from the endpoint with the fixture's own client, so a check sees
    // what was saved and not what the panel remembers. The result is null when no row has the id,
    // which is how the tests prove a delete.
    std::unique_ptr<ContactRecord> Stored(const std::string& id)
    {
        ContactRowMap rows;
        EXPECT_TRUE(m_table->FindRecords("CLSID", "=", id, rows));
        if (rows.empty())
            return nullptr;
        return std::make_unique<ContactRecord>(rows.begin()->second);
    }

    // Waits until the panel's outstanding request has been answered and shown.
    void Settle()
    {
        // The limit of 6000 waits of 10 ms keeps a request that gets no answer from hanging the
        // run: after about a minute at most the loop gives up and the test's own checks fail.
        for (int i = 0; i < 6000 && m_panel && m_panel->Busy(); ++i)
            Fl::wait(0.01);
        // Handles what is already due without waiting, so widgets are up to date when the caller
        // reads them.
        Fl::check();
    }

    // The same, then until the view of "All" has drawn and fetched what it needs.
    void SettleAll()
    {
        int quiet = 0;
        for (int i = 0; i < 6000 && m_panel && quiet < 3; ++i) {
            Fl::wait(0.01);
            quiet = m_panel->Busy() || m_panel->FetchingInBackground() ? 0 : quiet + 1;
        }
        Fl::check();
    }

    // Without settle the panel is returned while its opening (description, count, first page) may
    // still be outstanding.
    Panel& OpenPanel(bool settle = true)
    {
        m_window = std::make_unique<Fl_Double_Window>(870, 520, "Address book test");
        // The panel has a client of its own, made from the settings as they are now.
        m_panelClient = std::make_unique<CEndpointClient>();
        m_panel = new Panel(0, 0, 870, 520, "Contacts", true, "user_id", 7, "", "", m_panelClient.get());
        m_window->end();
        m_window->show();
        Panel::Dialogs dialogs;
        dialogs.alert = [this](const std::string& text) { m_alerts.push_back(text); };
        dialogs.ask = [this](const std::string& question) {
            m_questions.push_back(question);
            return m_answerYes;
        };
        dialogs.chooseFile = [this](const std::string& title, const std::string& filter, const std::string& saveAs) {
            m_filters.push_back(filter);
            m_chooserTitles.push_back(title);
            m_proposedNames.push_back(saveAs);
            return m_chosenFile;
        };
        dialogs.chooseEntry = [this](const versionlist::Texts& texts, const std::vector<std::string>& lines) {
            m_entryTitles.push_back(texts.title);
            m_entries = lines;
            return m_entryAnswer;
        };
        m_panel->SetDialogs(dialogs);
        if (settle) {
            Settle();
            Pump(0.1);
        }
        return *m_panel;
    }

    // The first cell text of every grid row (the running number) and one named column.
    std::vector<std::string> GridColumn(int column) const
    {
        // Holds only the rows now in the grid, in their order. Comparing it with a list therefore
        // checks the page's length and its sorting together.
        std::vector<std::string> cells;
        for (int r = 0; r < m_panel->Grid()->rows(); ++r)
            cells.push_back(m_panel->Grid()->CellText(r, column));
        return cells;
    }

    // Finds a column by the caption the user sees, or gives -1. Column 0 is the running number, so
    // a test that looks for a data column asserts a result above 0.
    int GridColumnOf(const std::string& caption) const
    {
        for (const auto& header : m_panel->Grid()->HeaderMap())
            if (header.second == caption)
                return header.first;
        return -1;
    }

    // Setting an FLTK choice by value() does not run its callback, so the callback is run by hand,
    // as a user's pick would do. The page it loads has arrived when this returns.
    void Choose(Fl_Choice* choice, int index)
    {
        choice->value(index);
        choice->do_callback(); Settle();
    }

    // Turns a column name into its position in the find and sort choices. These have one entry
    // ahead of the columns, so the first column is item 1; tests pick item 0 to choose no column.
    // An unknown name gives -1.
    int ChoiceIndexOf(const std::string& column) const
    {
        const auto& columns = m_panel->ChoiceColumns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == column)
                return static_cast<int>(i) + 1;
        return -1;
    }

    // Puts a value into the editor as if typed; nothing is saved until Done. Columns are named in
    // lower case here, such as firstname, while AddContact takes the record's own spelling,
    // firstName.
    void SetRow(const std::string& column, const std::string& value)
    {
        CWidgetScroll* editor = m_panel->Editor();
        ASSERT_GE(editor->FindRow(column), 0) << column;
        editor->SetRowValue(editor->FindRow(column), value, 255);
    }

    // Gives the text now in the editor, which may differ from the stored contact while it is being
    // edited.
    std::string RowValue(const std::string& column) const
    {
        CWidgetScroll* editor = m_panel->Editor();
        return editor->GetRowValue(editor->FindRow(column));
    }

    // Answers the next export: the format choice with CSV, then the field dialog: picks the
    // captions (all with "*") and leaves with Exit, or closes the window as its close box does.
    static void AnswerExportDialog(std::vector<std::string> captions, bool close = false)
    {
        static std::vector<std::string> chosen;
        static bool closing;
        chosen = std::move(captions);
        closing = close;
        AnswerExportChoice(CExportChoice::Format::Csv);
        Fl::add_timeout(0.4, [](void*) {
            for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
                if (auto* dialog = dynamic_cast<CSVExportFLTK*>(w)) {
                    if (closing) {
                        dialog->do_callback();
                        return;
                    }
                    for (const std::string& caption : chosen) {
                        if (caption == "*") {
                            dialog->AddAllButton()->do_callback();
                            continue;
                        }
                        for (int i = 1; i <= dialog->NotSelected()->size(); ++i)
                            if (caption == dialog->NotSelected()->text(i)) {
                                dialog->NotSelected()->value(i);
                                dialog->AddButton()->do_callback();
                                break;
                            }
                    }
                    dialog->ExitButton()->do_callback();
                    return;
                }
        });
    }

    // Answers the next export's format choice with the format given (OK), or closes it.
    static void AnswerExportChoice(CExportChoice::Format format, bool close = false)
    {
        static CExportChoice::Format chosen;
        static bool closing;
        chosen = format;
        closing = close;
        Fl::add_timeout(0.2, [](void*) {
            for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
                if (auto* choice = dynamic_cast<CExportChoice*>(w)) {
                    if (closing) {
                        choice->do_callback();
                        return;
                    }
                    choice->Choice(chosen)->setonly();
                    choice->OkButton()->do_callback();
                    return;
                }
        });
    }

    std::vector<std::string> PageSizeItems() const
    {
        std::vector<std::string> items;
        // The menu's size includes its terminating item, which has no text to read.
        for (int i = 0; i < m_panel->PageSizeChoice()->size() - 1; ++i)
            items.emplace_back(m_panel->PageSizeChoice()->text(i));
        return items;
    }

    // How many statements of that beginning the client has posted so far (as the request log shows them).
    static size_t Posted(const std::string& start)
    {
        // Counts in the whole log, which also holds the statements sent while the panel opened.
        // Tests therefore take a count before an action and compare it with the count afterwards.
        // The text may stand anywhere in a line, not only at its beginning.
        const std::string log = ReadProcessLog();
        size_t count = 0;
        for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1))
            ++count;
        return count;
    }

    CProgramFolderForTest m_program;
    std::string m_database;  // the endpoint's database target
    std::unique_ptr<CServerProcess> m_server;
    std::unique_ptr<CTestLogin> m_login;
    std::unique_ptr<CEndpointClient> m_client;
    std::unique_ptr<Ctallowpine_addressbookTable> m_table;
    std::unique_ptr<CEndpointClient> m_panelClient;
    std::unique_ptr<Fl_Double_Window> m_window;
    Panel* m_panel = nullptr;
    std::vector<std::string> m_alerts;
    std::vector<std::string> m_questions;
    std::vector<std::string> m_filters;
    std::vector<std::string> m_chooserTitles;
    std::vector<std::string> m_proposedNames;
    bool m_answerYes = false;
    std::string m_chosenFile;
    std::vector<std::string> m_entryTitles; // of the version lists shown
    std::vector<std::string> m_entries;     // the lines of the last one
    int m_entryAnswer = -1;
};

// The tests of "All" on both databases: how the endpoint continues a deep page differs between them.
class AddressBookAll : public AddressBookPanel, public ::testing::WithParamInterface<std::string> {
protected:
    bool OnMariaDb() const override { return GetParam() == "mariadb"; }
};

} // namespace

TEST_F(AddressBookPanel, PagesFindAndSortOverTwelveContacts)
{
    for (int i = 0; i < 12; ++i)
        AddContact("p-" + std::to_string(i), 7, (i < 10 ? "N0" : "N") + std::to_string(i));
    AddOthersContacts(8, 1);
    Panel& panel = OpenPanel();

    std::vector<std::string> items;
    for (int i = 0; i < panel.PageSizeChoice()->size() - 1; ++i)
        items.emplace_back(panel.PageSizeChoice()->text(i));
    EXPECT_EQ(items, (std::vector<std::string>{"All", "Items 005", "Items 010", "Items 015"}));
    EXPECT_EQ(panel.Total(), 12u);
    const int first = GridColumnOf("First name");
    ASSERT_GT(first, 0);
    EXPECT_EQ(GridColumn(first), (std::vector<std::string>{"N00", "N01", "N02", "N03", "N04"}));
    EXPECT_TRUE(boost::algorithm::contains(ReadProcessLog(), "where user_id=7   LIMIT 0, 5 "));

    struct Step {
        Fl_Button* button;
        uint32_t start;
        std::vector<std::string> numbers;
        const char* firstName;
    };
    const Step steps[] = {
        {panel.NextButton(), 5, {"00000006", "00000007", "00000008", "00000009", "00000010"}, "N05"},
        {panel.LastButton(), 10, {"00000011", "00000012"}, "N10"},
        {panel.NextButton(), 10, {"00000011", "00000012"}, "N10"},
        {panel.PrevButton(), 5, {"00000006", "00000007", "00000008", "00000009", "00000010"}, "N05"},
        {panel.FirstButton(), 0, {"00000001", "00000002", "00000003", "00000004", "00000005"}, "N00"},
        {panel.PrevButton(), 0, {"00000001", "00000002", "00000003", "00000004", "00000005"}, "N00"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.firstName);
        step.button->do_callback(); Settle();
        EXPECT_EQ(panel.PageStart(), step.start);
        EXPECT_EQ(GridColumn(0), step.numbers);
        EXPECT_EQ(panel.Grid()->CellText(0, first), step.firstName);
    }

    // Find: first name LIKE N1%, then sort descending by first name; both keep to the owner.
    panel.FindValueInput()->value("N1%");
    panel.FindFieldChoice()->value(ChoiceIndexOf("firstname"));
    panel.ComparisonChoice()->value(7);
    panel.FindButton()->do_callback(); Settle();
    EXPECT_EQ(panel.FindColumnType(), "varchar") << "the type of the chosen column, found by its name";
    EXPECT_EQ(panel.Total(), 2u);
    EXPECT_EQ(GridColumn(first), (std::vector<std::string>{"N10", "N11"}));
    panel.SortFieldChoice()->value(ChoiceIndexOf("firstname"));
    panel.SortOrderChoice()->value(2);
    panel.SortButton()->do_callback(); Settle();
    EXPECT_EQ(GridColumn(first), (std::vector<std::string>{"N11", "N10"}));
    const std::string log = ReadProcessLog();
    // Without a sort of its own the find's page comes in the found column's order (its index's).
    EXPECT_TRUE(boost::algorithm::contains(
        log, AsLogged("from tallowpine_addressbook where user_id=7  and firstname LIKE 'N1%'  ORDER BY firstname "
                      "ASC  LIMIT 0, 5 ")));
    EXPECT_TRUE(boost::algorithm::contains(
        log, AsLogged("from tallowpine_addressbook where user_id=7  and firstname LIKE 'N1%'  ORDER BY firstname "
                      "DESC  LIMIT 0, 5 ")));

    // The find of another column takes that column's type; an empty value drops the find without a reload.
    panel.FindFieldChoice()->value(ChoiceIndexOf("birthday"));
    panel.ComparisonChoice()->value(1);
    panel.FindValueInput()->value("1990-05-01 00:00:00");
    panel.FindButton()->do_callback(); SettleAll(); // the total is counted after the page
    EXPECT_EQ(panel.FindColumnType(), "datetime");
    EXPECT_EQ(panel.Total(), 12u);
    panel.FindValueInput()->value("");
    panel.FindButton()->do_callback(); Settle();
    EXPECT_EQ(panel.FindColumn(), "None");

    // "All" shows every owned contact at once, sorted as before.
    panel.FindFieldChoice()->value(0);
    Choose(panel.PageSizeChoice(), 0);
    EXPECT_EQ(panel.PageSize(), 0);
    ASSERT_EQ(panel.Grid()->rows(), 12);
    EXPECT_EQ(panel.Grid()->CellText(0, first), "N11");
    Choose(panel.PageSizeChoice(), 2);
    EXPECT_EQ(panel.PageSize(), 10);
    EXPECT_EQ(panel.Grid()->rows(), 10);
}

TEST_F(AddressBookPanel, AddEditAndDeleteChangeTheEndpointsData)
{
    AddContact("keep", 7, "Kept", {{"lastName", "Stays"}});
    Panel& panel = OpenPanel();
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::Browse);
    EXPECT_FALSE(panel.DoneButton()->visible());
    EXPECT_EQ(panel.AddNewButton()->w(), 40) << "the button takes its picture's size";
    EXPECT_STREQ(panel.AddNewButton()->tooltip(), "Add New");

    panel.AddNewButton()->do_callback(); Settle();
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::AddNew);
    EXPECT_TRUE(panel.DoneButton()->visible());
    EXPECT_FALSE(panel.ExportButton()->visible());
    EXPECT_FALSE(panel.ImportButton()->visible());
    EXPECT_EQ(RowValue("birthday"), "") << "a new contact has no birthday until one is given";
    EXPECT_EQ(RowValue("firstname"), "");

    // A refused value: the editor's message, nothing saved, still adding.
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_EQ(m_alerts, (std::vector<std::string>{"Please   provide data for  First name,"}));
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::AddNew);
    EXPECT_EQ(m_table->CountAllRecords(), 1);
    // A value longer than its column: the refusal is shown, nothing is cut or saved.
    SetRow("firstname", "Zoe");
    SetRow("notes", std::string(4600, 'n'));
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(m_alerts[1], "Only  4500 characters are allowed for  Notes,");
    EXPECT_EQ(m_table->CountAllRecords(), 1);

    SetRow("notes", "O'Brien's note");
    SetRow("city", "Lisbon");
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_EQ(m_alerts.size(), 2u) << m_alerts.back();
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::Browse);
    EXPECT_TRUE(panel.ExportButton()->visible());
    EXPECT_EQ(panel.Total(), 2u);
    ASSERT_EQ(panel.Rows().size(), 2u);
    std::string zoe;
    for (const auto& row : panel.Rows())
        if (row.first.find("keep") == std::string::npos)
            zoe = row.first.substr(row.first.find('_') + 1);
    auto stored = Stored(zoe);
    ASSERT_TRUE(stored);
    EXPECT_STREQ(stored->firstName, "Zoe");
    EXPECT_STREQ(stored->Notes, "O'Brien's note");
    EXPECT_EQ(stored->user_id, 7);

    // Edit the selected contact.
    panel.SelectContact(zoe); Settle();
    EXPECT_EQ(panel.SelectedClsid(), zoe);
    EXPECT_EQ(RowValue("city"), "Lisbon");
    panel.EditButton()->do_callback(); Settle();
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::Edit);
    SetRow("city", "Porto");
    panel.DoneButton()->do_callback(); Settle();
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::Browse);
    EXPECT_STREQ(Stored(zoe)->city, "Porto");
    EXPECT_STREQ(Stored("keep")->lastName, "Stays");

    // Cancel saves nothing and shows the contact as stored again.
    panel.EditButton()->do_callback(); Settle();
    SetRow("city", "Faro");
    panel.CancelButton()->do_callback(); Settle();
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::Browse);
    EXPECT_EQ(RowValue("city"), "Porto");
    EXPECT_STREQ(Stored(zoe)->city, "Porto");

    // Delete asks first, naming the contact; No keeps the contact, Yes removes it and empties the editor.
    panel.DeleteButton()->do_callback(); Settle();
    EXPECT_EQ(m_questions, (std::vector<std::string>{"Do you really want to delete?\n\nZoe"}));
    EXPECT_TRUE(Stored(zoe));
    m_answerYes = true;
    panel.DeleteButton()->do_callback(); Settle();
    EXPECT_FALSE(Stored(zoe));
    EXPECT_TRUE(Stored("keep"));
    EXPECT_EQ(panel.SelectedClsid(), "");
    EXPECT_EQ(RowValue("city"), "");
    EXPECT_EQ(panel.Total(), 1u);
    panel.DeleteButton()->do_callback(); Settle(); // nothing selected: no question
    EXPECT_EQ(m_questions.size(), 2u);
}

// A new contact starts without a birthday; saved so it has none, and a date alone is stored at
// midnight.
TEST_F(AddressBookPanel, ABirthdayIsEmptyUntilOneIsGiven)
{
    Panel& panel = OpenPanel();
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"1984-02-29", "1984-02-29 00:00:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        panel.AddNewButton()->do_callback(); Settle();
        EXPECT_EQ(RowValue("birthday"), "");
        const std::string name = std::string("Born ") + c.first;
        SetRow("firstname", name);
        SetRow("birthday", c.first);
        panel.DoneButton()->do_callback(); Settle();
        ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
        std::string saved;
        for (const auto& row : panel.Rows())
            if (Stored(row.first.substr(row.first.find('_') + 1))->firstName == name)
                saved = row.first.substr(row.first.find('_') + 1);
        ASSERT_FALSE(saved.empty());
        EXPECT_STREQ(Stored(saved)->birthday, c.second);
    }
}

// Follows a photo from the chosen file through the pending list and the record to the database,
// and back into the box. In between, a contact without a photo is selected and saved, to show that
// the picture does not stick to the panel.
TEST_F(AddressBookPanel, PhotoFromFileIsStoredAndShownAgainOnlyForItsContact)
{
    const std::string photo = m_program.File("face.jpg");
    // ImageMagick makes the picture. At 64 x 48 it is smaller than the photo box, so it must be
    // shown at its own size.
    ASSERT_EQ(RunPumping("convert -size 64x48 xc:'rgb(200,30,10)' '" + photo + "'"), 0);
    AddContact("plain", 7, "Plain");
    Panel& panel = OpenPanel();

    panel.AddNewButton()->do_callback(); Settle();
    SetRow("firstname", "Pictured");
    m_chosenFile = photo;
    panel.UploadImageButton()->do_callback(); Settle();
    // A chosen photo waits in the pending list, byte for byte as in the file, and reaches the
    // database only with Done.
    ASSERT_EQ(panel.Pending().size(), 1u);
    EXPECT_EQ(panel.Pending()[0].bytes, CTempFolder::Read(photo));
    // The chooser offers two filters, the pictures a photo may come from and "All Files (*)", and
    // proposes no name.
    ASSERT_EQ(m_filters.size(), 1u);
    // FLTK's own chooser parses the filter text and tells how many filters it found, which checks
    // the format without opening a dialog.
    Fl_Native_File_Chooser chooser;
    chooser.filter(m_filters[0].c_str());
    EXPECT_EQ(chooser.filters(), 2);
    EXPECT_EQ(m_proposedNames, (std::vector<std::string>{""}));
    ASSERT_TRUE(panel.PhotoBox()->image());
    EXPECT_EQ(panel.PhotoBox()->image()->w(), 64);
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();

    std::string pictured;
    for (const auto& row : panel.Rows())
        if (row.first.find("plain") == std::string::npos)
            pictured = row.first.substr(row.first.find('_') + 1);
    ASSERT_FALSE(pictured.empty());
    EXPECT_EQ(Stored(pictured)->user_image, CTempFolder::Read(photo));

    // A contact without a photo empties the box and the record: saving it gives it no photo.
    panel.SelectContact(pictured); Settle();
    ASSERT_TRUE(panel.PhotoBox()->image());
    panel.SelectContact("plain"); Settle();
    EXPECT_EQ(panel.PhotoBox()->image(), nullptr);
    EXPECT_TRUE(panel.CurrentRecord().user_image.empty());
    panel.AddNewButton()->do_callback(); Settle(); // the pending photo goes with Add New
    panel.CancelButton()->do_callback(); Settle();
    // The plain contact is edited and saved untouched. A photo left over from the other contact or
    // from the cancelled Add New would be written to it here.
    panel.SelectContact("plain"); Settle();
    panel.EditButton()->do_callback(); Settle();
    panel.DoneButton()->do_callback(); Settle();
    EXPECT_TRUE(Stored("plain")->user_image.empty());

    // Selecting the pictured contact again shows its photo; an oversize picture is made smaller to
    // fit the box, keeping its proportions.
    panel.SelectContact(pictured); Settle();
    ASSERT_TRUE(panel.PhotoBox()->image());
    EXPECT_EQ(panel.PhotoBox()->image()->w(), 64);
    const std::string large = m_program.File("large.jpg");
    ASSERT_EQ(RunPumping("convert -size 640x100 xc:blue '" + large + "'"), 0);
    m_chosenFile = large;
    panel.PhotoBox()->do_callback(); Settle();
    // Width is the limit: 640 has to shrink by half to fit 320, and the height follows from 100 to
    // 50, well below the 170 available.
    EXPECT_EQ(panel.PhotoBox()->image()->w(), 320);
    EXPECT_EQ(panel.PhotoBox()->image()->h(), 50);

    // A file that is not a JPEG changes nothing.
    const std::string text = m_program.File("note.txt");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the panel reads it.
    std::ofstream(text) << "not a picture";
    m_chosenFile = text;
    panel.UploadImageButton()->do_callback(); Settle();
    // The refused file must neither add an entry nor replace the one waiting: the large picture is
    // still there.
    EXPECT_EQ(panel.Pending().size(), 1u);
    EXPECT_EQ(panel.Pending()[0].bytes, CTempFolder::Read(large));
}

// A photo file that is not a JPEG is converted when it is a PNG or BMP, and stored as JPEG; any
// other file is refused with the reason, and the photo chosen before stays.
TEST_F(AddressBookPanel, PngAndBmpPhotoFilesAreStoredAsJpegOtherFilesAreRefused)
{
    ASSERT_EQ(RunPumping("convert -size 40x30 xc:'rgb(10,30,200)' png:'" + m_program.File("face.png") +
                         "' && convert -size 36x24 xc:'rgb(30,200,10)' -type truecolor bmp3:'" +
                         m_program.File("face.bmp") + "'"),
              0);
    std::ofstream(m_program.File("note.txt")) << "not a picture";
    std::ofstream(m_program.File("cut.png"), std::ios::binary) << CTempFolder::Read(m_program.File("face.png")).substr(0, 50);
    AddContact("p-1", 7, "Pictured");
    Panel& panel = OpenPanel();
    panel.SelectContact("p-1"); Settle();
    panel.EditButton()->do_callback(); Settle();

    struct Case {
        const char* file;
        std::string alert; // none when the photo is taken
        int shownWidth;    // of the photo in the box afterwards
    };
    const Case cases[] = {
        {"face.png", "", 40},
        {"face.bmp", "", 36},
        {"note.txt",
         m_program.File("note.txt") +
             " is not a picture this program can use as a photo: please choose a JPEG, PNG or BMP file.",
         36},
        {"cut.png",
         "The PNG picture " + m_program.File("cut.png") +
             " could not be read: the file is damaged or of a kind this program does not read.",
         36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_alerts.clear();
        m_chosenFile = m_program.File(c.file);
        panel.UploadImageButton()->do_callback(); Settle();
        EXPECT_EQ(m_alerts, c.alert.empty() ? std::vector<std::string>() : std::vector<std::string>{c.alert});
        ASSERT_EQ(panel.Pending().size(), 1u);
        ASSERT_TRUE(panel.PhotoBox()->image());
        EXPECT_EQ(panel.PhotoBox()->image()->w(), c.shownWidth);
    }
    EXPECT_EQ(m_filters.back(), "Pictures (*.jpg, *.png, *.bmp)\t*.{jpg,jpeg,png,bmp,JPG,JPEG,PNG,BMP}\nAll Files (*)\t*");

    m_alerts.clear();
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    const std::string stored = Stored("p-1")->user_image;
    ASSERT_EQ(stored.compare(0, 3, "\xFF\xD8\xFF"), 0) << "stored as JPEG";
    Fl_JPEG_Image image(nullptr, reinterpret_cast<const unsigned char*>(stored.data()));
    ASSERT_EQ(image.w(), 36);
    EXPECT_EQ(image.h(), 24);
    const auto* centre = reinterpret_cast<const uint8_t*>(image.data()[0]) + (12 * 36 + 18) * image.d();
    EXPECT_LT(centre[0], 80);
    EXPECT_GT(centre[1], 160);
    EXPECT_LT(centre[2], 80);
}

TEST_F(AddressBookPanel, ClickOnTheSecondRowSelectsItsContact)
{
    AddContact("c-1", 7, "Ann", {{"city", "Lisbon"}});
    AddContact("c-2", 7, "Bob $ Co", {{"city", "Porto"}, {"email", "bob@example.com"}});
    Panel& panel = OpenPanel();
    ASSERT_EQ(panel.Grid()->rows(), 2);
    EXPECT_EQ(panel.Grid()->CellText(1, GridColumnOf("First name")), "Bob $ Co") << "a $ stays in its cell";

    // Header row and first row are 25 pixels high each: the second row's middle is 26 + 25 + 25 + 12.
    ASSERT_EQ(RunPumping("xdotool search --sync --name 'Address book test' mousemove --window %1 60 88 click 1"), 0);
    Pump(0.3);
    Settle();
    EXPECT_EQ(panel.SelectedClsid(), "c-2");
    EXPECT_TRUE(panel.Grid()->row_selected(1));
    EXPECT_EQ(RowValue("city"), "Porto");
    EXPECT_EQ(RowValue("firstname"), "Bob $ Co");
}

// Exports values that need care in CSV and compares the file byte for byte, while a check callback
// collects the progress texts shown on the way.
TEST_F(AddressBookPanel, ExportWritesTheChosenColumnsAsCsvThatReadsBack)
{
    // The semicolon is set before the panel opens. The default is a comma, so a file with
    // semicolons shows that the setting was read.
    std::ofstream(m_program.File("AppConfig.ini"), std::ios::app) << "\n[CSV_DELIMITER]\nEXPORT=;\n";
    AddContact("e-1", 7, "Ann", {{"city", "Lis;bon"}, {"Notes", "two\nlines"}});
    AddContact("e-2", 7, "Bob \"B\"", {{"city", "Porto"}, {"Notes", ""}});
    AddOthersContacts(8, 1);
    Panel& panel = OpenPanel();

    // The field dialog: choose City, First name and Notes in that order, then Exit.
    AnswerExportDialog({"City", "First name", "Notes"});
    // Static because the check callback takes no captures. The list is cleared so that nothing
    // from an earlier run in the same process is left in it.
    static std::vector<std::string> statuses;
    statuses.clear();
    static Fl_Input* status = panel.StatusLine();
    // FLTK calls this from its event loop, which also runs during the export. It adds a text only
    // when it differs from the last one, so a text that stays for many rounds appears once.
    auto watch = [](void*) {
        if (statuses.empty() || statuses.back() != status->value())
            statuses.emplace_back(status->value());
    };
    Fl::add_check(watch);
    m_chosenFile = m_program.File("contacts.csv");
    // The field dialog, the chooser and the writing all take place inside this one call. The
    // answer for the dialog must already be waiting, and the watcher can be removed right
    // afterwards.
    panel.ExportButton()->do_callback();
    Fl::remove_check(watch);

    EXPECT_EQ(m_filters, (std::vector<std::string>{"Text\t*.csv\n"}));
    EXPECT_EQ(m_chooserTitles, (std::vector<std::string>{"Save the contacts as a CSV file"}));
    EXPECT_EQ(m_proposedNames, (std::vector<std::string>{"contacts.csv"}));
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0], "Thanks for exporting data records to csv file !" + m_program.Path() +
                                  " \n Do you want to open file location?");
    EXPECT_STREQ(panel.StatusLine()->value(), "Import Done!");
    // The status line shows the newest progress text, at most every 50 ms: some may be passed over,
    // the last one never.
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front(), "None");
    // The first number is the count of records and the second the one being written. The contact
    // of owner 8 is not among them.
    EXPECT_EQ(statuses.back(), "Downloading (2,2)");
    for (const std::string& shown : statuses)
        EXPECT_TRUE(shown == "None" || shown == "Import Started!" || shown == "Downloading (2,1)" ||
                    shown == "Downloading (2,2)")
            << shown;
    EXPECT_TRUE(panel.active());

    // Columns follow the order of choosing. Lis;bon is quoted because it contains the separator,
    // the note because it contains a line break, and the name because of its quotes, which are
    // doubled. An empty note leaves nothing after the last semicolon. Records end in CR LF, while
    // the break inside the note stays a bare LF.
    EXPECT_EQ(CTempFolder::Read(m_chosenFile), "City;First name;Notes\r\n"
                                               "\"Lis;bon\";Ann;\"two\nlines\"\r\n"
                                               "Porto;\"Bob \"\"B\"\"\";\r\n");
}

// The field list shows the editor's fields in the editor's order, then the photo, then the program's
// own columns; "Add All" leaves those and the web password out (both can still be chosen).
TEST_F(AddressBookPanel, ExportOffersTheEditorsFieldsFirstAndAddAllTakesOnlyTheContactsFields)
{
    AddContact("x-1", 7, "Ann", {{"lastName", "Lee"}, {"comp_web_LogPwd", "secret"}});
    Panel& panel = OpenPanel();
    const std::vector<std::string> editorFields = {
        "First name",     "Last name",       "Street",          "Postal code",   "City",          "Address",
        "Birthday",       "Mobile",          "E-mail",          "Company",       "Job title",     "Company street",
        "Company city",   "Company postcode", "Company country", "Company phone", "Company mobile", "Company e-mail",
        "Company website", "Web login ID",   "Web password",    "Notes"};
    const std::vector<std::string> ownColumns = {"CLSID", "user_id", "GUI attribute", "Server configuration"};

    static std::vector<std::string> offered, notTaken;
    offered.clear();
    notTaken.clear();
    AnswerExportChoice(CExportChoice::Format::Csv);
    Fl::add_timeout(0.4, [](void*) {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (auto* dialog = dynamic_cast<CSVExportFLTK*>(w)) {
                for (int i = 1; i <= dialog->NotSelected()->size(); ++i)
                    offered.emplace_back(dialog->NotSelected()->text(i));
                dialog->AddAllButton()->do_callback();
                for (int i = 1; i <= dialog->NotSelected()->size(); ++i)
                    notTaken.emplace_back(dialog->NotSelected()->text(i));
                dialog->ExitButton()->do_callback();
                return;
            }
    });
    m_chosenFile = m_program.File("all.csv");
    panel.ExportButton()->do_callback();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();

    std::vector<std::string> expected;
    for (const std::string& field : editorFields)
        expected.push_back(field == "Web password" ? "Web password ***" : field);
    expected.emplace_back("Photo");
    expected.insert(expected.end(), ownColumns.begin(), ownColumns.end());
    EXPECT_EQ(offered, expected);
    std::vector<std::string> left = {"Web password ***"};
    left.insert(left.end(), ownColumns.begin(), ownColumns.end());
    EXPECT_EQ(notTaken, left);

    std::string header;
    for (const std::string& field : editorFields)
        if (field != "Web password")
            header += (header.empty() ? "" : ",") + field;
    const std::string written = CTempFolder::Read(m_chosenFile);
    EXPECT_EQ(written.substr(0, written.find("\r\n")), header + ",Photo");
    EXPECT_EQ(written.find("secret"), std::string::npos);
}

// Contacts come in from a vCard file: the chooser, the preview (what was read, what the book has
// already, what could not be read), the import, the summary; the grid then counts them.
TEST_F(AddressBookPanel, ImportShowsWhatItWillDoThenAddsTheNewContacts)
{
    AddContact("present-1", 7, "Ann", {{"lastName", "Lee"}, {"email", "ann@example.org"}});
    Panel& panel = OpenPanel();
    ASSERT_EQ(panel.Total(), 1u);
    m_chosenFile = m_program.File("import.vcf");
    std::ofstream(m_chosenFile, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n"
                                                    "EMAIL;TYPE=home:ann@example.org\r\nEND:VCARD\r\n"
                                                    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Зоя Петрова\r\n"
                                                    "TEL;VALUE=uri;TYPE=cell:tel:+7-912-000\r\nEND:VCARD\r\n"
                                                    "BEGIN:VCARD\r\nFN:Broken\r\n"
                                                    "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Berg;Bo;;;\r\n"
                                                    "BDAY:19800314\r\nNICKNAME:Bobo\r\nEND:VCARD\r\n";
    struct Seen {
        std::string summary;
        std::vector<std::string> rows, refused;
    };
    static Seen seen;
    seen = Seen{};
    Fl::add_timeout(0.3, [](void*) {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (auto* preview = dynamic_cast<CImportPreview*>(w)) {
                seen.summary = preview->Summary()->label();
                for (int i = 1; i <= preview->Rows()->size(); ++i)
                    seen.rows.emplace_back(preview->Rows()->text(i));
                for (int i = 1; i <= preview->Refused()->size(); ++i)
                    seen.refused.emplace_back(preview->Refused()->text(i));
                preview->ImportButton()->do_callback();
                return;
            }
    });
    std::mutex sentLock;
    std::vector<std::string> sent;
    CCurl_Util::SetPostObserver([&](const std::string&, const std::string& body, const PostOptions&) {
        std::lock_guard<std::mutex> guard(sentLock);
        sent.push_back(EnvelopeKind(body));
    });
    panel.ImportButton()->do_callback();
    Settle();
    CCurl_Util::SetPostObserver(nullptr);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "INSERT"), 1) << "the new contacts go in one request";

    EXPECT_EQ(m_filters, (std::vector<std::string>{"Contacts\t*.{vcf,vcard,csv}\nvCard\t*.{vcf,vcard}\nCSV\t*.csv\n"}));
    EXPECT_EQ(seen.summary, "import.vcf: 3 contacts read; 1 of them already in the book (they are skipped).\n"
                            "1 cards or rows could not be read.\n2 new contacts will be added.");
    EXPECT_EQ(seen.rows, (std::vector<std::string>{"@bFirst name\t@bLast name\t@bE-mail\t@bPhone",
                                                   "@.Зоя\t@.Петрова\t@.\t@.+7-912-000", "@.Bo\t@.Berg\t@.\t@."}));
    EXPECT_EQ(seen.refused, (std::vector<std::string>{"@.11: the card has no END:VCARD before the next card"}));
    const std::string summary =
        "Imported 2 contacts; 1 already in the book were skipped; 1 cards could not be read.";
    EXPECT_EQ(m_alerts, std::vector<std::string>{summary});
    EXPECT_STREQ(panel.StatusLine()->value(), summary.c_str());
    EXPECT_EQ(panel.Total(), 3u);
    ContactRowMap rows;
    ASSERT_TRUE(m_table->FindRecords("firstName", "=", "Bo", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows.begin()->second.lastName, "Berg");
    EXPECT_STREQ(rows.begin()->second.birthday, "1980-03-14 00:00:00");
    EXPECT_STREQ(rows.begin()->second.Notes, "Also in the imported card:\nNICKNAME: Bobo");

    // The same file again: everything is there already, and Import cannot be pressed.
    m_alerts.clear();
    static bool importable;
    importable = true;
    Fl::add_timeout(0.3, [](void*) {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (auto* preview = dynamic_cast<CImportPreview*>(w)) {
                importable = preview->ImportButton()->active();
                preview->CancelButton()->do_callback();
                return;
            }
    });
    panel.ImportButton()->do_callback();
    Settle();
    EXPECT_FALSE(importable);
    EXPECT_TRUE(m_alerts.empty());
    EXPECT_EQ(panel.Total(), 3u);

    // A file that is no contact file says so, and nothing is asked.
    m_chosenFile = m_program.File("notes.txt");
    std::ofstream(m_chosenFile) << "just some words\n";
    panel.ImportButton()->do_callback();
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_NE(m_alerts[0].find("Nothing was imported from " + m_chosenFile + ": The file is neither a vCard nor a CSV"),
              std::string::npos)
        << m_alerts[0];
}

// The program's own CSV export, every column under its captions, comes back as contacts the book
// has already: nothing is added twice.
TEST_F(AddressBookPanel, ItsOwnCsvExportImportsNothingTwice)
{
    AddContact("c-1", 7, "Ann", {{"lastName", "Lee"}, {"Notes", "two\nlines; a, b"}});
    AddContact("c-2", 7, "Bob", {{"email", "bob@example.org"}});
    Panel& panel = OpenPanel();
    AnswerExportDialog({"*"});
    m_chosenFile = m_program.File("own.csv");
    panel.ExportButton()->do_callback();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    static std::string summary;
    static bool importable;
    summary.clear();
    importable = true;
    Fl::add_timeout(0.3, [](void*) {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (auto* preview = dynamic_cast<CImportPreview*>(w)) {
                summary = preview->Summary()->label();
                importable = preview->ImportButton()->active();
                preview->CancelButton()->do_callback();
                return;
            }
    });
    panel.ImportButton()->do_callback();
    Settle();
    EXPECT_EQ(summary, "own.csv: 2 contacts read; 2 of them already in the book (they are skipped).\n"
                       "0 new contacts will be added.");
    EXPECT_FALSE(importable);
    EXPECT_EQ(panel.Total(), 2u);
}

// One contact, or all of them, go out as vCard 4.0 cards; the web password never does.
TEST_F(AddressBookPanel, ContactsGoOutAsVCards)
{
    AddContact("v-1", 7, "Ann", {{"lastName", "Lee"}, {"mobile", "+1 555 0100"}, {"comp_web_LogPwd", "s3cret"}});
    AddContact("v-2", 7, "Bob");
    AddOthersContacts(8, 1);
    Panel& panel = OpenPanel();
    panel.SelectContact("v-1");
    Settle();

    AnswerExportChoice(CExportChoice::Format::VCardSelected);
    m_chosenFile = m_program.File("one.vcf");
    panel.ExportButton()->do_callback();
    EXPECT_EQ(m_proposedNames, (std::vector<std::string>{"Ann Lee.vcf"}));
    EXPECT_EQ(m_filters, (std::vector<std::string>{"vCard\t*.vcf\n"}));
    const std::string one = CTempFolder::Read(m_chosenFile);
    EXPECT_EQ(one.find("s3cret"), std::string::npos);
    contactio::ImportRead read = contactio::ReadVCards(one);
    ASSERT_EQ(read.contacts.size(), 1u);
    EXPECT_EQ(read.contacts[0].values, (contactio::ContactValues{{"CLSID", "v-1"},
                                                                 {"firstName", "Ann"},
                                                                 {"lastName", "Lee"},
                                                                 {"mobile", "+1 555 0100"},
                                                                 {"birthday", "1990-05-01 00:00:00"}}));

    AnswerExportChoice(CExportChoice::Format::VCardAll);
    m_chosenFile = m_program.File("all.vcf");
    panel.ExportButton()->do_callback();
    read = contactio::ReadVCards(CTempFolder::Read(m_chosenFile));
    ASSERT_EQ(read.contacts.size(), 2u) << "the account's own contacts only";
    EXPECT_EQ(read.contacts[1].values.at("firstName"), "Bob");
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
}

// An export writes a file or says why not; the closing question comes only after a written file.
TEST_F(AddressBookPanel, ExportThatWritesNoFileAsksNothing)
{
    AddContact("x-1", 7, "Ann");
    Panel& panel = OpenPanel();
    m_answerYes = false;
    // Each row says how the dialog is answered, which file the chooser returns, which alerts must
    // appear and how often the chooser may open. An empty file name is a cancelled chooser.
    struct Case {
        const char* name;
        std::vector<std::string> captions;
        bool closeDialog;
        std::string chosenFile;
        std::vector<std::string> alerts;
        size_t choosers;
    };
    const std::string unwritable = m_program.File("no-such-folder/contacts.csv");
    // The cases stop the export one stage later each time: at the dialog, at the choice of
    // columns, at the chooser and at the writing. The chooser must open only in the last two.
    const Case cases[] = {
        {"dialog closed", {"*"}, true, m_program.File("closed.csv"), {}, 0},
        {"no column", {}, false, m_program.File("none.csv"), {"No column was chosen: nothing was exported."}, 0},
        {"chooser cancelled", {"First name"}, false, "", {}, 1},
        {"folder missing", {"First name"}, false, unwritable,
         {"The file " + unwritable + " could not be written. Please choose a folder you may write to."}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_alerts.clear();
        m_filters.clear();
        m_questions.clear();
        m_chosenFile = c.chosenFile;
        AnswerExportDialog(c.captions, c.closeDialog);
        panel.ExportButton()->do_callback(); Settle();
        EXPECT_EQ(m_alerts, c.alerts);
        EXPECT_EQ(m_filters.size(), c.choosers);
        EXPECT_EQ(m_questions, std::vector<std::string>{});
        // A cancelled chooser names no file, so there is nothing to look for in that case.
        if (!c.chosenFile.empty()) {
            EXPECT_FALSE(fs::exists(c.chosenFile));
        }
    }
    // This test sets no separator of its own; after the exports the setting reads as a comma.
    EXPECT_EQ(CIniFileAccess::GetInstance().ReadValue(m_program.File("AppConfig.ini"), "CSV_DELIMITER", "EXPORT"), ",");
}

// Only the address without a scheme may reach the opener. The refused ones come first, because the
// file the script writes must not exist while they are checked.
TEST_F(AddressBookPanel, WebViewOpensOnlyWebAddresses)
{
    // A stand-in for xdg-open that records what it was asked to open.
    const std::string bin = m_program.File("bin");
    fs::create_directories(bin);
    const std::string opened = m_program.File("opened.txt");
    // The stream is a temporary and closes with this statement. Linux refuses to run a program
    // that is still open for writing, so the script has to be closed before it is used.
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\n";
    fs::permissions(bin + "/xdg-open", fs::owner_all);
    const std::string path = std::getenv("PATH");
    // Put in front of the old path, the folder makes this script the first xdg-open to be found,
    // while the shell and other tools stay reachable.
    setenv("PATH", (bin + ":" + path).c_str(), 1);

    AddContact("w-1", 7, "Web", {{"comp_Web", "example.com/contact"}});
    AddContact("w-2", 7, "File", {{"comp_Web", "file:///etc/passwd"}});
    AddContact("w-3", 7, "None");
    Panel& panel = OpenPanel();

    panel.SelectContact("w-2"); Settle();
    panel.WebViewButton()->do_callback(); Settle();
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_TRUE(boost::algorithm::contains(m_alerts[0], "http or https")) << m_alerts[0];
    panel.SelectContact("w-3"); Settle();
    panel.WebViewButton()->do_callback(); Settle();
    ASSERT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(m_alerts[1], "No Company web address found, please update web address.");
    // An opener would run as a separate process, so the test gives it time to write before
    // concluding that none was started.
    Pump(0.3);
    EXPECT_FALSE(fs::exists(opened));

    panel.SelectContact("w-1"); Settle();
    panel.WebViewButton()->do_callback(); Settle();
    // Waits up to about two seconds for the script, and stops as soon as it has written something.
    for (int i = 0; i < 100 && CTempFolder::Read(opened).empty(); ++i)
        Pump(0.02);
    // The path is put back before the last checks, so that a failing one leaves no changed
    // environment to the tests that follow.
    setenv("PATH", path.c_str(), 1);
    // The stored address has no scheme, and the panel must put http in front. The alert count
    // stays at two, so this contact raised none.
    EXPECT_EQ(CTempFolder::Read(opened), "http://example.com/contact");
    EXPECT_EQ(m_alerts.size(), 2u);
}

// xdg-open is started at once and only then finds that no browser is there: the panel says so when
// it ends with an error, and nothing when a browser took the address; the same for the folder of an
// export. A panel that has gone before the opener ended is not told.
TEST_F(AddressBookPanel, WebViewSaysSoWhenTheOpenerFindsNoBrowser)
{
    const std::string bin = m_program.File("bin");
    fs::create_directories(bin);
    const auto useOpener = [&](const std::string& script) {
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n" << script << "\n";
        fs::permissions(bin + "/xdg-open", fs::owner_all);
    };
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i)
            Pump(0.02);
    };
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    AddContact("w-1", 7, "Web", {{"comp_Web", "example.org"}});
    Panel& panel = OpenPanel();
    panel.SelectContact("w-1"); Settle();

    // What the real one does on a machine without a browser.
    useOpener("echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3");
    panel.WebViewButton()->do_callback();
    waitFor([&] { return !m_alerts.empty(); });
    EXPECT_EQ(m_alerts, (std::vector<std::string>{"No web browser could be started to open http://example.org."}));

    m_alerts.clear();
    const std::string ended = m_program.File("ended");
    useOpener("touch '" + ended + "'\nexit 0");
    panel.WebViewButton()->do_callback();
    waitFor([&] { return fs::exists(ended); });
    Pump(0.3);
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();

    // The folder of an export, opened on request, likewise: no file manager is told.
    useOpener("exit 3");
    m_answerYes = true;
    m_chosenFile = m_program.File("web.vcf");
    AnswerExportChoice(CExportChoice::Format::VCardSelected);
    panel.ExportButton()->do_callback();
    Settle();
    waitFor([&] { return !m_alerts.empty(); });
    EXPECT_EQ(m_alerts, (std::vector<std::string>{"The folder " + m_program.Path() +
                                                  " could not be opened: no file manager could be started."}));
    m_alerts.clear();

    // The opener fails only once the window holding the panel has closed.
    const std::string go = m_program.File("go");
    fs::remove(ended);
    useOpener("for i in $(seq 1000); do [ -e '" + go + "' ] && break; sleep 0.02; done\ntouch '" + ended +
              "'\nexit 3");
    panel.WebViewButton()->do_callback();
    m_window.reset();
    m_panel = nullptr;
    std::ofstream(go).close();
    waitFor([&] { return fs::exists(ended); });
    Pump(0.3);
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
}

// Takes a picture from the synthetic camera and checks that it takes the same way as a chosen
// file: into the pending list first, with the box showing it.
TEST_F(AddressBookPanel, WebcamPictureBecomesThePendingPhoto)
{
    Panel& panel = OpenPanel();
    ASSERT_GT(panel.CameraChoice()->size() - 1, 0) << "the synthetic camera is listed";
    ASSERT_TRUE(panel.OpenCamButton()->visible());
    // The camera view runs its own event loop inside the button's callback, so the timer has to be
    // set before the button is pressed. One second lets frames arrive before hiding the window
    // ends the view.
    Fl::add_timeout(1.0, [](void*) {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (w->label() && std::string(w->label()) == "WebCam Image") {
                w->hide();
                return;
            }
    });
    panel.OpenCamButton()->do_callback(); Settle();
    ASSERT_EQ(panel.Pending().size(), 1u);
    EXPECT_EQ(panel.Pending()[0].bytes, CTempFolder::Read(m_program.File("OutImage.jpeg")));
    ASSERT_TRUE(panel.PhotoBox()->image());
    // The 640 x 480 frame, fitted into the 320 x 170 box.
    EXPECT_EQ(panel.PhotoBox()->image()->w(), 227);
    EXPECT_EQ(panel.PhotoBox()->image()->h(), 170);
    // Closing the view must also stop the camera, which is shared by the whole process and would
    // otherwise stay running for the next test.
    EXPECT_FALSE(DShowCamera::GetInstance()->IsRunning());
}

// A photo chosen for one contact never reaches another: selecting another contact, Add New,
// Cancel and Delete drop it, and a contact without a photo keeps none when saved.
TEST_F(AddressBookPanel, PendingPhotoStaysWithItsContact)
{
    const std::string photo = m_program.File("face.jpg");
    ASSERT_EQ(RunPumping("convert -size 32x24 xc:'rgb(10,200,30)' '" + photo + "'"), 0);
    AddContact("ph-a", 7, "Ann");
    AddContact("ph-b", 7, "Bob");
    Panel& panel = OpenPanel();
    m_chosenFile = photo;

    // A's photo is saved with A; then B, selected, edited and saved, stays without a photo.
    panel.SelectContact("ph-a"); Settle();
    panel.EditButton()->do_callback(); Settle();
    panel.UploadImageButton()->do_callback(); Settle();
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    EXPECT_EQ(Stored("ph-a")->user_image, CTempFolder::Read(photo));
    // B is saved right after A while the chooser still holds A's file. Only a photo left in the
    // panel could reach B's record here.
    panel.SelectContact("ph-b"); Settle();
    EXPECT_EQ(panel.PhotoBox()->image(), nullptr);
    panel.EditButton()->do_callback(); Settle();
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    EXPECT_TRUE(Stored("ph-b")->user_image.empty());

    // The delete case needs a Yes; the other cases ask nothing.
    m_answerYes = true;
    struct Case {
        const char* name;
        std::function<void()> action;
    };
    // Each action starts with B selected and a photo waiting, and must leave the pending list
    // empty. Delete has to stay last, because the loop selects B at the start of each round. The
    // cancel case uploads once more inside Edit, so that Cancel itself has a photo to drop.
    const Case cases[] = {
        {"select another contact", [&] { panel.SelectContact("ph-a"); Settle(); }},
        {"add new", [&] { panel.AddNewButton()->do_callback(); Settle(); }},
        {"cancel", [&] {
             panel.EditButton()->do_callback(); Settle();
             panel.UploadImageButton()->do_callback(); Settle();
             panel.CancelButton()->do_callback(); Settle();
         }},
        {"delete", [&] { panel.DeleteButton()->do_callback(); Settle(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.SelectContact("ph-b"); Settle();
        panel.UploadImageButton()->do_callback(); Settle();
        ASSERT_EQ(panel.Pending().size(), 1u);
        c.action();
        EXPECT_TRUE(panel.Pending().empty());
    }
    // After Cancel the box shows the selected contact's own (empty) photo; B is deleted last.
    EXPECT_FALSE(Stored("ph-b"));
    EXPECT_EQ(panel.PhotoBox()->image(), nullptr);
    EXPECT_EQ(Stored("ph-a")->user_image, CTempFolder::Read(photo));
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
}

// Edit needs a selected contact; after a Delete nothing of the deleted contact stays in the panel.
TEST_F(AddressBookPanel, EditWithoutSelectionSendsNothingAndDeleteClearsThePanel)
{
    const std::string photo = m_program.File("face.jpg");
    ASSERT_EQ(RunPumping("convert -size 32x24 xc:'rgb(10,20,230)' '" + photo + "'"), 0);
    AddContact("d-1", 7, "Dora", {{"comp_Web", "example.org"}, {"city", "Braga"}});
    Panel& panel = OpenPanel();
    // The log may already contain updates, so the number at this point is the base for proving
    // that the refused edits below send none.
    const size_t updates = Posted("update tallowpine_addressbook");

    panel.EditButton()->do_callback(); Settle();
    EXPECT_EQ(m_alerts, (std::vector<std::string>{"Please select a contact first."}));
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::Browse);
    // Add New leaves no selection behind: Cancel, then Edit, is refused the same way.
    panel.SelectContact("d-1"); Settle();
    panel.AddNewButton()->do_callback(); Settle();
    panel.CancelButton()->do_callback(); Settle();
    panel.EditButton()->do_callback(); Settle();
    EXPECT_EQ(m_alerts.size(), 2u);
    EXPECT_EQ(panel.Mode(), Panel::PanelMode::Browse);
    // Editing, then selecting a contact that is gone: Done sends nothing either.
    panel.SelectContact("d-1"); Settle();
    panel.EditButton()->do_callback(); Settle();
    // No contact has this id, so the panel is left in Edit without a valid selection. Done must
    // then refuse, as an update would have no contact to go to.
    panel.SelectContact("gone"); Settle();
    panel.DoneButton()->do_callback(); Settle();
    EXPECT_EQ(m_alerts.back(), "Please select a contact first.");
    panel.CancelButton()->do_callback(); Settle();
    EXPECT_EQ(Posted("update tallowpine_addressbook"), updates);

    // The contact with a photo and a web address is deleted: all of it leaves the panel.
    panel.SelectContact("d-1"); Settle();
    // The photo is saved and the contact loaded again, so the panel shows a stored picture. A
    // pending photo alone would not show that Delete clears the loaded record.
    panel.EditButton()->do_callback(); Settle();
    m_chosenFile = photo;
    panel.UploadImageButton()->do_callback(); Settle();
    panel.DoneButton()->do_callback(); Settle();
    panel.SelectContact("d-1"); Settle();
    ASSERT_TRUE(panel.PhotoBox()->image());
    m_answerYes = true;
    panel.DeleteButton()->do_callback(); Settle();
    EXPECT_FALSE(Stored("d-1"));
    // Stop here if anything stayed: Web view and Image view below would open it.
    ASSERT_EQ(panel.PhotoBox()->image(), nullptr);
    ASSERT_TRUE(panel.CurrentRecord().user_image.empty());
    ASSERT_STREQ(panel.CurrentRecord().comp_Web, "");
    EXPECT_EQ(RowValue("city"), "");
    // Cleared so that the list compared at the end holds only the two answers below, in their
    // order.
    m_alerts.clear();
    panel.WebViewButton()->do_callback(); Settle();
    panel.ImageViewButton()->do_callback(); Settle(); // nothing to show: says so
    EXPECT_EQ(m_alerts, (std::vector<std::string>{"No Company web address found, please update web address.",
                                                  "There is no photo to show: this contact has none."}));
}

// A save sends back exactly what the user did not touch: line breaks, and a choice value that is
// none of the choice's items. Impossible birthdays are refused.
TEST_F(AddressBookPanel, SaveKeepsUntouchedValuesExactly)
{
    const std::string language = m_program.File("Window_apps_database/UserAppLanguage/en-US/tallowpine_addressbook.ini");
    // Gives the company field a list of two items in the fixture's copy of the catalogue. Initech,
    // stored below, is not one of them, which is the case under test.
    CIniFileAccess::GetInstance().WriteValue(language, "DB_TEXT", "company_COMBOData", "Acme,Globex");
    AddContact("lb-1", 7, "Lines", {{"Notes", "Line1\r\nLine2"}, {"street", "Main St\nFlat 2"}, {"company", "Initech"}});
    AddContact("lb-2", 7, "Chosen", {{"company", "Globex"}});
    Panel& panel = OpenPanel();

    // Selecting the contact with a listed company first leaves Globex in the choice. If the next
    // contact's unlisted value did not replace it, the save would write Globex to the wrong
    // contact.
    panel.SelectContact("lb-2"); Settle();
    panel.SelectContact("lb-1"); Settle();
    panel.EditButton()->do_callback(); Settle();
    SetRow("city", "Aveiro");
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    auto stored = Stored("lb-1");
    // The two fields use different line breaks, CR LF and a bare LF. Neither may be turned into
    // the other by passing through the editor.
    EXPECT_STREQ(stored->Notes, "Line1\r\nLine2");
    EXPECT_STREQ(stored->street, "Main St\nFlat 2");
    EXPECT_STREQ(stored->company, "Initech");
    EXPECT_STREQ(stored->city, "Aveiro");
    EXPECT_STREQ(stored->birthday, "1990-05-01 00:00:00");
    EXPECT_STREQ(Stored("lb-2")->company, "Globex");

    // These have the right shape but are no days of the calendar: 30 February, 29 February in a
    // year that is no leap year, 31 April and day 0. A check by pattern alone would let some of
    // them through.
    const char* const impossible[] = {"1990-02-30 00:00:00", "2023-02-29 10:00:00", "2024-04-31 00:00:00",
                                      "2024-01-00 00:00:00"};
    for (const char* birthday : impossible) {
        SCOPED_TRACE(birthday);
        m_alerts.clear();
        panel.EditButton()->do_callback(); Settle();
        SetRow("birthday", birthday);
        panel.DoneButton()->do_callback(); Settle();
        EXPECT_EQ(m_alerts, (std::vector<std::string>{"Please provide validate Date data for Birth Day!(YYYY-MM-DD "
                                                      "HH:MM:SS , Ex: 2024-09-22 00:00:00)"}));
        EXPECT_EQ(panel.Mode(), Panel::PanelMode::Edit);
        // Goes back to Browse, so that the next round's Edit starts from the stored birthday and
        // not from the refused one.
        panel.CancelButton()->do_callback(); Settle();
    }
    EXPECT_STREQ(Stored("lb-1")->birthday, "1990-05-01 00:00:00");
}

// A view that ends without a frame must not pass off an older snapshot as the new photo. The old
// file is put where the capture test above finds its picture.
TEST_F(AddressBookPanel, WebcamClosedWithoutAFrameLeavesNoPhoto)
{
    // A snapshot left by an earlier capture.
    const std::string stale = m_program.File("OutImage.jpeg");
    ASSERT_EQ(RunPumping("convert -size 16x16 xc:red '" + stale + "'"), 0);
    Panel& panel = OpenPanel();
    // The camera stops before the view closes, so the view has no frame to save.
    Fl::add_timeout(1.0, [](void*) {
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
            if (w->label() && std::string(w->label()) == "WebCam Image") {
                DShowCamera::GetInstance()->Stop();
                w->hide();
                return;
            }
    });
    panel.OpenCamButton()->do_callback(); Settle();
    EXPECT_TRUE(panel.Pending().empty());
    EXPECT_EQ(panel.PhotoBox()->image(), nullptr);
    // The old snapshot has to be gone: with the file still there, a later step could mistake it
    // for a fresh picture.
    EXPECT_FALSE(fs::exists(stale));
}

// After a find the total is that of the matches. Once the find is cleared, that number is out of
// date and paging with it would stop too early: two matches make one page, twelve contacts make
// three.
TEST_F(AddressBookPanel, ClearedFindRecountsAndPagesOverAllContacts)
{
    for (int i = 0; i < 12; ++i)
        AddContact("cf-" + std::to_string(i), 7, (i < 10 ? "N0" : "N") + std::to_string(i));
    Panel& panel = OpenPanel();
    const int first = GridColumnOf("First name");
    panel.FindValueInput()->value("N1%");
    panel.FindFieldChoice()->value(ChoiceIndexOf("firstname"));
    panel.ComparisonChoice()->value(7);
    panel.FindButton()->do_callback(); Settle();
    ASSERT_EQ(panel.Total(), 2u);

    // The value is cleared and Find pressed (the field stays chosen): the next page is one of all 12.
    panel.FindValueInput()->value("");
    panel.FindButton()->do_callback(); Settle();
    EXPECT_EQ(panel.FindColumn(), "None");
    // Taken after the cleared Find has settled, so any further count in the log must come from the
    // Next click.
    const size_t counts = Posted("SELECT COUNT(*)");
    panel.NextButton()->do_callback(); Settle();
    EXPECT_GT(Posted("SELECT COUNT(*)"), counts);
    EXPECT_EQ(panel.Total(), 12u);
    EXPECT_EQ(panel.PageStart(), 5u);
    EXPECT_EQ(panel.Grid()->CellText(0, first), "N05");
    panel.LastButton()->do_callback(); Settle();
    // Last can reach 10 only with the new total; with the two matches it would stay at 0.
    EXPECT_EQ(panel.PageStart(), 10u);

    // Any page load after a cleared find counts all contacts again (here: First).
    panel.FindValueInput()->value("N1%");
    panel.FindButton()->do_callback(); Settle();
    ASSERT_EQ(panel.Total(), 2u);
    panel.FindValueInput()->value("");
    panel.FindButton()->do_callback(); Settle();
    panel.FirstButton()->do_callback(); Settle();
    EXPECT_EQ(panel.Total(), 12u);
}

// The page size choice is filled whenever the owner's total changes, also below one page.
TEST_F(AddressBookPanel, PageSizeChoiceFollowsTheTotal)
{
    AddContact("ps-1", 7, "One");
    AddContact("ps-2", 7, "Two");
    Panel& panel = OpenPanel();
    // Two contacts are fewer than one page, yet the choice must offer a size besides All. Item 1,
    // five a page, is the one chosen at the start.
    EXPECT_EQ(PageSizeItems(), (std::vector<std::string>{"All", "Items 005"}));
    EXPECT_EQ(panel.PageSizeChoice()->value(), 1);
    Choose(panel.PageSizeChoice(), 0);
    EXPECT_EQ(panel.PageSize(), 0);

    // These four are stored behind the panel's back. It learns of them only when its own save
    // makes it count again: 2 + 4 + 1 gives 7.
    for (int i = 3; i <= 6; ++i)
        AddContact("ps-" + std::to_string(i), 7, "N" + std::to_string(i));
    panel.AddNewButton()->do_callback(); Settle();
    SetRow("firstname", "Seventh");
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    EXPECT_EQ(panel.Total(), 7u);
    // Seven contacts need the size 10 as well. Filling the choice again must not lose the chosen
    // item.
    EXPECT_EQ(PageSizeItems(), (std::vector<std::string>{"All", "Items 005", "Items 010"}));
    EXPECT_EQ(panel.PageSizeChoice()->value(), 0) << "All stays chosen";
    EXPECT_EQ(panel.Grid()->rows(), 7);
}

// The blocks of rows the statements of "All" asked for ("<first row> <rows>"), recorded from
// every post while the recorder lives.
class CBlockRecorder {
public:
    CBlockRecorder()
    {
        CCurl_Util::SetPostObserver([this](const std::string&, const std::string& body, const PostOptions&) {
            std::smatch limit;
            if (!std::regex_search(body, limit, std::regex(R"(LIMIT (\d+), (\d+))")) && body.find("QUERY") != std::string::npos &&
                body.find("tallowpine_addressbook") != std::string::npos && body.find("CLSID") == std::string::npos) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_unbounded = true;
                return;
            }
            if (limit.empty())
                return;
            std::lock_guard<std::mutex> guard(m_lock);
            m_fetches.emplace_back(std::stoul(limit[1]), std::stoul(limit[2]));
        });
    }
    ~CBlockRecorder() { CCurl_Util::SetPostObserver(nullptr); }
    std::vector<std::pair<size_t, size_t>> Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_fetches, {});
    }
    bool Unbounded()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_unbounded;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<size_t, size_t>> m_fetches;
    bool m_unbounded = false;
};

// The blocks (numbers of 500 rows) the fetches asked for.
std::set<size_t> BlocksOf(const std::vector<std::pair<size_t, size_t>>& fetches)
{
    std::set<size_t> blocks;
    for (const auto& fetch : fetches)
        blocks.insert((fetch.first + 1) / CRowBlocks::kBlockRows);
    return blocks;
}

// "All" on a few thousand contacts: the grid has a row for each, fetches blocks of rows only near
// the view as it scrolls (End goes straight to the last ones), keeps only a few blocks, and every
// row comes in order, numbered, exactly once; values with "$" and quotes whole; back to five a page
// afterwards.
TEST_P(AddressBookAll, FetchesOnlyTheRowsNearTheViewAsItScrolls)
{
    constexpr int kSeeded = 3000;
    AddOthersContacts(7, kSeeded);
    AddContact("all-odd", 7, "Zed \"$\" O'Brien", {{"city", "Price $5"}});
    AddOthersContacts(8, 20);
    Panel& panel = OpenPanel();
    ASSERT_EQ(panel.Total(), static_cast<uint32_t>(kSeeded + 1));

    CBlockRecorder recorder;
    Choose(panel.PageSizeChoice(), 0);
    SettleAll();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    Ctallowpine_addressbookTabView* grid = panel.Grid();
    ASSERT_EQ(grid->rows(), kSeeded + 1);
    int first = 0, last = 0;
    ASSERT_TRUE(grid->ViewRows(first, last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(panel.PositionLine()->label(), "Contacts 1–" + std::to_string(last + 1) + " of 3,001");
    EXPECT_EQ(BlocksOf(recorder.Take()), (std::set<size_t>{0, 1})) << "the first block and the one after it";

    // End shows the last rows at once: only the blocks near them are fetched.
    Fl::focus(grid);
    PressKey(*m_window, FL_End);
    SettleAll();
    ASSERT_TRUE(grid->ViewRows(first, last));
    EXPECT_EQ(last, kSeeded);
    EXPECT_EQ(grid->RowClsid(last), "all-odd");
    EXPECT_EQ(grid->CellText(last, GridColumnOf("First name")), "Zed \"$\" O'Brien");
    EXPECT_EQ(grid->CellText(last, GridColumnOf("City")), "Price $5");
    EXPECT_EQ(BlocksOf(recorder.Take()), (std::set<size_t>{4, 5, 6})) << "the view's blocks and the one before";

    // From the top down, a few hundred rows at a time: every row held, in view or not, is the one
    // held there before; at the end each has been seen, once, in order, numbered.
    PressKey(*m_window, FL_Home);
    SettleAll();
    std::vector<std::string> seen(static_cast<size_t>(kSeeded + 1));
    size_t mostHeld = 0;
    for (int top = 0; top <= kSeeded; top += 300) {
        grid->row_position(top);
        grid->redraw();
        SettleAll();
        ASSERT_TRUE(grid->ViewRows(first, last));
        for (int r = first; r <= last; ++r)
            ASSERT_TRUE(grid->RowLoaded(r)) << r;
        for (int r = 0; r < grid->rows(); ++r) {
            if (!grid->RowLoaded(r))
                continue;
            char number[16];
            std::snprintf(number, sizeof number, "%08d", r + 1);
            ASSERT_EQ(grid->CellText(r, 0), number);
            std::string& known = seen[static_cast<size_t>(r)];
            if (known.empty())
                known = grid->RowClsid(r);
            ASSERT_EQ(known, grid->RowClsid(r)) << "row " << r << " again";
        }
        mostHeld = std::max(mostHeld, panel.AllRows().HeldBlocks());
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kSeeded + 1));
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ""), 0);
    EXPECT_LE(mostHeld, CRowBlocks::kHeldBlocks);
    const auto fetches = recorder.Take();
    EXPECT_LE(fetches.size(), 9u) << "each block about once on the way down";
    ASSERT_EQ(seen.back(), "all-odd");
    for (const auto& fetch : fetches)
        EXPECT_LE(fetch.second, CRowBlocks::kBlockRows + 2);
    EXPECT_FALSE(recorder.Unbounded()) << "no statement asked for every row";

    Choose(panel.PageSizeChoice(), 1);
    EXPECT_EQ(grid->rows(), 5);
    EXPECT_FALSE(grid->ShowsBlocks());
    EXPECT_EQ(grid->CellText(4, 0), "00000005");
}

// "All" sorted by first name while another client deletes and inserts contacts before and inside
// the view: wherever the view stands once its rows have come, they are in order, none twice, and
// none of the contacts that were there all along is missing between the first and the last row
// shown. A block that no longer joins the one beside it is fetched again, and the total follows.
TEST_P(AddressBookAll, DrawsEachRowOnceWhileAnotherClientChangesTheList)
{
    constexpr int kSeeded = 1600;
    std::vector<std::unique_ptr<ContactRecord>> made;
    const auto name = [](int n) {
        char text[16];
        std::snprintf(text, sizeof text, "N%04d", n);
        return std::string(text);
    };
    const auto insert = [&](const std::vector<std::string>& names) {
        made.clear();
        std::vector<const ContactRecord*> records;
        for (const std::string& first : names) {
            made.push_back(std::make_unique<ContactRecord>());
            Ctallowpine_addressbookTable::ClearRecord(*made.back());
            std::string error;
            ASSERT_TRUE(SetContactField(*made.back(), "CLSID", "id-" + first, error)) << error;
            ASSERT_TRUE(SetContactField(*made.back(), "firstName", first, error)) << error;
            ASSERT_TRUE(SetContactField(*made.back(), "birthday", "1990-05-01 00:00:00", error)) << error;
            made.back()->user_id = 7;
            records.push_back(made.back().get());
        }
        std::string error;
        ASSERT_TRUE(m_table->InsertRecords(records, &error)) << error;
    };
    std::set<std::string> steady;  // the contacts that are never deleted
    for (int from = 0; from < kSeeded; from += 100) {
        std::vector<std::string> names;
        for (int n = from; n < from + 100; ++n)
            names.push_back(name(n));
        insert(names);
    }
    for (int n = 0; n < kSeeded; ++n)
        steady.insert(name(n));
    int total = kSeeded;

    Panel& panel = OpenPanel();
    panel.SortFieldChoice()->value(ChoiceIndexOf("firstname"));
    panel.SortOrderChoice()->value(1);
    panel.OnSort();
    Settle();
    ASSERT_EQ(panel.SortColumn(), "firstname");
    Choose(panel.PageSizeChoice(), 0);
    SettleAll();
    Ctallowpine_addressbookTabView* grid = panel.Grid();
    ASSERT_EQ(grid->rows(), kSeeded);

    CBlockRecorder recorder;
    const int first = GridColumnOf("First name");
    const auto check = [&](const std::string& where) {
        SettleAll();
        ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
        int top = 0, bottom = 0;
        ASSERT_TRUE(grid->ViewRows(top, bottom));
        std::vector<std::string> shown;
        for (int r = top; r <= bottom; ++r) {
            ASSERT_TRUE(grid->RowLoaded(r)) << where << ": row " << r;
            shown.push_back(grid->CellText(r, first));
        }
        for (size_t i = 1; i < shown.size(); ++i)
            ASSERT_LT(shown[i - 1], shown[i]) << where << ": rows " << top + i - 1 << " and " << top + i;
        for (auto it = steady.lower_bound(shown.front()); it != steady.end() && *it <= shown.back(); ++it)
            ASSERT_TRUE(std::find(shown.begin(), shown.end(), *it) != shown.end()) << where << ": " << *it << " missing";
    };
    // Views across the edges of the first blocks, a change by the other client before each.
    struct Step {
        const char* where;
        int top;
        std::vector<int> deleted;       // seeded contacts deleted first
        std::vector<std::string> added; // contacts inserted first
    };
    const Step steps[] = {
        {"across the first edge", 497, {}, {}},
        {"after deletes before the view", 496, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {}},
        {"after inserts inside the view", 495, {}, {"N0492a", "N0492b", "N0493a"}},
        {"across the second edge", 997, {20, 21, 22}, {"N0001a", "N0001b"}},
        {"back across the first edge", 497, {995, 996}, {"N0499a", "N0500a", "N0500b", "N0500c"}},
        {"across the third edge", 1497, {1, 2, 3, 4, 5, 6, 7}, {}},
    };
    for (const Step& step : steps) {
        for (int n : step.deleted) {
            std::string error;
            const std::string clsid = "id-" + name(n);
            ASSERT_TRUE(m_table->DeleteRecord("CLSID", &clsid, 0, error)) << error;
            steady.erase(name(n));
            --total;
        }
        if (!step.added.empty()) {
            insert(step.added);
            total += static_cast<int>(step.added.size());
        }
        grid->row_position(step.top);
        grid->redraw();
        check(step.where);
    }
    const std::set<size_t> blocks = BlocksOf(recorder.Take());
    EXPECT_TRUE(blocks.count(0) && blocks.count(1)) << "the first blocks fetched again once they no longer joined";
    Fl::focus(grid);
    PressKey(*m_window, FL_End);
    check("at the end");
    EXPECT_EQ(grid->rows(), total) << "counted again after the list changed";
    int top = 0, bottom = 0;
    ASSERT_TRUE(grid->ViewRows(top, bottom));
    EXPECT_EQ(grid->CellText(bottom, first), name(kSeeded - 1));
}

namespace {

// What a broken endpoint answers to every request.
struct OddEndpoint {
    // Names the case in failure output and becomes part of its export file's name.
    const char* name;
    TestReply reply;
};

std::vector<OddEndpoint> OddEndpoints()
{
    // Builds a reply from its parts, so the table below gives only what is odd about a case.
    auto reply = [](int status, const std::string& body, int delay = 0, bool drop = false) {
        TestReply made;
        made.status = status;
        made.body = body;
        made.delayMilliseconds = delay;
        made.drop = drop;
        return made;
    };
    // The cases range from a good status with useless content, over a server error, to no usable
    // connection. The delayed one answers after 3 seconds, twice the 1.5 seconds the test lets the
    // client wait, so its valid body comes too late.
    return {
        {"empty 200", reply(200, "")},
        {"empty object", reply(200, "{}")},
        {"error page", reply(500, "<html><body><h1>Internal Server Error</h1></body></html>")},
        {"not json", reply(200, "<html><body>It works!</body></html>")},
        {"no answer in time", reply(200, "{\"AUTOCODE\":[]}", 3000)},
        {"connection closed", reply(0, "", 0, true)},
    };
}

} // namespace

// A user pages, finds, sorts, selects, edits, adds, deletes and exports while the endpoint answers
// every request badly: each failure is an alert, the grid keeps what it showed, nothing crashes and
// no data changes.
TEST_F(AddressBookPanel, OddEndpointAnswersEndInAlertsNeverACrash)
{
    for (int i = 0; i < 12; ++i)
        AddContact("b-" + std::to_string(i), 7, "N" + std::to_string(i < 10 ? 0 : 1) + std::to_string(i % 10));
    // Sits between the panel and the real server, whose port it is given. Without a script the
    // panel works with the real data, and with one it gets the odd reply. The settings must be
    // written before OpenPanel, which makes the panel's client from them.
    CScriptedEndpoint endpoint(m_server->Port());
    ClientSettings settings;
    settings.httpURL = endpoint.BaseUrl();
    settings.postMsg = "//api//example//jsondata";
    settings.respWait = "15"; // 1.5 s: the silent endpoint costs that much per request
    WriteClientSettings(m_program.Path(), settings);
    Panel& panel = OpenPanel();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    m_answerYes = true;
    const int first = GridColumnOf("First name");

    for (const OddEndpoint& odd : OddEndpoints()) {
        SCOPED_TRACE(odd.name);
        // Each round starts with a working endpoint, the first page shown and b-1 selected, so
        // that a failure in one case does not show up in the next.
        endpoint.SetScript(nullptr);
        panel.FirstButton()->do_callback(); Settle();
        panel.SelectContact("b-1"); Settle();
        ASSERT_EQ(GridColumn(first), (std::vector<std::string>{"N00", "N01", "N02", "N03", "N04"}));
        m_alerts.clear();
        m_questions.clear();
        const std::string exportFile = m_program.File(std::string("odd-") + odd.name + ".csv");
        m_chosenFile = exportFile;

        // The reply is the same for every request. The lambda refers to the loop's current case,
        // and the script is taken away again before the round ends.
        endpoint.SetScript([&](const std::string&, const std::string&) { return std::optional<TestReply>(odd.reply); });
        panel.DeleteButton()->do_callback(); Settle();
        EXPECT_EQ(panel.SelectedClsid(), "b-1") << "a refused delete keeps the selection";
        panel.EditButton()->do_callback(); Settle();
        // The edit fails at Done and is left by Cancel, so the changed city must be found neither
        // in the grid nor later in the database.
        SetRow("city", "Changed");
        panel.DoneButton()->do_callback(); Settle();
        panel.CancelButton()->do_callback(); Settle();
        const size_t before = m_alerts.size();
        panel.NextButton()->do_callback(); Settle();
        EXPECT_GT(m_alerts.size(), before) << "a failed page load is told";
        EXPECT_EQ(panel.PageStart(), 0u) << "the page start stays with the page shown";
        panel.LastButton()->do_callback(); Settle();
        panel.PrevButton()->do_callback(); Settle();
        // Item 2 would be ten a page. Its page fails to load, so the panel has to go back to the
        // size of the rows still shown.
        Choose(panel.PageSizeChoice(), 2);
        EXPECT_EQ(panel.PageSize(), 5) << "the page size of the pages shown";
        panel.FindValueInput()->value("N1%");
        panel.FindFieldChoice()->value(ChoiceIndexOf("firstname"));
        panel.ComparisonChoice()->value(7);
        panel.FindButton()->do_callback(); Settle();
        panel.SortFieldChoice()->value(ChoiceIndexOf("firstname"));
        panel.SortOrderChoice()->value(2);
        panel.SortButton()->do_callback(); Settle();
        panel.SelectContact("b-3"); Settle();
        panel.AddNewButton()->do_callback(); Settle();
        SetRow("firstname", "Newcomer");
        panel.DoneButton()->do_callback(); Settle();
        panel.CancelButton()->do_callback(); Settle();
        AnswerExportDialog({"*"});
        panel.ExportButton()->do_callback(); Settle();

        EXPECT_GE(m_alerts.size(), 5u);
        // Find and sort were refused like the rest: had either changed the grid, the names would
        // no longer start at N00 in ascending order.
        EXPECT_EQ(GridColumn(first), (std::vector<std::string>{"N00", "N01", "N02", "N03", "N04"}))
            << "the grid keeps what it showed";
        EXPECT_EQ(panel.PageStart(), 0u);
        EXPECT_FALSE(fs::exists(exportFile));
        // The delete question comes before the request and is counted. The export fails before its
        // closing question, which would make it two.
        EXPECT_EQ(m_questions.size(), 1u) << "only the delete question";
        EXPECT_TRUE(panel.active());

        // The endpoint works again: nothing was changed, and paging goes on.
        endpoint.SetScript(nullptr);
        // The choices still show the find and sort that were refused. They are reset so that the
        // next page is loaded without a condition.
        panel.FindFieldChoice()->value(0);
        panel.SortFieldChoice()->value(0);
        panel.SortOrderChoice()->value(0);
        Choose(panel.PageSizeChoice(), 1);
        // Twelve contacts mean that neither the delete nor the add got through, and the empty city
        // shows the same for the edit.
        EXPECT_EQ(m_table->CountAllRecords(), 12);
        EXPECT_STREQ(Stored("b-1")->city, "");
        panel.NextButton()->do_callback(); Settle();
        EXPECT_EQ(panel.PageStart(), 5u);
        EXPECT_EQ(panel.Grid()->CellText(0, first), "N05");
    }
}

namespace {

// A left click (press and release) at a point of the window.
void ClickAt(Fl_Window& window, int x, int y)
{
    // FLTK keeps the current event in these static fields and widgets read them from there, so
    // they must be filled in before Fl::handle is called. Position is given both within the window
    // and on the screen.
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = x + window.x();
    Fl::e_y_root = y + window.y();
    // FLTK works out the pressed button from this value, as the difference to FL_Button.
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    // No repeated clicks: two calls in a row arrive as two single clicks and not as a double
    // click.
    Fl::e_clicks = 0;
    Fl::handle(FL_PUSH, &window);
    // The button no longer counts as held at the release, as with a real mouse.
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, &window);
}

} // namespace

// The keys a contact manager's user expects, each a row: the grid follows Up and Down, Page Up and
// Page Down page, a header click sorts (a second click reverses), Tab keeps the focused editor field
// in view. The line under the grid and the Index column say where the page stands.
TEST_F(AddressBookPanel, KeyboardAndHeaderClicksMoveThroughTheContacts)
{
    for (int i = 0; i < 12; ++i) {
        char id[8], name[8];
        std::snprintf(id, sizeof(id), "k-%02d", i);
        std::snprintf(name, sizeof(name), "K%02d", i);
        // Streets run against the names: K00 lives in z Street and K11 in o Street. Sorting by
        // street ascending therefore puts K11 first, which tells it apart from the unsorted order.
        AddContact(id, 7, name, {{"street", std::string(1, static_cast<char>('z' - i)) + " Street"}});
    }
    Panel& panel = OpenPanel();
    auto* grid = panel.Grid();
    const int firstName = GridColumnOf("First name");
    const int street = GridColumnOf("Street");
    ASSERT_GT(firstName, 0);
    ASSERT_GT(street, 0);
    EXPECT_EQ(panel.PositionLine()->label(), std::string("Contacts 1–5 of 12"));

    struct Case {
        const char* name;
        std::function<void()> act;
        uint32_t pageStart;
        const char* selected;  // CLSID selected afterwards ("" for none, nullptr: not checked)
        const char* firstCell; // first name in the first grid row
        const char* position;
    };
    // Makes an action to be run later by the loop. The key is captured by value, because the
    // parameter is gone once this lambda returns.
    const auto key = [&](int k) { return [&, k] { PressKey(*m_window, k); }; };
    const auto header = [&](int column) {
        return [&, column] {
            // Adds up the row header and the widths of the columns in front, then goes 5 pixels
            // into the wanted header, at half its height. This holds as long as the grid is not
            // scrolled sideways.
            int x = grid->x() + grid->row_header_width();
            for (int c = 0; c < column; ++c)
                x += grid->col_width(c);
            ClickAt(*m_window, x + 5, grid->y() + grid->col_header_height() / 2);
        };
    };
    // The rows are one session and must stay in this order: Up needs the selection made by Down,
    // and the second header click reverses what the first one sorted. Sorting also goes back to
    // the first page, from start 5 to 0.
    const Case cases[] = {
        {"Down from no selection takes the first row", [&] { Fl::focus(grid); PressKey(*m_window, FL_Down); }, 0,
         "k-00", "K00", "Contacts 1–5 of 12"},
        {"Down takes the next row", key(FL_Down), 0, "k-01", "K00", nullptr},
        {"Up goes back", key(FL_Up), 0, "k-00", "K00", nullptr},
        {"Page Down shows the next page", key(FL_Page_Down), 5, nullptr, "K05", "Contacts 6–10 of 12"},
        {"Page Down again shows the last", key(FL_Page_Down), 10, nullptr, "K10", "Contacts 11–12 of 12"},
        {"Page Up goes back", key(FL_Page_Up), 5, nullptr, "K05", "Contacts 6–10 of 12"},
        {"a click on the Street header sorts ascending", header(street), 0, nullptr, "K11", "Contacts 1–5 of 12"},
        {"a second click reverses", header(street), 0, nullptr, "K00", nullptr},
        {"a click on the Index header changes nothing", header(0), 0, nullptr, "K00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // Events are delivered first, then the answer is awaited: Settle returns at once while no
        // request has been started.
        Pump(0.05);
        Settle();
        EXPECT_EQ(panel.PageStart(), c.pageStart);
        if (c.selected) {
            EXPECT_EQ(panel.SelectedClsid(), c.selected);
        }
        EXPECT_EQ(grid->CellText(0, firstName), c.firstCell);
        char number[16];
        // On the page starting at 5 the first row has to read 00000006.
        std::snprintf(number, sizeof(number), "%08u", c.pageStart + 1);
        EXPECT_EQ(grid->CellText(0, 0), number) << "the Index column counts from the page start";
        if (c.position) {
            EXPECT_EQ(panel.PositionLine()->label(), std::string(c.position));
        }
    }
    // The click on the Index header came last, so the sort by street must have outlived it.
    EXPECT_EQ(panel.SortColumn(), "street");
    EXPECT_EQ(panel.SortDirection(), "DESC");

    // Tab from the first editor field to the last: the focused field is always inside the
    // editor's visible part, which has scrolled down.
    CWidgetScroll* editor = panel.Editor();
    Fl::focus(editor->Row(0)->Input());
    for (int i = 1; i < editor->ItemCount(); ++i) {
        PressKey(*m_window, FL_Tab);
        Pump(0.01);
        const Fl_Widget* focus = Fl::focus();
        // An ASSERT, because the next lines use the pointer. A Tab that leaves the editor would
        // also end the walk here.
        ASSERT_TRUE(focus && editor->contains(focus)) << i;
        EXPECT_GE(focus->y(), editor->y()) << i;
        EXPECT_LE(focus->y() + focus->h(), editor->y() + editor->h()) << i;
    }
    // Rules out a pass without scrolling, which would happen if all fields fitted into the view.
    EXPECT_GT(editor->yposition(), 0);
}

// Each action says what happened, with its text from the catalogue.
TEST_F(AddressBookPanel, EveryActionGivesFeedback)
{
    AddContact("f-1", 7, "Ada", {{"lastName", "Lovelace"}, {"comp_Web", "example.org"}});
    Panel& panel = OpenPanel();
    // An empty folder that later serves as the whole search path, so that no browser or file
    // manager can be found.
    const std::string noBrowser = m_program.File("empty-path");
    fs::create_directories(noBrowser);

    struct Case {
        const char* name;
        std::function<void()> act;
        // A function and not a text, as it has to be evaluated after the action has run.
        std::function<std::string()> shown; // the text the user reads afterwards
        std::string expected;
    };
    // Gives an empty text when nothing was recorded, so a missing alert shows up as a plain
    // mismatch.
    const auto lastAlert = [&] { return m_alerts.empty() ? std::string() : m_alerts.back(); };
    const auto lastQuestion = [&] { return m_questions.empty() ? std::string() : m_questions.back(); };
    const auto modeLine = [&] { return std::string(panel.ModeLine()->label() ? panel.ModeLine()->label() : ""); };
    const auto position = [&] { return std::string(panel.PositionLine()->label()); };
    // The rows share one panel and build on each other: the contact selected for the image view is
    // the one the delete question names, and the changed first name is typed into the edit opened
    // by the row before.
    const Case cases[] = {
        {"Delete with nothing selected", [&] { panel.DeleteButton()->do_callback(); Settle(); }, lastAlert,
         "Please select a contact first."},
        {"Image View without a photo",
         [&] {
             panel.SelectContact("f-1"); Settle();
             panel.ImageViewButton()->do_callback(); Settle();
         },
         lastAlert, "There is no photo to show: this contact has none."},
        {"the delete question names the contact", [&] { panel.DeleteButton()->do_callback(); Settle(); }, lastQuestion,
         "Do you really want to delete?\n\nAda Lovelace"},
        {"Add New shows the mode", [&] { panel.AddNewButton()->do_callback(); Settle(); }, modeLine,
         "New contact: fill in the fields, then press Done to save or Cancel."},
        {"Cancel ends it", [&] { panel.CancelButton()->do_callback(); Settle(); }, modeLine, ""},
        {"Edit names the contact",
         [&] {
             panel.SelectContact("f-1"); Settle();
             panel.EditButton()->do_callback(); Settle();
         },
         modeLine, "Editing Ada Lovelace: press Done to save or Cancel."},
        {"Cancel shows the stored values again",
         [&] {
             SetRow("firstname", "Changed");
             panel.CancelButton()->do_callback(); Settle();
         },
         [&] { return RowValue("firstname"); }, "Ada"},
        {"a find that matches nothing",
         [&] {
             panel.FindValueInput()->value("Nobody");
             panel.FindFieldChoice()->value(ChoiceIndexOf("firstname"));
             panel.ComparisonChoice()->value(1);
             panel.FindButton()->do_callback(); Settle();
         },
         position, "No contacts match"},
        {"clearing the find shows all again",
         [&] {
             panel.FindValueInput()->value("");
             panel.FindButton()->do_callback(); Settle();
         },
         position, "Contacts 1–1 of 1"},
        {"open file location without a file manager",
         [&] {
             // Copied into a string, because the pointer from getenv may no longer hold the old
             // text once setenv has run.
             const std::string path = std::getenv("PATH");
             setenv("PATH", noBrowser.c_str(), 1);
             AnswerExportDialog({"First name"});
             m_chosenFile = m_program.File("contacts.csv");
             // Yes makes the panel try to open the folder, which is the failure wanted here. It is
             // set back to No so that later questions do not get a Yes by accident.
             m_answerYes = true;
             panel.ExportButton()->do_callback(); Settle();
             m_answerYes = false;
             setenv("PATH", path.c_str(), 1);
         },
         lastAlert,
         "The folder " + m_program.Path() + " could not be opened: no file manager could be started."},
        {"Web view without a browser",
         [&] {
             const std::string path = std::getenv("PATH");
             setenv("PATH", noBrowser.c_str(), 1);
             panel.SelectContact("f-1"); Settle();
             panel.WebViewButton()->do_callback(); Settle();
             setenv("PATH", path.c_str(), 1);
         },
         lastAlert, "No web browser could be started to open http://example.org."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(c.shown(), c.expected);
    }
    EXPECT_TRUE(Stored("f-1")) << "the delete question was answered No";
}

// Eleven contacts leave one alone on the third page. After its delete the ten others fill exactly
// two pages, so start 10 lies behind the end and the panel has to step back to 5 instead of
// showing an empty grid.
TEST_F(AddressBookPanel, DeletingTheLastContactOfTheLastPageShowsThePageBefore)
{
    for (int i = 0; i < 11; ++i)
        AddContact("d-" + std::to_string(10 + i), 7, "D" + std::to_string(10 + i));
    Panel& panel = OpenPanel();
    panel.LastButton()->do_callback(); Settle();
    ASSERT_EQ(panel.PageStart(), 10u);
    panel.SelectContact(panel.Grid()->RowClsid(0)); Settle();
    m_answerYes = true;
    panel.DeleteButton()->do_callback(); Settle();
    EXPECT_EQ(panel.PageStart(), 5u);
    EXPECT_EQ(panel.Grid()->rows(), 5);
    EXPECT_EQ(panel.PositionLine()->label(), std::string("Contacts 6–10 of 10"));
}

// Photos keep their proportions in the photo box: drawn centred, with the box's colour around.
TEST_F(AddressBookPanel, PhotosOfEveryShapeKeepTheirProportionsInThePhotoBox)
{
    Panel& panel = OpenPanel();
    Fl_Box* box = panel.PhotoBox();
    struct Shape {
        const char* name;
        int w, h;
    };
    // Fitted into the box of 320 x 170, height is the limit for all three: about 227, 170 and 96
    // pixels of width.
    for (const Shape& shape : {Shape{"4:3", 800, 600}, Shape{"1:1", 600, 600}, Shape{"9:16", 540, 960}}) {
        SCOPED_TRACE(shape.name);
        const std::string photo = m_program.File(std::string("photo-") + std::to_string(shape.w) + ".jpg");
        ASSERT_EQ(RunPumping("convert -size " + std::to_string(shape.w) + "x" + std::to_string(shape.h) +
                             " xc:'rgb(220,20,20)' -quality 95 '" + photo + "'"),
                  0);
        m_chosenFile = photo;
        panel.UploadImageButton()->do_callback(); Settle();
        // The pixels are read from the screen, so the new picture must really be drawn first: mark
        // it for redrawing, then let the event loop run.
        m_window->redraw();
        Pump(0.2);
        // fl_read_image reads from the current window, and drawing elsewhere may have changed
        // which one that is.
        m_window->make_current();
        // The result is an array made with new, three bytes to a pixel, which the unique_ptr for
        // arrays releases properly.
        std::unique_ptr<uchar[]> pixels(fl_read_image(nullptr, box->x(), box->y(), box->w(), box->h()));
        ASSERT_TRUE(pixels);
        // The red part of the box.
        int left = box->w(), right = -1, top = box->h(), bottom = -1;
        for (int y = 0; y < box->h(); ++y)
            for (int x = 0; x < box->w(); ++x) {
                const uchar* p = &pixels[static_cast<size_t>((y * box->w() + x) * 3)];
                // The limits are loose because JPEG changes colours slightly: the picture is made
                // with 220, 20, 20.
                if (p[0] > 180 && p[1] < 80 && p[2] < 80) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        ASSERT_GE(right, left);
        const int drawnW = right - left + 1;
        const int drawnH = bottom - top + 1;
        // The tolerance allows for rounding to whole pixels: 227 / 170 is 1.335 where 4:3 is
        // 1.333.
        EXPECT_NEAR(static_cast<double>(drawnW) / drawnH, static_cast<double>(shape.w) / shape.h, 0.03);
        EXPECT_TRUE(drawnW >= box->w() - 4 || drawnH >= box->h() - 4) << "the limiting side fills the box";
        // Compares the free space on the left with that on the right; an odd remainder cannot be
        // split evenly, so 2 pixels of difference are allowed.
        EXPECT_NEAR(left, box->w() - 1 - right, 2) << "centred across";
        EXPECT_NEAR(top, box->h() - 1 - bottom, 2) << "centred down";
    }
}

// A contact a phone adds through the endpoint's address book service (CardDAV, with the account's
// own user name and password) shows in the grid when the page is loaded again.
TEST_F(AddressBookPanel, AContactFromTheAddressBookServiceShowsAtTheNextPageLoad)
{
    AddContact("own-1", 7, "Alma");
    Panel& panel = OpenPanel();
    ASSERT_EQ(panel.Total(), 1u);
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:from-phone\r\nFN:Pia Phone\r\nN:Phone;Pia;;;\r\n"
                             "TEL;TYPE=cell:+1 555 0100\r\nEND:VCARD\r\n";
    const HttpAnswer put = HttpRequest(
        m_server->Port(), "PUT", "/dav/addressbooks/" + m_login->Username() + "/contacts/from-phone.vcf", card,
        {{"Authorization", "Basic " + base64::Encode(m_login->Username() + ":" + m_login->Password())},
         {"Content-Type", "text/vcard"}});
    ASSERT_EQ(put.status, 201) << put.body;
    EXPECT_EQ(panel.Grid()->rows(), 1) << "the grid shows what it loaded";

    panel.LastButton()->do_callback();
    Settle();
    EXPECT_EQ(panel.Total(), 2u);
    ASSERT_EQ(panel.Grid()->rows(), 2);
    EXPECT_EQ(panel.Grid()->RowClsid(1), "from-phone");
    EXPECT_EQ(std::string(panel.PositionLine()->label()), "Contacts 1–2 of 2");
    panel.Grid()->ChooseRow(1);
    Settle();
    EXPECT_EQ(panel.SelectedClsid(), "from-phone");
}

// Opening the address book reads the table description once and counts the contacts once.
TEST_F(AddressBookPanel, OpeningAsksForTheDescriptionAndTheCountOnce)
{
    AddContact("o-1", 7, "Once");
    // Taken before the panel opens, so the differences below hold only what the opening sent.
    const size_t descriptions = Posted("TABLEINFO");
    const size_t counts = Posted("COUNT(*)");
    Panel& panel = OpenPanel();
    EXPECT_EQ(Posted("TABLEINFO") - descriptions, 1u);
    EXPECT_EQ(Posted("COUNT(*)") - counts, 1u);
    EXPECT_EQ(panel.Total(), 1u);
    EXPECT_EQ(panel.Grid()->rows(), 1);
}

// Types the text into the widget with the keyboard focus, one key event per character.
void TypeText(Fl_Window& window, const std::string& text)
{
    for (char c : text) {
        // FLTK keeps only the pointer to the text of an event, so the buffer is static and
        // outlives the loop. Its second byte stays 0 and ends the string.
        static char typed[2];
        typed[0] = c;
        Fl::e_keysym = static_cast<unsigned char>(c);
        Fl::e_text = typed;
        // One byte per event, so this types plain ASCII text only.
        Fl::e_length = 1;
        Fl::e_state = 0;
        Fl::handle(FL_KEYBOARD, &window);
    }
}

// The endpoint hangs (SIGSTOP) while a page is outstanding: the window repaints and takes typing,
// shows after a moment that it waits, ignores further Next clicks and Page Down, and Escape ends
// the wait with the grid as it was. After SIGCONT the page arrives, and nothing was sent twice.
TEST_F(AddressBookPanel, AHungEndpointNeverFreezesTheWindow)
{
    AddOthersContacts(7, 12);
    Panel& panel = OpenPanel();
    ASSERT_EQ(panel.Total(), 12u);
    std::mutex sentLock;
    std::vector<std::string> sent;
    // Every post with the thread that made it and its statement, shown when a check of what was
    // sent fails.
    std::string trace;
    CCurl_Util::SetPostObserver([&](const std::string&, const std::string& body, const PostOptions&) {
        std::lock_guard<std::mutex> guard(sentLock);
        sent.push_back(EnvelopeKind(body));
        std::ostringstream line;
        const size_t statement = body.find("m_strFindSqlQuery");
        line << "\n  " << std::this_thread::get_id() << " " << sent.back() << ": "
             << body.substr(statement == std::string::npos ? 0 : statement, 160);
        trace += line.str();
    });
    const auto traced = [&] {
        std::lock_guard<std::mutex> guard(sentLock);
        return trace;
    };
    const auto takeSent = [&] {
        std::lock_guard<std::mutex> guard(sentLock);
        return std::exchange(sent, {});
    };
    const int pid = m_server->Pid();

    // Outstanding, then answered once the endpoint runs again.
    ASSERT_TRUE(SuspendProcess(pid));
    panel.NextButton()->do_callback();
    EXPECT_TRUE(panel.Busy());
    Pump(0.2);
    panel.NextButton()->do_callback();
    PressKey(*m_window, FL_Page_Down);
    Pump(0.2);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    Settle();
    EXPECT_EQ(panel.PageStart(), 5u);
    EXPECT_EQ(std::string(panel.PositionLine()->label()), "Contacts 6–10 of 12");
    EXPECT_EQ(takeSent(), (std::vector<std::string>{"COUNT", "QUERY"})) << "the further clicks sent nothing" << traced();
    EXPECT_TRUE(panel.NextButton()->active());

    // A row chosen while a contact is loading is loaded after it, once.
    ASSERT_TRUE(SuspendProcess(pid));
    panel.Grid()->ChooseRow(0);
    panel.Grid()->ChooseRow(1);
    panel.Grid()->ChooseRow(2);
    Pump(0.1);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    for (int i = 0; i < 3; ++i)
        Settle();
    EXPECT_EQ(panel.SelectedClsid(), panel.Grid()->RowClsid(2));
    EXPECT_EQ(takeSent(), (std::vector<std::string>{"QUERY", "QUERY"})) << "the first choice and the last" << traced();

    // Outstanding, typed into, shown as waiting, cancelled with Escape.
    ASSERT_TRUE(SuspendProcess(pid));
    panel.NextButton()->do_callback();
    Fl_Input* value = panel.FindValueInput();
    Fl::focus(value);
    Pump(0.05);
    std::unique_ptr<uchar[]> before(fl_read_image(nullptr, value->x(), value->y(), value->w(), value->h()));
    TypeText(*m_window, "Zoe");
    Pump(0.3);
    EXPECT_STREQ(value->value(), "Zoe");
    std::unique_ptr<uchar[]> after(fl_read_image(nullptr, value->x(), value->y(), value->w(), value->h()));
    ASSERT_TRUE(before && after);
    EXPECT_NE(std::memcmp(before.get(), after.get(), static_cast<size_t>(value->w() * value->h() * 3)), 0)
        << "the typed text is drawn while the page is outstanding";
    Pump(0.3);
    EXPECT_TRUE(panel.Busy());
    EXPECT_STREQ(panel.StatusLine()->value(), "Waiting… (Esc cancels)");
    EXPECT_TRUE(panel.StopButton()->visible());
    EXPECT_FALSE(panel.NextButton()->active());

    PressKey(*m_window, FL_Escape);
    EXPECT_FALSE(panel.Busy());
    EXPECT_FALSE(panel.StopButton()->visible());
    EXPECT_TRUE(panel.NextButton()->active());
    EXPECT_STREQ(panel.StatusLine()->value(), "None");
    Pump(0.2);
    EXPECT_EQ(panel.PageStart(), 5u) << "a cancelled page changes nothing";
    EXPECT_EQ(std::string(panel.PositionLine()->label()), "Contacts 6–10 of 12");
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
    EXPECT_TRUE(m_window->shown()) << "Escape ended the wait, not the window";

    ASSERT_EQ(kill(pid, SIGCONT), 0);
    panel.NextButton()->do_callback();
    Settle();
    EXPECT_EQ(panel.PageStart(), 10u);
    EXPECT_EQ(std::string(panel.PositionLine()->label()), "Contacts 11–12 of 12");
    // The cancelled page got as far as its count (unless Escape came before its thread ran), then
    // the new page's count and rows.
    std::vector<std::string> kinds = takeSent();
    if (kinds.size() == 3u) {
        EXPECT_EQ(kinds.front(), "COUNT");
        kinds.erase(kinds.begin());
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"COUNT", "QUERY"})) << traced();
    CCurl_Util::SetPostObserver(nullptr);
}

// An export waiting on a hung endpoint is stopped with Escape: nothing is written or asked, and the
// panel works as before once the endpoint runs again.
TEST_F(AddressBookPanel, AnExportIsStoppedWithEscape)
{
    AddOthersContacts(7, 12);
    Panel& panel = OpenPanel();
    const int pid = m_server->Pid();
    ASSERT_TRUE(SuspendProcess(pid));
    m_chosenFile = m_program.File("stopped.csv");
    AnswerExportDialog({"First name"});
    // Seen and pressed from inside the export's own event loop.
    struct Seen {
        bool exporting = false, stopShown = false, nextActive = true;
    };
    static Seen seen;
    static Panel* exporting;
    static Fl_Window* window;
    seen = Seen{};
    exporting = &panel;
    window = m_window.get();
    Fl::add_timeout(0.8, [](void*) {
        seen = Seen{exporting->Exporting(), exporting->StopButton()->visible() != 0,
                    exporting->NextButton()->active_r() != 0};
        PressKey(*window, FL_Escape);
    });
    panel.ExportButton()->do_callback();
    EXPECT_TRUE(seen.exporting);
    EXPECT_TRUE(seen.stopShown);
    EXPECT_FALSE(seen.nextActive) << "nothing else is sent while the export reads";
    EXPECT_FALSE(panel.Exporting());
    EXPECT_FALSE(panel.StopButton()->visible());
    EXPECT_STREQ(panel.StatusLine()->value(), "The export was cancelled: nothing was written.");
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
    EXPECT_TRUE(m_filters.empty()) << "no file is asked for";
    EXPECT_FALSE(fs::exists(m_chosenFile));
    EXPECT_TRUE(m_window->shown());

    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_TRUE(panel.ExportButton()->active());
    panel.NextButton()->do_callback();
    Settle();
    EXPECT_EQ(std::string(panel.PositionLine()->label()), "Contacts 6–10 of 12");
}

// An opening the user cancelled (the endpoint hung) is made again by the next action: the editor
// gets its fields and the grid its first page.
TEST_F(AddressBookPanel, ACancelledOpeningIsMadeByTheNextAction)
{
    AddOthersContacts(7, 12);
    const int pid = m_server->Pid();
    ASSERT_TRUE(SuspendProcess(pid));
    Panel& panel = OpenPanel(false);
    Pump(0.5);
    EXPECT_TRUE(panel.Busy());
    EXPECT_EQ(panel.Editor()->ItemCount(), 0) << "no fields before the description";
    PressKey(*m_window, FL_Escape);
    EXPECT_FALSE(panel.Busy());
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    panel.NextButton()->do_callback();
    Settle();
    EXPECT_GT(panel.Editor()->ItemCount(), 10);
    EXPECT_EQ(std::string(panel.PositionLine()->label()), "Contacts 1–5 of 12");
    EXPECT_FALSE(panel.ChoiceColumns().empty());
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
}

// The editor never shows a contact that the grid does not list: after a page change, a find or a
// sort that leaves the selected contact out, it is let go and the editor emptied (Delete then asks
// for a selection instead of offering to delete it); while it is listed it stays selected.
TEST_F(AddressBookPanel, TheSelectionIsLetGoWhenItsContactIsNoLongerListed)
{
    for (int i = 1; i <= 12; ++i) {
        char name[8];
        snprintf(name, sizeof(name), "A%02d", i);
        AddContact(std::string("s-") + name, 7, name, {{"city", i % 2 ? "Odd" : "Even"}});
    }
    Panel& panel = OpenPanel();
    const int firstName = ChoiceIndexOf("firstname");
    ASSERT_GT(firstName, 0);
    struct Case {
        const char* name;
        std::function<void()> act;
        bool listed;
    };
    const Case cases[] = {
        {"the next page", [&] { panel.OnNext(); }, false},
        {"a find without it",
         [&] {
             panel.FindFieldChoice()->value(firstName);
             panel.ComparisonChoice()->value(1);
             panel.FindValueInput()->value("A07");
             panel.OnFind();
         },
         false},
        {"a sort that moves it to the last page",
         [&] {
             panel.SortFieldChoice()->value(firstName);
             panel.SortOrderChoice()->value(2);
             panel.OnSort();
         },
         false},
        {"a find that keeps it",
         [&] {
             panel.FindFieldChoice()->value(firstName);
             panel.ComparisonChoice()->value(7);
             panel.FindValueInput()->value("A0%");
             panel.OnFind();
         },
         true},
        {"a reload", [&] { panel.LoadPage(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the first page of all contacts, in row order, with A02 selected.
        panel.FindValueInput()->value("");
        panel.SortOrderChoice()->value(0);
        panel.SortFieldChoice()->value(0);
        panel.OnFind();
        Settle();
        panel.OnFirst();
        Settle();
        panel.SelectContact("s-A02");
        Settle();
        ASSERT_EQ(RowValue("firstname"), "A02");
        m_alerts.clear();
        m_questions.clear();

        c.act();
        Settle();
        EXPECT_EQ(panel.SelectedClsid(), c.listed ? "s-A02" : "");
        EXPECT_EQ(RowValue("firstname"), c.listed ? "A02" : "");
        EXPECT_EQ(RowValue("city"), c.listed ? "Even" : "");
        panel.OnDelete();
        Settle();
        if (c.listed) {
            ASSERT_EQ(m_questions.size(), 1u);
            EXPECT_NE(m_questions[0].find("A02"), std::string::npos);
        } else {
            EXPECT_TRUE(m_questions.empty());
            EXPECT_EQ(m_alerts.size(), 1u);
        }
        EXPECT_TRUE(Stored("s-A02")) << "nothing is deleted: the question is answered No";
    }
}

// The keys of the address book do what the field or the grid means (each case from where the one
// before left the panel).
TEST_F(AddressBookPanel, KeysDoWhatTheFieldOrTheGridMeans)
{
    for (int i = 0; i < 12; ++i) {
        char id[8], name[8];
        std::snprintf(id, sizeof(id), "y-%02d", i);
        std::snprintf(name, sizeof(name), "Y%02d", i);
        AddContact(id, 7, name);
    }
    Panel& panel = OpenPanel();
    auto* grid = panel.Grid();
    const int firstName = GridColumnOf("First name");
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"End in the grid shows the last page", [&] { Fl::focus(grid); PressKey(*m_window, FL_End); },
         [&] { EXPECT_EQ(panel.PageStart(), 10u); }},
        {"Home in the grid shows the first page", [&] { PressKey(*m_window, FL_Home); },
         [&] { EXPECT_EQ(panel.PageStart(), 0u); }},
        {"Delete in the grid asks about the selected contact",
         [&] {
             PressKey(*m_window, FL_Down);
             Settle();
             PressKey(*m_window, FL_Delete);
         },
         [&] {
             ASSERT_EQ(m_questions.size(), 1u);
             EXPECT_NE(m_questions[0].find("Y00"), std::string::npos);
             EXPECT_TRUE(Stored("y-00")) << "answered No";
         }},
        {"F5 reloads: a contact added elsewhere is counted",
         [&] {
             AddContact("y-99", 7, "Y99");
             PressKey(*m_window, FL_F + 5);
         },
         [&] { EXPECT_EQ(panel.Total(), 13u); }},
        {"Ctrl+F goes to the find value", [&] { PressControlKey(*m_window, 'f'); },
         [&] { EXPECT_EQ(Fl::focus(), panel.FindValueInput()); }},
        {"Enter in the find value runs the find",
         [&] {
             Choose(panel.FindFieldChoice(), ChoiceIndexOf("firstname"));
             panel.ComparisonChoice()->value(1);
             Fl::focus(panel.FindValueInput());
             TypeText(*m_window, "Y05");
             PressKey(*m_window, FL_Enter);
         },
         [&] {
             EXPECT_EQ(panel.Total(), 1u);
             EXPECT_EQ(grid->CellText(0, firstName), "Y05");
             EXPECT_EQ(Fl::focus(), panel.FindValueInput()) << "the focus stays in the field";
         }},
        {"Ctrl+N starts a new contact", [&] { Fl::focus(grid); PressControlKey(*m_window, 'n'); },
         [&] { EXPECT_EQ(panel.Mode(), Panel::PanelMode::AddNew); }},
        {"Enter in Notes adds a line",
         [&] {
             CWidgetScroll* editor = panel.Editor();
             Fl::focus(editor->Row(editor->FindRow("notes"))->Input());
             TypeText(*m_window, "first");
             PressKey(*m_window, FL_Enter);
             TypeText(*m_window, "second");
         },
         [&] {
             EXPECT_EQ(RowValue("notes"), "first\nsecond");
             EXPECT_EQ(panel.Mode(), Panel::PanelMode::AddNew);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_questions.clear();
        c.act();
        Pump(0.05);
        Settle();
        c.check();
    }
}

// A new contact that may be stored already is named before it is saved: the same first and last
// name, or the same e-mail, or the same mobile as one of the owner's contacts. No keeps it in the
// editor unsaved; Yes saves it.
TEST_F(AddressBookPanel, APossibleDuplicateIsNamedBeforeSaving)
{
    AddContact("d-1", 7, "Ada", {{"lastName", "Lovelace"}, {"email", "ada@example.org"}, {"mobile", "+44 1"}});
    AddOthersContacts(8, 1);
    Panel& panel = OpenPanel();
    struct Case {
        const char* first;
        const char* last;
        const char* email;
        const char* mobile;
        const char* question; // nullptr: none asked
    };
    const Case cases[] = {
        {"Ada", "Lovelace", "", "", "A contact with this name already exists: Ada Lovelace. Save anyway?"},
        {"Augusta", "King", "ADA@example.org", "", "A contact with this e-mail already exists: Ada Lovelace. Save anyway?"},
        {"Ada", "King", "", "+44 1", "A contact with this mobile number already exists: Ada Lovelace. Save anyway?"},
        {"Ada", "Byron", "ada@byron.example", "+44 2", nullptr},
    };
    int saved = 1;
    for (const Case& c : cases)
        for (bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.first) + " " + c.last + " " + c.email + " " + c.mobile + (yes ? " yes" : " no"));
            m_questions.clear();
            m_alerts.clear();
            m_answerYes = yes;
            panel.OnAddNew();
            SetRow("firstname", c.first);
            SetRow("lastname", c.last);
            SetRow("email", c.email);
            SetRow("mobile", c.mobile);
            panel.OnDone();
            Settle();
            Settle();
            EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
            if (c.question) {
                EXPECT_EQ(m_questions, std::vector<std::string>{c.question});
            } else {
                EXPECT_TRUE(m_questions.empty());
            }
            const bool stored = !c.question || yes;
            saved += stored ? 1 : 0;
            EXPECT_EQ(panel.Mode(), stored ? Panel::PanelMode::Browse : Panel::PanelMode::AddNew);
            EXPECT_EQ(panel.Total(), static_cast<uint32_t>(saved));
            if (!stored)
                panel.OnCancel();
            Settle();
            if (!c.question)
                break; // saved once; a second one would be a duplicate
        }
}

// The search box finds the owner's contacts by first or last name, e-mail, mobile or company once
// the typing pauses; emptying it shows all contacts again, and a find ends it.
TEST_F(AddressBookPanel, TheSearchBoxFindsAsOneTypes)
{
    AddContact("q-1", 7, "Maria", {{"lastName", "Santos"}, {"company", "Northwind"}});
    AddContact("q-2", 7, "Rui", {{"lastName", "Costa"}, {"email", "rui@northwind.example"}});
    AddContact("q-3", 7, "Ines", {{"lastName", "Lopes"}, {"mobile", "+351 912"}});
    AddContact("q-4", 7, "Tiago", {{"lastName", "Northcott"}});
    AddContact("q-5", 7, "Ana", {{"lastName", "Silva"}});
    AddOthersContacts(8, 30);
    Panel& panel = OpenPanel();
    const int first = GridColumnOf("First name");
    const auto type = [&](const char* text) {
        Fl::focus(panel.SearchBox());
        panel.SearchBox()->value("");
        TypeText(*m_window, text);
        for (int i = 0; i < 100 && (panel.SearchBox()->Pending() || panel.Busy()); ++i)
            Pump(0.02);
        Settle();
    };
    struct Case {
        const char* typed;
        std::vector<std::string> firstNames;
    };
    const Case cases[] = {
        {"north", {"Maria", "Rui", "Tiago"}}, // company, e-mail, last name
        {"NORTHW", {"Maria", "Rui"}},
        {"912", {"Ines"}},
        {"ana", {"Ana"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        EXPECT_EQ(panel.Total(), c.firstNames.size());
        std::vector<std::string> shown;
        for (int r = 0; r < panel.Grid()->rows(); ++r)
            shown.push_back(panel.Grid()->CellText(r, first));
        EXPECT_EQ(shown, c.firstNames);
    }
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();

    // Emptied: all of the owner's contacts again.
    Fl::focus(panel.SearchBox());
    panel.SearchBox()->value("x");
    PressKey(*m_window, FL_BackSpace);
    Pump(0.1);
    Settle();
    EXPECT_EQ(panel.Total(), 5u);

    // A find ends a search.
    type("north");
    ASSERT_EQ(panel.Total(), 3u);
    panel.FindFieldChoice()->value(ChoiceIndexOf("firstname"));
    panel.ComparisonChoice()->value(1);
    panel.FindValueInput()->value("Ana");
    panel.OnFind();
    Settle();
    EXPECT_EQ(panel.Total(), 1u);
    EXPECT_STREQ(panel.SearchBox()->value(), "");
}

// A find that no index serves (a pattern with a leading wildcard) and a search show their first
// page at once: the count follows in the background, and until it comes the position line says
// "of many…" and the window answers.
TEST_F(AddressBookPanel, AContainsFindShowsItsPageBeforeItsCount)
{
    for (int i = 0; i < 12; ++i)
        AddContact("h-" + std::to_string(i), 7, (i % 2 ? "Hanna" : "Otto") + std::to_string(10 + i));
    CScriptedEndpoint endpoint(m_server->Port());
    ClientSettings settings;
    settings.httpURL = endpoint.BaseUrl();
    settings.postMsg = "//api//example//jsondata";
    WriteClientSettings(m_program.Path(), settings);
    Panel& panel = OpenPanel();
    std::mutex lock;
    std::condition_variable released;
    bool holding = false, held = false;
    std::vector<std::string> kinds;
    endpoint.SetScript([&](const std::string& kind, const std::string&) -> std::optional<TestReply> {
        std::unique_lock<std::mutex> guard(lock);
        kinds.push_back(kind);
        if (kind == "COUNT" && holding) {
            held = true;
            released.wait_for(guard, std::chrono::seconds(20), [&] { return !holding; });
        }
        return std::nullopt;
    });
    const auto isHeld = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return held;
    };
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a find with a leading wildcard",
         [&] {
             panel.FindFieldChoice()->value(ChoiceIndexOf("firstname"));
             panel.ComparisonChoice()->value(7); // LIKE
             panel.FindValueInput()->value("%ann%");
             panel.OnFind();
         }},
        {"a search", [&] { panel.SearchBox()->value("ANN"); panel.OnSearch(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(lock);
            holding = true;
            held = false;
            kinds.clear();
        }
        c.act();
        Settle();
        for (int i = 0; i < 500 && !isHeld(); ++i)
            Pump(0.01);
        ASSERT_TRUE(isHeld()) << "the count follows the page";
        EXPECT_EQ(panel.PositionLine()->label(), std::string("Contacts 1–5 of many…"));
        EXPECT_EQ(panel.Grid()->rows(), 5);
        EXPECT_FALSE(panel.Busy()) << "the window does not wait for the count";
        {
            std::lock_guard<std::mutex> guard(lock);
            EXPECT_EQ(kinds, (std::vector<std::string>{"QUERY", "COUNT"}));
            holding = false;
        }
        released.notify_all();
        SettleAll();
        EXPECT_EQ(panel.PositionLine()->label(), std::string("Contacts 1–5 of 6"));
        EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
    }
}

// An edit and a delete made deep in "All" leave the view where it was: the reload brings the
// block in view (not the first one), the edited contact stays selected with its new value, and
// the deleted one's row goes.
TEST_P(AddressBookAll, ChangesMadeDeepInTheListKeepTheView)
{
    AddOthersContacts(7, 1200);
    Panel& panel = OpenPanel();
    Choose(panel.PageSizeChoice(), 0);
    SettleAll();
    Ctallowpine_addressbookTabView* grid = panel.Grid();
    grid->row_position(700);
    grid->redraw();
    SettleAll();
    int top = 0, bottom = 0;
    ASSERT_TRUE(grid->ViewRows(top, bottom));
    grid->ChooseRow(top + 1);
    Settle();
    const std::string clsid = panel.SelectedClsid();
    ASSERT_FALSE(clsid.empty());

    CBlockRecorder recorder;
    panel.EditButton()->do_callback(); Settle();
    SetRow("city", "Deep Harbour");
    panel.DoneButton()->do_callback();
    SettleAll();
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    const auto fetches = recorder.Take();
    ASSERT_FALSE(fetches.empty());
    EXPECT_EQ(fetches.front(), (std::pair<size_t, size_t>{499, 502})) << "the block in view comes with the reload";
    int after = 0;
    ASSERT_TRUE(grid->ViewRows(after, bottom));
    EXPECT_EQ(after, top);
    EXPECT_EQ(panel.SelectedClsid(), clsid);
    const int row = grid->FindRow(clsid);
    ASSERT_EQ(row, top + 1);
    EXPECT_EQ(grid->CellText(row, GridColumnOf("City")), "Deep Harbour");
    EXPECT_EQ(grid->row_selected(row), 1);

    m_answerYes = true;
    panel.DeleteButton()->do_callback();
    SettleAll();
    EXPECT_EQ(grid->rows(), 1199);
    ASSERT_TRUE(grid->ViewRows(after, bottom));
    EXPECT_EQ(after, top);
    EXPECT_EQ(grid->FindRow(clsid), -1);
    EXPECT_TRUE(grid->RowLoaded(top + 1));
}

INSTANTIATE_TEST_SUITE_P(Backends, AddressBookAll, ::testing::Values("sqlite", "mariadb"));

// Ctrl+Z takes back the last change made in the window, once: an edit (the phone number comes
// back), a delete (the contact comes back whole) and an addition (the new contact goes); the status
// line says what was undone.
TEST_F(AddressBookPanel, CtrlZTakesBackTheLastChangeOnce)
{
    AddContact("u-1", 7, "Una", {{"lastName", "Ustinov"}, {"mobile", "+351 111"}, {"city", "Braga"}});
    Panel& panel = OpenPanel();
    const auto undo = [&] {
        Fl::focus(panel.Grid());
        PressControlKey(*m_window, 'z');
        Settle();
        return std::string(panel.StatusLine()->value());
    };
    EXPECT_EQ(undo(), "Nothing to undo.");

    panel.SelectContact("u-1"); Settle();
    panel.EditButton()->do_callback(); Settle();
    SetRow("mobile", "+351 999");
    panel.DoneButton()->do_callback(); Settle();
    ASSERT_EQ(std::string(Stored("u-1")->mobile), "+351 999");
    EXPECT_EQ(undo(), "Undone: the changes to Una Ustinov.");
    EXPECT_EQ(std::string(Stored("u-1")->mobile), "+351 111");
    EXPECT_EQ(RowValue("mobile"), "+351 111") << "the editor shows the contact as it is again";
    EXPECT_EQ(undo(), "Nothing to undo.") << "once per change";

    m_answerYes = true;
    panel.DeleteButton()->do_callback(); Settle();
    ASSERT_FALSE(Stored("u-1"));
    EXPECT_EQ(undo(), "Undone: deleting Una Ustinov.");
    const std::unique_ptr<ContactRecord> back = Stored("u-1");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->mobile), "+351 111");
    EXPECT_EQ(std::string(back->city), "Braga");

    panel.AddNewButton()->do_callback(); Settle();
    SetRow("firstname", "Vera");
    panel.DoneButton()->do_callback(); Settle();
    const std::string added = panel.SelectedClsid();
    ASSERT_TRUE(Stored(added));
    EXPECT_EQ(undo(), "Undone: adding Vera.");
    EXPECT_FALSE(Stored(added));
    EXPECT_EQ(panel.SelectedClsid(), "");
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
}

// A contact edited three times: its History lists the addition and each edit with what it changed,
// and restores any version; deleted, it is in the Trash, which adds it again with its values; once
// back it is no longer in the Trash.
TEST_F(AddressBookPanel, TheHistoryAndTheTrashRestoreContacts)
{
    AddContact("t-1", 7, "Tara", {{"lastName", "Trent"}, {"mobile", "+351 100"}});
    Panel& panel = OpenPanel();
    panel.SelectContact("t-1"); Settle();
    for (const char* mobile : {"+351 101", "+351 102", "+351 103"}) {
        panel.EditButton()->do_callback(); Settle();
        SetRow("mobile", mobile);
        panel.DoneButton()->do_callback(); Settle();
    }
    ASSERT_TRUE(m_alerts.empty()) << m_alerts.front();
    panel.HistoryButton()->do_callback(); Settle();
    ASSERT_EQ(m_entryTitles, (std::vector<std::string>{"History"}));
    ASSERT_EQ(m_entries.size(), 4u);
    EXPECT_NE(m_entries[0].find("this program  added"), std::string::npos) << m_entries[0];
    EXPECT_NE(m_entries[1].find("+351 100 → +351 101"), std::string::npos) << m_entries[1];
    EXPECT_NE(m_entries[3].find("+351 102 → +351 103"), std::string::npos) << m_entries[3];

    m_entryAnswer = 1; // the values before the first edit
    panel.HistoryButton()->do_callback(); Settle();
    EXPECT_EQ(std::string(Stored("t-1")->mobile), "+351 100");
    EXPECT_EQ(std::string(panel.StatusLine()->value()), "Restored: Tara Trent.");

    m_answerYes = true;
    panel.DeleteButton()->do_callback(); Settle();
    ASSERT_FALSE(Stored("t-1"));
    m_entryAnswer = -1;
    panel.TrashButton()->do_callback(); Settle();
    ASSERT_EQ(m_entries.size(), 1u);
    EXPECT_NE(m_entries[0].find("Tara Trent"), std::string::npos) << m_entries[0];
    m_entryAnswer = 0;
    panel.TrashButton()->do_callback(); Settle();
    const std::unique_ptr<ContactRecord> back = Stored("t-1");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->mobile), "+351 100");
    EXPECT_EQ(std::string(back->lastName), "Trent");
    m_entryAnswer = -1;
    panel.TrashButton()->do_callback(); Settle();
    EXPECT_TRUE(m_entries.empty()) << "a contact that is back is not in the Trash";
    EXPECT_TRUE(m_alerts.empty()) << m_alerts.front();
}
