#pragma once

#include <initializer_list>
#include <cstdint>
#include <string>

// The program's own texts (alerts, questions, captions, tooltips) in the language in force. Each
// text has a key in the GUI_TEXT section of the language file and its English text as the default:
// a missing key, a missing file or an empty value shows the English text.
namespace uitext {

// The text of key in the language in force, decoded; english when the language file lacks it.
std::string Tr(const char* key, const char* english);

// Replaces {1}, {2} ... in text by the arguments in order. Translations hold these marks instead of
// printf conversions, so that a language file can never make a format read past its arguments.
std::string Format(const std::string& text, std::initializer_list<std::string> args);

// The number with its digits in groups of three, the separator between them ("1,000,000").
std::string Grouped(uint64_t number, const std::string& separator);

// Resolves the language in force again (after the login window stored another choice).
void UseLanguageInForce();

// The language file whose texts Tr returns.
std::string LanguageFile();
// The code of that language ("hi-IN"): the name of the language file's folder.
std::string LanguageCode();

} // namespace uitext
