#include "login/CFltkUserPrompt.h"

#include "config/UiText.h"
#include "widgets/QuestionDialog.h"

#include <FL/fl_ask.H>

CFltkUserPrompt& CFltkUserPrompt::GetInstance()
{
    static CFltkUserPrompt* instance = new CFltkUserPrompt();
    return *instance;
}

// The toolkit's alert shows the text as written (never as a format) with its one button in the
// language in force.
void CFltkUserPrompt::Alert(const std::string& text)
{
    // The toolkit keeps pointing at this text after the alert.
    static std::string close;
    close = uitext::Tr("Button_Close", "Close");
    fl_close = close.c_str();
    // The toolkit draws what follows an "@" as a symbol (an e-mail address would lose its domain
    // and all after it); "@@" is drawn as "@".
    std::string shown;
    for (char c : text)
        shown += c == '@' ? std::string("@@") : std::string(1, c);
    fl_alert("%s", shown.c_str());
}

bool CFltkUserPrompt::AskYesNo(const std::string& question)
{
    // No is the default: Enter and Escape never answer Yes by accident.
    return questiondialog::AskYesNoDefaultNo(question);
}
