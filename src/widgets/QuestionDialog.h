#pragma once

#include <string>

// A question with the answers Yes and No where No is the default: Enter, Escape and closing the
// window all answer No, so a destructive action needs a deliberate Yes.
namespace questiondialog {

// Shows the question modally and waits for the answer; true for Yes.
bool AskYesNoDefaultNo(const std::string& question);

} // namespace questiondialog
