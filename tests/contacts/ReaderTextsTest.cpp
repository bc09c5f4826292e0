#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "contacts/ReaderTexts.h"
#include "support/ProgramFolderForTest.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

// With the English texts in force every reader text comes back as it was, its numbers and names
// in place (so each pattern matches its reader's text); a text no pattern knows is shown as it is.
TEST(ReaderTexts, EveryReaderTextIsKnown)
{
    const char* const texts[] = {
        "The file is larger than 256 MB and was not read.",
        "The file holds no vCard (it does not start with BEGIN:VCARD).",
        "The file is empty.",
        "The file is neither a vCard nor a CSV file (it holds binary data).",
        "The file is neither a vCard nor a CSV file whose first line names contact fields (such as First Name, "
        "Last Name, E-mail Address).",
        "the card has no END:VCARD before the next card",
        "the card has no END:VCARD",
        "line 12 is outside any card",
        "line 3 is longer than 24 MB",
        "line 4 holds a NUL byte",
        "line 5 is not a vCard property",
        "line 6 is not UTF-8 text",
        "the card has more than 1000 properties",
        "the photo is larger than 16 MB",
        "it has no name, company, e-mail address or phone number",
        "comp_job_title would be longer than 512 bytes",
        "a quoted field is not closed before the end of the file",
        "the row has 3 fields and the heading line 2",
        "something no reader says (1)",
    };
    for (const char* text : texts)
        EXPECT_EQ(ShownReaderText(text), text);
}

// In Russian the texts are the catalogue's, with the reader's numbers and names in their places.
TEST(ReaderTexts, TheLanguageInForceSaysIt)
{
    CProgramFolderForTest program;
    const std::string folder = "Window_apps_database/UserAppLanguage/ru-RU";
    boost::filesystem::create_directories(program.File(folder));
    boost::filesystem::copy_file(std::string(ORRINDALE_SOURCE_DIR) + "/" + folder + "/tallowpine_addressbook.ini",
                                 program.File(folder + "/tallowpine_addressbook.ini"));
    const std::string settings = program.File("AppConfig.ini");
    CIniFileAccess::GetInstance().WriteValue(settings, "LANG_TEXT", "tallowpine_addressbook", "ru-RU");
    uitext::UseLanguageInForce();
    EXPECT_EQ(ShownReaderText("line 6 is not UTF-8 text"), "строка 6 не является текстом UTF-8");
    EXPECT_EQ(ShownReaderText("comp_job_title would be longer than 512 bytes"),
              "comp_job_title было бы длиннее 512 байт");
    EXPECT_EQ(ShownReaderText("The file is empty."), "Файл пуст.");
    CIniFileAccess::GetInstance().WriteValue(settings, "LANG_TEXT", "tallowpine_addressbook", "en-US");
    uitext::UseLanguageInForce();
}
