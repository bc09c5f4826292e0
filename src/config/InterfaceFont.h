#pragma once

#include <string>
#include <vector>

// The choice of the interface font. The toolkit draws each text with one font and no fallback, so
// the font must have every character of the language in force; fontconfig tells which has.
namespace fonts {

// The families tried, in order of preference.
const std::vector<std::string>& InterfaceFamilies();

// Every value of a language file, decoded as the catalogue decodes it, one per line.
std::string LanguageFileTexts(const std::string& languageFile);

// The characters of the UTF-8 text (controls left out) that the font fontconfig picks for the
// family lacks; every character when no installed font has that family.
std::vector<char32_t> MissingCharacters(const std::string& family, const std::string& utf8);

// The first family of the candidates that has every character of the text; the first candidate
// that is installed when none has (or the first candidate when none is installed).
std::string FamilyCovering(const std::string& utf8, const std::vector<std::string>& candidates);

} // namespace fonts
