#pragma once

#include <string>

// Messages and yes/no questions shown to the user. The windows ask through this interface so that
// tests can answer in place of a person; CFltkUserPrompt shows the toolkit's dialogs.
class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    virtual void Alert(const std::string& text) = 0;
    // True when the user answered "Yes".
    virtual bool AskYesNo(const std::string& question) = 0;
};
