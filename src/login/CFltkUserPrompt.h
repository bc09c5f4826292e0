#pragma once

#include "login/IUserPrompt.h"

// The toolkit's alert box and its two-button question ("No", "Yes").
class CFltkUserPrompt : public IUserPrompt {
public:
    // The process-wide prompt, created on first use.
    static CFltkUserPrompt& GetInstance();

    void Alert(const std::string& text) override;
    bool AskYesNo(const std::string& question) override;
};
