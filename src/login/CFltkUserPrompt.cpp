#include "login/CFltkUserPrompt.h"

#include "config/UiText.h"
#include "widgets/QuestionDialog.h"

#include <FL/fl_ask.H>

CFltkUserPrompt& CFltkUserPrompt::GetInstance()
{
    static CFltkUserPrompt* instance = new CFltkUserPrompt();
    return *instance;
}

// The text as written (never as a format, an "@" as itself), wrapped when long, with its one
// button in the language in force.
void CFltkUserPrompt::Alert(const std::string& text)
{
    questiondialog::ShowAlert(text);
}

bool CFltkUserPrompt::AskYesNo(const std::string& question)
{
    // No is the default: Enter and Escape never answer Yes by accident.
    return questiondialog::AskYesNoDefaultNo(question);
}
