#pragma once

#include "app/MainWindowTabs.h"

#include <FL/Fl_Double_Window.H>
#include <cstdint>
#include <memory>
#include <string>

class CIniFileAccess;
class CSubVersionClient;
class Ctallowpine_addressbook_GUI;
class Fl_Button;
class Fl_Image;
class Fl_Tabs;
class IUserPrompt;

// The program's main window: a tab bar with the user's panels (the address book always, further
// panels as the user configuration says) and a picture button that ends the program.
class IEndpointClient;

class CFLTKTabGUI : public Fl_Double_Window {
public:
    // userConfiguration is the account's gui_attribute (enciphered); serverFolder is not used here.
    CFLTKTabGUI(int W, int H, const char* title, bool ownerUnquoted, const std::string& ownerColumn, uint64_t userId,
                const std::string& serverFolder, const std::string& serverCfgFile, const std::string& extraText,
                const std::string& userConfiguration, IUserPrompt* prompt = nullptr,
                IEndpointClient* client = nullptr /*the program's*/);
    ~CFLTKTabGUI() override;
    CFLTKTabGUI(const CFLTKTabGUI&) = delete;
    CFLTKTabGUI& operator=(const CFLTKTabGUI&) = delete;

    // Asks for confirmation, then hides the window (which ends the run).
    void OnExit();
    // Whether the user wants to leave: with unsaved changes in the address book the question is
    // whether to save them (Save, Discard or Cancel); otherwise the question given, No its default.
    bool ConfirmLeaving(const std::string& question);

    Fl_Tabs* Tabs() const { return m_tabs; }
    Fl_Button* ExitButton() const { return m_exit; }
    Ctallowpine_addressbook_GUI* AddressBookPanel() const { return m_addressBook; }
    // The file versions panel, when the user configuration turned its tab on.
    CSubVersionClient* FileVersionsPanel() const { return m_fileVersions; }
    // The panels the user configuration asked for.
    const MainWindowTabs& Decided() const { return m_decided; }

    static constexpr const char* kAddressBookLabel = "Velmora";

private:
    static void ExitCallback(Fl_Widget*, void* data);

    CIniFileAccess& m_settings;
    IUserPrompt& m_prompt;
    Fl_Button* m_exit = nullptr;
    Fl_Tabs* m_tabs = nullptr;
    std::unique_ptr<Fl_Image> m_exitImage;
    Ctallowpine_addressbook_GUI* m_addressBook = nullptr;
    CSubVersionClient* m_fileVersions = nullptr;
    MainWindowTabs m_decided;
    std::string m_fileVersionsLabel;
};
