#pragma once

#include <string>

// Questions whose default answer keeps things as they are: Enter, Escape and closing the window
// give it, so a destructive action needs a deliberate answer.
namespace questiondialog {

// Shows the question modally and waits for the answer; true for Yes.
bool AskYesNoDefaultNo(const std::string& question);

// A message with one button, Close; a long text wraps.
void ShowAlert(const std::string& text);

// Whether to keep what was typed before leaving it: Save, Discard, or Cancel (stay), which Enter,
// Escape and closing the window answer, so that nothing typed is dropped by accident.
enum class SaveAnswer { Save, Discard, Cancel };
SaveAnswer AskSaveDiscardCancel(const std::string& question);

} // namespace questiondialog
