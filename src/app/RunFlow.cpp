#include "app/RunFlow.h"

#include "app/CFLTKTabGUI.h"
#include "app/InterfaceFont.h"
#include "config/CIniFileAccess.h"
#include "config/CLanguageList.h"
#include "config/CUiTextCatalog.h"
#include "config/InterfaceFont.h"
#include "config/UiText.h"
#include "log/CFileLogMsg.h"
#include "login/CFltkUserPrompt.h"
#include "net/CClientSession.h"
#include "platform/RouteTable.h"
#include "svn/SvnClientModule.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <cinttypes>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr size_t kTitleBuffer = 512;

// The release and logout hooks of the running program, used by ConfirmExit.
std::function<void()> g_releaseDevices;
std::function<void()> g_logOut;

std::string CutTitle(const std::string& title)
{
    return title.size() > kTitleBuffer - 1 ? title.substr(0, kTitleBuffer - 1) : title;
}

} // namespace

ConnectivityResult CheckInternetConnection(const platform::IRouteTableSource& routes)
{
    switch (platform::QueryRouteState(routes)) {
    case platform::RouteState::DefaultRoute:
        return Connected;
    case platform::RouteState::SubnetOnly:
        return LocalNetworkOnly;
    case platform::RouteState::NoRoute:
        return NotConnected;
    case platform::RouteState::Unreadable:
        break;
    }
    return CheckFailed;
}

ConnectivityResult CheckInternetConnection()
{
    return CheckInternetConnection(platform::CProcRouteTable());
}

std::string MakeLoginTitle(const std::string& buildDate, const std::string& buildTime)
{
    return CutTitle("Velmora(Ver:1.019,Date:" + buildDate + "-" + buildTime + ")");
}

std::string MakeMainTitle(const std::string& httpUrl, uint64_t userId, const std::string& buildDate,
                          const std::string& buildTime)
{
    const uint32_t userNumber = static_cast<uint32_t>(userId & 0xFFFFFFFFu);
    const uint32_t officeCode = static_cast<uint32_t>(userId >> 32);
    std::string title = "Velmora(" + httpUrl + ")(Ver:1.019,Build On:" + buildDate + "-" + buildTime +
                        ",UserID(" + std::to_string(userNumber) + ")";
    if (officeCode != 0)
        title += ",OfficeCode(" + std::to_string(officeCode) + ")";
    title += ")";
    return CutTitle(title);
}

std::string NoConnectionAlert()
{
    return uitext::Tr("Alert_NoConnection", "Thanks for your time to use app, please verify you internet connection! Application need Internet Connection ?");
}

std::string ExitQuestion()
{
    return uitext::Tr("Question_ExitApplication", "Do you want to exit application?");
}

std::string SessionEndedAlert()
{
    return uitext::Tr("Alert_SessionEnded", "Your session has ended. Please log in again.");
}

bool ConfirmLeavingWindow(Fl_Widget* window)
{
    auto* main = dynamic_cast<CFLTKTabGUI*>(window);
    return main ? main->ConfirmLeaving(ExitQuestion()) : CFltkUserPrompt::GetInstance().AskYesNo(ExitQuestion());
}

// Asks whether to leave; on "Yes" the devices are released and the process ends at once.
void ConfirmExit(Fl_Widget* window, void*)
{
    if (!ConfirmLeavingWindow(window))
        return;
    if (g_releaseDevices)
        g_releaseDevices();
    if (g_logOut)
        g_logOut();
    fflush(nullptr);
    _exit(0);
}

// Shows the login window until it is hidden, then the main window when a login succeeded. When the
// endpoint ends the session while the main window is open, the main window closes and the login
// window opens again with an alert; the run goes on with the new login. When the user leaves, the
// session is ended at the endpoint.
void RunApplication(const RunFlowWindows& windows)
{
    g_releaseDevices = windows.releaseDevices;
    g_logOut = windows.logOut;
    IUserPrompt& prompt = windows.prompt ? *windows.prompt : CFltkUserPrompt::GetInstance();
    // The end of a session is heard on a worker thread; Fl::awake needs the toolkit's thread support.
    Fl::lock();
    CClientSession::GetInstance().SetEndedHandler([] { Fl::awake(); });
    const std::string title = MakeLoginTitle(BuildDate(), BuildTime());
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "RunApplication::%s", title.c_str());
    if (windows.createDevices)
        windows.createDevices();
    for (bool sessionEnded = false;;) {
        LoggedInUser user;
        if (windows.login) {
            uitext::UseLanguageInForce();
            ApplyInterfaceFont(InterfaceTexts(uitext::LanguageFile(), CLanguageList::DefaultListPath()));
            std::unique_ptr<Fl_Window> login = windows.login(430, 480, title, user);
            login->callback(ConfirmExit);
            login->show();
            // The main window's file versions tab needs the Subversion module: it loads on another
            // core while the user logs in.
            svnmodule::Preload();
            if (sessionEnded)
                prompt.Alert(SessionEndedAlert());
            while (login->shown())
                Fl::wait();
        }
        if (!user.loggedIn) {
            CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "RunApplication::%s",
                                                   "login window closed without a login");
            break;
        }
        sessionEnded = OpenMainWindow(user, windows);
        if (!sessionEnded)
            break;
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "RunApplication::%s", "the session has ended");
    }
    if (windows.releaseDevices)
        windows.releaseDevices();
    if (windows.logOut)
        windows.logOut();
    CClientSession::GetInstance().Clear();
    CClientSession::GetInstance().SetEndedHandler(nullptr);
    Fl::unlock();
}

// Opens the main window for the logged-in user and runs it until it is hidden or the session ends.
bool OpenMainWindow(const LoggedInUser& user, const RunFlowWindows& windows)
{
    const std::string settings = CIniFileAccess::GetInstance().SettingsFile();
    const std::string url = CIniFileAccess::GetInstance().ReadValue(settings, "HTTP_SERVER", "HttpURL");
    const std::string title = MakeMainTitle(url, user.userId, BuildDate(), BuildTime());
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "OpenMainWindow::%s", title.c_str());
    if (!windows.main)
        return false;
    // The login window may have stored another language.
    uitext::UseLanguageInForce();
    ApplyInterfaceFont(fonts::LanguageFileTexts(uitext::LanguageFile()));
    const CClientSession& session = CClientSession::GetInstance();
    std::unique_ptr<Fl_Window> main = windows.main(900, 650, title, true, "user_id", user);
    main->callback(ConfirmExit);
    main->show();
    while (main->shown() && !session.EndedByServer())
        Fl::wait();
    const bool ended = session.EndedByServer();
    main->hide();
    main.reset();
    return ended;
}

int ProgramMain(const RunFlowWindows& windows, const platform::IRouteTableSource& routes)
{
    fl_message_title_default("Velmora");
    ConnectivityResult connectivity = CheckInternetConnection(routes);
    if (connectivity != Connected) {
        // Nothing is written when the program cannot start: the catalogue, which stores the default
        // language when none is stored, is asked only when one is.
        const CIniFileAccess& ini = CIniFileAccess::GetInstance();
        if (IsIniFailure(ini.ReadValue(ini.SettingsFile(), "LANG_TEXT", CUiTextCatalog::kAppKey)))
            fl_alert("%s", kNoConnectionAlert);
        else
            CFltkUserPrompt::GetInstance().Alert(NoConnectionAlert());
        return 0;
    }
    RunApplication(windows);
    return 0;
}
