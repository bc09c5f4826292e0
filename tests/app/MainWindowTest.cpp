#include "LoginTestSupport.h"
#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "app/CFLTKTabGUI.h"
#include "svnpanel/CSubVersionClient.h"
#include "security/Cipher.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Tabs.H>
#include <gtest/gtest.h>

namespace {

// The main window for user 7 against a real endpoint holding 12 of the user's contacts.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_endpoint.Running());
        m_endpoint.ShipLanguageDatabase();
        m_endpoint.ShipImages();
        m_endpoint.Admin({"seed-contacts", "--owner", "7", "--count", "12"});
    }

    std::unique_ptr<CFLTKTabGUI> Open(const std::string& guiAttribute, const std::string& serverCfg)
    {
        auto window = std::make_unique<CFLTKTabGUI>(900, 650, "main", true, "user_id", 7, m_endpoint.ServerFolder(),
                                                    serverCfg, "", guiAttribute, &m_prompt);
        Fl::check();
        return window;
    }

    CLoginEndpoint m_endpoint;
    CRecordingPrompt m_prompt;
};

} // namespace

TEST_F(MainWindowTest, AddressBookTabShownOnceWhateverTheConfigurationSays)
{
    const std::string yes = Cipher::GetInstance()->EncryptForUser(m_endpoint.UserConfig("YES", "YES"), 7, 0);
    const std::string no = Cipher::GetInstance()->EncryptForUser(m_endpoint.UserConfig("NO", "NO"), 7, 0);
    struct Case {
        const char* name;
        std::string guiAttribute;
        std::string serverCfg;
        bool fileVersions;
    };
    const Case cases[] = {
        {"no configuration", "", "svn.cfg", false},
        {"configuration, no server configuration", yes, "", false},
        {"address book and file versions YES", yes, "svn.cfg", true},
        {"address book NO", no, "svn.cfg", false},
    };
    for (const Case& c : cases) {
        auto window = Open(c.guiAttribute, c.serverCfg);
        EXPECT_TRUE(window->shown()) << c.name;
        ASSERT_EQ(window->Tabs()->children(), c.fileVersions ? 2 : 1) << c.name;
        EXPECT_EQ(window->Tabs()->child(0), window->AddressBookPanel()) << c.name;
        EXPECT_STREQ(window->Tabs()->child(0)->label(), "Velmora") << c.name;
        EXPECT_EQ(window->Decided().fileVersions, c.fileVersions) << c.name;
        if (c.fileVersions) {
            // After the address book, with an unreadable server configuration: empty trees.
            EXPECT_EQ(window->Tabs()->child(1), window->FileVersionsPanel()) << c.name;
            EXPECT_STREQ(window->Tabs()->child(1)->label(), "File Versions Management") << c.name;
        } else {
            EXPECT_EQ(window->FileVersionsPanel(), nullptr) << c.name;
        }
        // The panel is the user's address book: the first page of the 12 contacts.
        EXPECT_EQ(window->AddressBookPanel()->Total(), 12u) << c.name;
    }
}

TEST_F(MainWindowTest, GeometryAndExitButton)
{
    auto window = Open("", "");
    EXPECT_EQ(window->w(), 900);
    EXPECT_EQ(window->h(), 650);
    Fl_Tabs* tabs = window->Tabs();
    EXPECT_EQ(tabs->x(), 10);
    EXPECT_EQ(tabs->y(), 10);
    EXPECT_EQ(tabs->w(), 880);
    EXPECT_EQ(tabs->h(), 570);
    Fl_Widget* panel = window->AddressBookPanel();
    EXPECT_EQ(panel->x(), 10);
    EXPECT_EQ(panel->y(), 35);
    EXPECT_EQ(panel->w(), 880);
    EXPECT_EQ(panel->h(), 550);

    // The exit picture sits 10 pixels from the lower right corner, at the picture's own size.
    Fl_Button* exit = window->ExitButton();
    ASSERT_NE(exit->image(), nullptr) << "images/off.jpg is shipped";
    EXPECT_EQ(exit->w(), exit->image()->w());
    EXPECT_EQ(exit->x() + exit->w(), 890);
    EXPECT_EQ(exit->y() + exit->h(), 640);

    m_prompt.answer = false;
    exit->do_callback();
    ASSERT_EQ(m_prompt.questions.size(), 1u);
    EXPECT_EQ(m_prompt.questions[0], "Thanks for using application. \n Do you really want to exit? ");
    EXPECT_TRUE(window->shown());
    m_prompt.answer = true;
    exit->do_callback();
    EXPECT_FALSE(window->shown());
}
