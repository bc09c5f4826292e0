/*
 * Binds the run flow's hooks to the concrete windows, the camera and the account logout. Nothing
 * is built here: each lambda does its work when it is called. Both window hooks take the same
 * LoggedInUser type, modifiable for login, read-only for the main window.
 */
#include "app/CFLTKTabGUI.h"
#include "app/RunFlow.h"
#include "imaging/DShowCamera.h"
#include "login/CUserInfoFLTK.h"

RunFlowWindows MakeProgramWindows()
{
    RunFlowWindows windows;
    windows.login = [](int width, int height, const std::string& title,
                       LoggedInUser& user) -> std::unique_ptr<Fl_Window> {
        return std::make_unique<CUserInfoFLTK>(width, height, title.c_str(), user.userId, user.serverFolder,
                                               user.serverCfgFile, user.spareText, user.guiAttribute, user.loggedIn);
    };
    windows.main = [](int width, int height, const std::string& title, bool owner, const std::string& ownerColumn,
                      const LoggedInUser& user) -> std::unique_ptr<Fl_Window> {
        // The prompt and client arguments keep their null defaults, so the window asks through
        // CFltkUserPrompt and uses the program's endpoint client.
        return std::make_unique<CFLTKTabGUI>(width, height, title.c_str(), owner, ownerColumn, user.userId,
                                             user.serverFolder, user.serverCfgFile, user.spareText,
                                             user.guiAttribute);
    };
    windows.createDevices = [] { DShowCamera::GetInstance(); };
    windows.releaseDevices = [] { DShowCamera::Release(); };
    windows.logOut = [] { CClientAccount::LogOut(CUserAccountsTable::GetInstance()); };
    return windows;
}
