#include "login/CFltkUserPrompt.h"

#include <FL/fl_ask.H>

CFltkUserPrompt& CFltkUserPrompt::GetInstance()
{
    static CFltkUserPrompt* instance = new CFltkUserPrompt();
    return *instance;
}

void CFltkUserPrompt::Alert(const std::string& text)
{
    fl_alert("%s", text.c_str());
}

bool CFltkUserPrompt::AskYesNo(const std::string& question)
{
    return fl_choice("%s", "No", "Yes", nullptr, question.c_str()) == 1;
}
