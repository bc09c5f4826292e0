#pragma once

#include <string>

// Makes the toolkit's interface fonts (the Helvetica slots every widget uses) a family that has
// every character of the texts; returns the family chosen. Text is shaped from then on, for the
// language in force.
std::string ApplyInterfaceFont(const std::string& texts);

// The texts the windows of the language in force show: its language file and the language names.
std::string InterfaceTexts(const std::string& languageFile, const std::string& languageListPath);
