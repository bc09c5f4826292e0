#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Fl_Widget;
class Fl_Window;
class IUserPrompt;

namespace platform {
class IRouteTableSource;
}

// Result of the start-up connectivity check; only Connected lets the program start.
enum ConnectivityResult { Connected = 0, NotConnected = 1, LocalNetworkOnly = 2, CheckFailed = 3 };

// What the login window hands to the main window. The login window sets loggedIn when a login
// succeeded; it fills the other slots at the same moment.
struct LoggedInUser {
    uint64_t userId = 0;
    std::string serverFolder;
    std::string serverCfgFile;
    std::string spareText;
    std::string guiAttribute;
    bool loggedIn = false;
};

// Factories of the two windows of a run. The login window hides itself after a successful
// login; the main window stays shown until the user leaves it or the endpoint ends the session.
struct RunFlowWindows {
    std::function<std::unique_ptr<Fl_Window>(int width, int height, const std::string& title, LoggedInUser& user)>
        login;
    std::function<std::unique_ptr<Fl_Window>(int width, int height, const std::string& title, bool owner,
                                             const std::string& ownerColumn, const LoggedInUser& user)>
        main;
    // Called when the run starts (creates the camera) and when it ends or the user confirms leaving
    // (releases the camera).
    std::function<void()> createDevices;
    std::function<void()> releaseDevices;
    // Ends the session at the endpoint when the user leaves.
    std::function<void()> logOut;
    // Tells the user that the session has ended; the process-wide prompt when null.
    IUserPrompt* prompt = nullptr;
};

// The English texts of the run; the functions below give them in the language in force.
inline constexpr const char* kNoConnectionAlert =
    "Thanks for your time to use app, please verify you internet connection! Application need Internet Connection ?";
inline constexpr const char* kExitQuestion = "Do you want to exit application?";
inline constexpr const char* kSessionEndedAlert = "Your session has ended. Please log in again.";

std::string NoConnectionAlert();
std::string ExitQuestion();
std::string SessionEndedAlert();

ConnectivityResult CheckInternetConnection();
ConnectivityResult CheckInternetConnection(const platform::IRouteTableSource& routes);

// Window titles, cut to 511 characters.
std::string MakeLoginTitle(const std::string& buildDate, const std::string& buildTime);
std::string MakeMainTitle(const std::string& httpUrl, uint64_t userId, const std::string& buildDate,
                          const std::string& buildTime);
// Build identity of this program.
std::string BuildDate();
std::string BuildTime();

void RunApplication(const RunFlowWindows& windows);
// True when the main window closed because the endpoint ended the session.
bool OpenMainWindow(const LoggedInUser& user, const RunFlowWindows& windows);
void ConfirmExit(Fl_Widget* widget, void* data);
// Whether the user wants to leave the window: the main window first offers to save what is unsaved
// in the address book; otherwise the exit question, No its default.
bool ConfirmLeavingWindow(Fl_Widget* window);

// The windows of the program: the login and registration window, the main tabbed window, and the
// process-wide camera as the device of the run.
RunFlowWindows MakeProgramWindows();

// Program entry: connectivity check, then the run. Returns the process exit status.
int ProgramMain(const RunFlowWindows& windows, const platform::IRouteTableSource& routes);
