/*
 * Gives the login tests a running endpoint joined to a client program folder, and checks on how a
 * window is laid out. The endpoint's constructor starts the server first and then writes its
 * address into the client's settings; the account helpers run administration commands on the same
 * database file. Settings and language files go through the shared CIniFileAccess instance, and a
 * changed language counts only after the texts are reread. The layout checks walk a group's
 * children and return one line per problem, so a test can compare the result with an empty list
 * and see the offenders when it fails.
 */
#include "LoginTestSupport.h"

// gtest before the toolkit's headers: an X11 header met later defines None.
#include <gtest/gtest.h>

#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "login/CClientAccount.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Table.H>
#include <FL/Fl_Tree.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <boost/filesystem.hpp>
#include <cstdio>

namespace fs = boost::filesystem;

// If the server does not start, the constructor returns without writing client settings, so a test
// has to check Running() before it uses the address or opens a window.
CLoginEndpoint::CLoginEndpoint(const std::vector<std::string>& serveOptions)
{
    std::vector<std::string> arguments = {"--db", "sqlite:" + DatabaseFile(), "--data-root",
                                          ORRINDALE_SOURCE_DIR "/server-data", "--quiet"};
    arguments.insert(arguments.end(), serveOptions.begin(), serveOptions.end());
    m_server = std::make_unique<CServerProcess>(arguments);
    if (!m_server->Running())
        return;
    ClientSettings settings;
    settings.httpURL = m_server->BaseUrl();
    // The doubled slashes show up again in what the client reports: with this value a login that
    // gets no answer names the address ending in "//api//example//login".
    settings.postMsg = "//api//example//jsondata";
    settings.dataFolder = "//Fennick";
    settings.respWait = "100";
    WriteClientSettings(m_program.Path(), settings);
}

// A result other than the expected one is recorded as a failure together with the command's
// output, but the test goes on and still receives that output.
std::string CLoginEndpoint::Admin(std::vector<std::string> arguments, const std::string& input, int expected)
{
    std::string output;
    EXPECT_EQ(RunEndpointAdmin(DatabaseFile(), std::move(arguments), &output, input), expected) << output;
    return output;
}

std::string CLoginEndpoint::CreateAccount(const std::string& username, const std::string& password, uint32_t userId)
{
    std::string output;
    EXPECT_TRUE(CreateEndpointAccount("sqlite:" + DatabaseFile(), username, password, userId, &output,
                                      {"--server-folder", ServerFolder()}))
        << output;
    // The id is cut out of the command's text: 6 is the length of "CLSID " and 36 the length of
    // the id. Without the marker the result is an empty string, and the failure is already
    // recorded.
    const size_t at = output.find("CLSID ");
    EXPECT_NE(at, std::string::npos) << output;
    return at == std::string::npos ? std::string() : output.substr(at + 6, 36);
}

// The document goes through a file of fixed name in the endpoint's data folder, so a later call
// replaces the earlier text.
void CLoginEndpoint::SetUserConfig(const std::string& username, const std::string& json)
{
    Admin({"set-user-config", "--username", username, "--file", m_data.Write("user-config.json", json)});
}

std::string CLoginEndpoint::UserConfig(const std::string& addressBook, const std::string& fileVersions,
                                       const std::string& localFolder) const
{
    // The pieces are joined without escaping, so the arguments must already be valid inside a JSON
    // string. That is why the default local folder has four backslashes in the source: two remain
    // in the document, and JSON reads them as one.
    return R"({"Applications": [{"APP_UUID": "3feeb4f4-dd36-4877-83aa-cad73ec35a28", "APP_SERVER_FOLDER": ")" +
           ServerFolder() + R"(", "APPLANGUAGE": [{"Localfolder": ")" + localFolder +
           R"(", "Remotefolder": "UserAppLanguage", "RemotefileName": "UserAppLanguage.json",
               "LocalfileName": "UserAppLanguage.json"}],
           "TABS": [{"TAB_UUID": "a161c378-dd04-4e0a-8e6c-b09df2560057", "TAB_ACTIVE": ")" +
           addressBook + R"("}, {"TAB_UUID": "6360c9de-ff50-4a54-9553-7c32e3e64074", "TAB_ACTIVE": ")" +
           fileVersions + R"("}]}]})";
}

// An empty id unbinds the client again; the window then opens for registration.
void CLoginEndpoint::StoreClsid(const std::string& clsid) const
{
    CIniFileAccess::GetInstance().WriteValue(m_program.File("AppConfig.ini"), CClientAccount::kSection,
                                             CClientAccount::kClsidKey, clsid);
}

std::string CLoginEndpoint::Setting(const std::string& section, const std::string& key) const
{
    return CIniFileAccess::GetInstance().ReadValue(m_program.File("AppConfig.ini"), section, key);
}

namespace {

void CopyTree(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
        // The path below the source is kept, so from/hi-IN/x.ini lands in to/hi-IN/x.ini. The
        // iterator visits a folder before its contents, so the target folder exists by the time
        // its files are copied.
        const fs::path target = to / fs::relative(it->path(), from);
        if (fs::is_directory(it->path()))
            fs::create_directories(target);
        else
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
    }
}

} // namespace

void CLoginEndpoint::ShipLanguageDatabase() const
{
    CopyTree(ORRINDALE_SOURCE_DIR "/Window_apps_database", m_program.File("Window_apps_database"));
}

void CLoginEndpoint::ShipImages() const
{
    CopyTree(ORRINDALE_SOURCE_DIR "/images", m_program.File("images"));
}

void UseLanguage(const std::string& programFolder, const std::string& code,
                 const std::vector<std::pair<std::string, std::string>>& texts)
{
    const std::string folder = programFolder + "/Window_apps_database/UserAppLanguage/" + code;
    fs::create_directories(folder);
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    for (const auto& [key, text] : texts) {
        std::string stored;
        // The byte must be unsigned: a negative char would be widened to int and printed as
        // FFFFFFD0 instead of D0. The letter "Я", bytes D0 AF, is stored as \D0\AF. Four
        // characters hold the backslash, two digits and the end mark.
        for (unsigned char c : text) {
            char piece[4];
            std::snprintf(piece, sizeof piece, "\\%02X", c);
            stored += piece;
        }
        ini.WriteValue(folder + "/tallowpine_addressbook.ini", "GUI_TEXT", key, stored);
    }
    // The order matters: the language file and the stored code must both be in place before the
    // texts are reread, or the previous language would stay in force.
    ini.WriteValue(programFolder + "/AppConfig.ini", "LANG_TEXT", "tallowpine_addressbook", code);
    uitext::UseLanguageInForce();
}

namespace {

// A label that wraps is measured at the width it wraps at.
void LabelSize(const Fl_Widget& widget, int wrapWidth, int& width, int& height)
{
    // fl_measure() works with the current font, so the widget's own must be set first. It takes
    // the wrap width in the same variable that returns the measured width, and 0 means no
    // wrapping.
    fl_font(widget.labelfont(), widget.labelsize());
    width = (widget.align() & FL_ALIGN_WRAP) ? wrapWidth : 0;
    height = 0;
    fl_measure(widget.label(), width, height);
}

// FLTK gives the children of a plain group positions relative to the window, but a window's own
// x() and y() are its place on the screen. The origin is therefore 0 for the window and group.x(),
// group.y() for a group inside it.
void CollectClipped(const Fl_Group& group, const Fl_Group& window, std::vector<std::string>& clipped)
{
    for (int i = 0; i < group.children(); ++i) {
        const Fl_Widget& widget = *group.child(i);
        // A hidden group is skipped with its children, so a tab page that is not showing is not
        // measured.
        if (!widget.visible())
            continue;
        if (widget.label() && *widget.label()) {
            const Fl_Align align = widget.align();
            int roomW = 0, roomH = 0;
            // The low four bits name the sides. With none set the caption is centred inside the
            // widget, even without the INSIDE flag.
            if ((align & FL_ALIGN_INSIDE) || (align & 15) == 0) {
                // A caption set against the left or right side gives up 6 pixels, a centred one
                // none. A left-aligned caption in a widget 100 wide whose frame takes 4 has 90
                // left.
                const int inset = (align & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)) ? 6 : 0;
                roomW = widget.w() - Fl::box_dw(widget.box()) - inset;
                roomH = widget.h() - Fl::box_dh(widget.box());
            } else if (align & FL_ALIGN_TOP) { // above the widget (left, right or centred)
                roomW = widget.w();
                roomH = widget.y() - (&group == &window ? 0 : group.y());
            } else if (align & FL_ALIGN_BOTTOM) {
                roomW = widget.w();
                // The room runs from the widget's lower edge to the group's: a group at y 100, 200
                // high, with a widget at y 250, 30 high, leaves 300 - 280 = 20.
                roomH = (&group == &window ? window.h() : group.y() + group.h()) - (widget.y() + widget.h());
            } else if (align & FL_ALIGN_LEFT) {
                // Top and bottom were tested first, so a label at top left counts as above the
                // widget and does not get here. Three pixels are kept free between label and
                // widget.
                roomW = widget.x() - 3 - (&group == &window ? 0 : group.x());
                roomH = widget.h();
            } else {
                roomW = widget.w();
                roomH = widget.h();
            }
            int width = 0, height = 0;
            LabelSize(widget, roomW, width, height);
            // A caption that fills its room exactly still counts as fitting.
            if (width > roomW || height > roomH)
                clipped.push_back(OneLine(widget.label()) + ": " + std::to_string(width) + "x" +
                                  std::to_string(height) + " in " + std::to_string(roomW) + "x" +
                                  std::to_string(roomH));
        }
        // The tab label of a panel is drawn by the tabs; its children are measured.
        if (const Fl_Group* inner = const_cast<Fl_Widget&>(widget).as_group())
            if (!dynamic_cast<const Fl_Table*>(inner) && !dynamic_cast<const Fl_Tree*>(inner) &&
                !dynamic_cast<const Fl_Browser_*>(inner))
                CollectClipped(*inner, window, clipped);
    }
}

} // namespace

std::vector<std::string> ClippedCaptions(const Fl_Group& group)
{
    // Fonts can be measured only with the display open, and the group may not have been shown yet.
    fl_open_display();
    std::vector<std::string> clipped;
    CollectClipped(group, group, clipped);
    return clipped;
}

std::vector<std::string> OverlappingWidgets(const Fl_Group& group)
{
    std::vector<std::string> found;
    // as_window() is not a const method, hence the cast; nothing is changed through it.
    const bool window = const_cast<Fl_Group&>(group).as_window() != nullptr;
    const int gx = window ? 0 : group.x(), gy = window ? 0 : group.y();
    auto name = [](const Fl_Widget* w) { return w->label() ? OneLine(w->label()) : std::string("(unlabelled)"); };
    for (int i = 0; i < group.children(); ++i) {
        const Fl_Widget* a = group.child(i);
        if (!a->visible())
            continue;
        // This comes before the test for frameless boxes, so a caption box may touch its
        // neighbours but may not leave the group.
        if (a->x() < gx || a->y() < gy || a->x() + a->w() > gx + group.w() || a->y() + a->h() > gy + group.h())
            found.push_back(name(a) + " leaves the group");
        // Starting behind the first widget reports a pair once and keeps a widget from being
        // compared with itself.
        for (int k = i + 1; k < group.children(); ++k) {
            const Fl_Widget* b = group.child(k);
            if (!b->visible())
                continue;
            // Frameless caption boxes draw only their text and may touch what they name.
            if (a->box() == FL_NO_BOX || b->box() == FL_NO_BOX)
                continue;
            // Shared edges do not overlap: a widget at x 80, 20 wide, ends at 100, and a neighbour
            // starting at 100 is still apart.
            const bool apart = a->x() + a->w() <= b->x() || b->x() + b->w() <= a->x() || a->y() + a->h() <= b->y() ||
                               b->y() + b->h() <= a->y();
            if (!apart)
                found.push_back(name(a) + " overlaps " + name(b));
        }
    }
    return found;
}

// Lets a test compare a caption that was broken into lines with its plain text. A null label gives
// an empty string.
std::string OneLine(const char* label)
{
    std::string text = label ? label : "";
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}
