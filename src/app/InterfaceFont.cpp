#include "app/InterfaceFont.h"

#include "config/InterfaceFont.h"
#include "config/UiText.h"
#include "widgets/ShapedText.h"

#include <FL/Fl.H>
#include <FL/Enumerations.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <fstream>
#include <iterator>
#include <set>

std::string ApplyInterfaceFont(const std::string& texts)
{
    // Text of scripts that need shaping is shaped for the language in force.
    shapedtext::InstallOnDisplay();
    shapedtext::SetLanguage(uitext::LanguageCode());
    static std::string applied;
    const std::string family = fonts::FamilyCovering(texts, fonts::InterfaceFamilies());
    if (family.empty() || family == applied)
        return family;
    // The toolkit keeps the names it is given, and compares a new name with the one it holds: each
    // name is kept, unchanged, as long as the program runs. The first character is the Xft layer's
    // style mark: ' ' plain, 'B' bold, 'I' italic, 'P' both.
    static std::set<std::string> names;
    const char marks[4] = {' ', 'B', 'I', 'P'};
    const Fl_Font slots[4] = {FL_HELVETICA, FL_HELVETICA_BOLD, FL_HELVETICA_ITALIC, FL_HELVETICA_BOLD_ITALIC};
    for (int i = 0; i < 4; ++i)
        Fl::set_font(slots[i], names.insert(std::string(1, marks[i]) + family).first->c_str());
    applied = family;
    // The drawing layer keeps the font it opened last for a slot and size; texts measured from now
    // on must use the new one.
    fl_open_display();
    fl_font(FL_COURIER, FL_NORMAL_SIZE);
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    return family;
}

std::string InterfaceTexts(const std::string& languageFile, const std::string& languageListPath)
{
    std::ifstream list(languageListPath, std::ios::binary);
    // The language names are the only non-ASCII texts of the list; its other characters are ASCII.
    return fonts::LanguageFileTexts(languageFile) +
           std::string(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>());
}
