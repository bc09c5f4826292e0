#include "app/CFLTKTabGUI.h"

#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "log/CFileLogMsg.h"
#include "login/CFltkUserPrompt.h"
#include "svnpanel/CSubVersionClient.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Tabs.H>

namespace {

// Size of the text button that stands in for a missing exit picture.
constexpr int kTextExitWidth = 75;
constexpr int kTextExitHeight = 30;

} // namespace

// Builds the tab bar with the address book panel (once, whether or not a configuration is present
// and whatever it says about that tab), reads the user configuration for the further tabs, then the
// exit button at the lower right, and shows the window.
CFLTKTabGUI::CFLTKTabGUI(int W, int H, const char* title, bool ownerUnquoted, const std::string& ownerColumn,
                         uint64_t userId, const std::string& /*serverFolder*/, const std::string& serverCfgFile,
                         const std::string& extraText, const std::string& userConfiguration, IUserPrompt* prompt,
                         IEndpointClient* client)
    : Fl_Double_Window(W, H),
      m_settings(CIniFileAccess::GetInstance()),
      m_prompt(prompt ? *prompt : CFltkUserPrompt::GetInstance())
{
    copy_label(title);
    m_tabs = new Fl_Tabs(10, 10, W - 20, H - 80);
    m_addressBook = new Ctallowpine_addressbook_GUI(10, 35, W - 20, H - 100, kAddressBookLabel, ownerUnquoted,
                                                    ownerColumn.c_str(), userId, serverCfgFile, extraText, client);
    m_addressBook->end();

    m_decided = DecideMainWindowTabs(userConfiguration, serverCfgFile, userId);
    if (m_decided.fileVersions) {
        m_fileVersionsLabel = uitext::Tr("Tab_FileVersions", "File Versions Management");
        m_fileVersions = new CSubVersionClient(10, 35, W - 20, H - 100, m_fileVersionsLabel.c_str(),
                                               static_cast<uint32_t>(userId), static_cast<uint32_t>(userId >> 32),
                                               serverCfgFile, prompt);
        m_fileVersions->end();
    }
    m_tabs->end();

    const std::string picture = m_settings.GetAppFolder() + "//images//off.jpg";
    Fl_JPEG_Image loaded(picture.c_str());
    if (loaded.w() > 0 && loaded.h() > 0) {
        m_exit = new Fl_Button(W - loaded.w() - 10, H - loaded.h() - 10, loaded.w(), loaded.h());
        m_exitImage.reset(loaded.copy(loaded.w(), loaded.h()));
        m_exit->image(m_exitImage.get());
    } else {
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CFLTKTabGUI::CFLTKTabGUI::no picture %s", picture.c_str());
        m_exit = new Fl_Button(W - kTextExitWidth - 10, H - kTextExitHeight - 10, kTextExitWidth, kTextExitHeight);
        m_exit->copy_label(uitext::Tr("Main_Exit", "Exit").c_str());
    }
    m_exit->copy_tooltip(uitext::Tr("Main_Exit", "Exit").c_str());
    m_exit->callback(ExitCallback, this);

    // The window grows from its built size (also maximised): the tabs take the room, the exit
    // button keeps its size in the lower right corner. The tabs' panels follow the tabs exactly,
    // so the tab bar keeps its height.
    auto* room = new Fl_Box(10, 10, m_exit->x() - 20, H - 80);
    room->hide();
    resizable(room);
    m_tabs->resizable(m_addressBook);
    end();
    size_range(W, H);
    set_modal();
    show();
}

CFLTKTabGUI::~CFLTKTabGUI()
{
    if (m_exit)
        m_exit->image(nullptr);
}

void CFLTKTabGUI::OnExit()
{
    if (ConfirmLeaving(uitext::Tr("Main_ExitQuestion", "Thanks for using application. \n Do you really want to exit? ")))
        hide();
}

bool CFLTKTabGUI::ConfirmLeaving(const std::string& question)
{
    if (m_addressBook && m_addressBook->HasUnsavedChanges())
        return m_addressBook->ConfirmLeave();
    return m_prompt.AskYesNo(question);
}

void CFLTKTabGUI::ExitCallback(Fl_Widget*, void* data)
{
    static_cast<CFLTKTabGUI*>(data)->OnExit();
}
