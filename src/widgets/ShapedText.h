#pragma once

#include <string>
#include <vector>

// Shaped text on the display. The toolkit places one glyph per character in the order of the
// characters, which is wrong for scripts whose letters join or reorder (Devanagari puts the vowel
// sign ि before its consonant and joins क् + र into one glyph). Text with such characters is shaped
// with HarfBuzz in the toolkit's current font and its glyphs drawn with Xft at the positions
// HarfBuzz gives; all other text goes the toolkit's way unchanged. Devanagari is drawn in a face
// made for it (Lohit Devanagari) where one is installed, since the interface fonts that cover every
// language shown do not form all its conjuncts.
namespace shapedtext {

// One shaped glyph: the font's glyph index, the pen position from the text's origin on the
// baseline (y grows downwards) and its ink box from that origin, in pixels.
struct Glyph {
    unsigned index = 0;
    int x = 0, y = 0;
    int left = 0, top = 0, width = 0, height = 0;
};

// Whether the text has characters of a script that only reads right when shaped.
bool NeedsShaping(const char* text, int length);

// The language shaping follows (a tag such as "hi-IN", from the catalogue in force).
void SetLanguage(const std::string& tag);

// The glyphs of the text shaped in the toolkit's current font, left to right as drawn.
std::vector<Glyph> Shape(const char* text, int length);
// Advance of the shaped text in the current font.
double Width(const char* text, int length);
// Draws the shaped text with its origin at x, y (on the baseline) in the current font and colour,
// inside the current clip.
void Draw(const char* text, int length, int x, int y);

// The font file and pixel size the text's first glyph is drawn in: the current font's, or for
// Devanagari the face made for the script where one is installed, at the size that gives its
// marks the room the current font's own take.
struct FontUse {
    std::string file;
    double pixels = 0;
};
FontUse FontOf(const char* text, int length);

// Routes the text the toolkit draws and measures on the display (labels, menus, tables, input
// fields, dialogs) through shaping where it needs it. Safe to call again; needs the display open.
void InstallOnDisplay();

} // namespace shapedtext
