/*
 * Finds an interface font family that can draw the texts of a language file. LanguageFileTexts
 * gathers the decoded values into one UTF-8 string; MissingCharacters splits such a string into
 * code points and looks each up in the character set of the font matched for a family.
 * FamilyCovering repeats that check down a candidate list. Nothing is cached between calls, so
 * each check asks fontconfig again.
 */
#include "config/InterfaceFont.h"

#include "config/CUiTextCatalog.h"

#include <fontconfig/fontconfig.h>
#include <fstream>
#include <memory>
#include <strings.h>

namespace fonts {

namespace {

// Decodes UTF-8; a malformed byte stands for itself (so it is reported, never skipped).
std::vector<char32_t> CodePoints(const std::string& utf8)
{
    std::vector<char32_t> points;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot
        // start one. For 0xC3 0xA9 the length is 2, the lead keeps 0x03, and 0x03 << 6 | 0x29
        // gives U+00E9.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < length; ++k) {
            // A sequence cut off by the end of the text reads 0 here, which fails the continuation
            // test below.
            const auto next = i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0;
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            point = (point << 6) | (next & 0x3F);
        }
        if (length == 0) {
            // Only the lead byte is consumed, so the bytes after it are read afresh: 0xC3 followed
            // by "A" gives 0xC3, then 0x41.
            points.push_back(lead);
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// The font fontconfig matches for the family (as the toolkit's Xft layer asks for it), or none when
// the match is a substitute of another family.
Pattern Match(const std::string& family)
{
    if (!FcInit())
        return nullptr;
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str())));
    if (!pattern)
        return nullptr;
    // Both substitutions must come before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* matched = nullptr;
    // fontconfig answers with the nearest font even for an unknown family, so only the comparison
    // of names, ignoring case, shows that the family is installed. The matched string belongs to
    // the match and is not freed here.
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch ||
        strcasecmp(reinterpret_cast<const char*>(matched), family.c_str()) != 0)
        return nullptr;
    return match;
}

} // namespace

const std::vector<std::string>& InterfaceFamilies()
{
    static const std::vector<std::string> families = {"DejaVu Sans", "FreeSans", "Noto Sans"};
    return families;
}

std::string LanguageFileTexts(const std::string& languageFile)
{
    std::ifstream in(languageFile, std::ios::binary);
    std::string line;
    std::string texts;
    while (std::getline(in, line)) {
        // The first "=" ends the key, so a value may itself contain "=".
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '[' || line[0] == ';' || equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        size_t decoded = 0;
        texts += CUiTextCatalog::DecodeText(value, decoded);
        texts += '\n';
    }
    return texts;
}

std::vector<char32_t> MissingCharacters(const std::string& family, const std::string& utf8)
{
    std::vector<char32_t> missing;
    // The match owns the character set, so it must stay alive until the loop ends.
    const Pattern match = Match(family);
    FcCharSet* charset = nullptr;
    if (match && FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &charset) != FcResultMatch)
        charset = nullptr;
    for (char32_t point : CodePoints(utf8)) {
        // This also passes over the line feeds that LanguageFileTexts puts after each value. A
        // character missing twice is listed twice.
        if (point < 0x20 || point == 0x7F)
            continue;
        if (!charset || !FcCharSetHasChar(charset, point))
            missing.push_back(point);
    }
    return missing;
}

std::string FamilyCovering(const std::string& utf8, const std::vector<std::string>& candidates)
{
    // Remembers the first installed candidate as the fallback when none covers the whole text.
    std::string installed;
    for (const std::string& family : candidates) {
        if (!Match(family))
            continue;
        if (installed.empty())
            installed = family;
        if (MissingCharacters(family, utf8).empty())
            return family;
    }
    if (!installed.empty())
        return installed;
    return candidates.empty() ? std::string() : candidates.front();
}

} // namespace fonts
