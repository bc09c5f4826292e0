#include "widgets/ShapedText.h"

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <X11/Xft/Xft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

// The toolkit's current Xft font; the toolkit exports it but declares it only for its own code.
extern void* fl_xftfont;

namespace shapedtext {
namespace {

// Characters of left-to-right scripts that join, reorder or stack: combining marks, Devanagari to
// Myanmar (the Indic scripts, Thai, Lao, Tibetan), Tagalog to Mongolian, and the Devanagari
// extensions. Hebrew and Arabic are left to the toolkit: shaping them without reordering the
// text around them (bidi) would turn their neighbours' words and digits around.
bool ComplexCharacter(unsigned c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0900 && c <= 0x109F) || (c >= 0x1700 && c <= 0x18AF) ||
           (c >= 0x1CD0 && c <= 0x1CFF) || (c >= 0xA8E0 && c <= 0xA8FF);
}

hb_language_t g_language = HB_LANGUAGE_INVALID;

// What the store of shaped texts may hold before it is started afresh.
constexpr size_t kKeptBytes = 8 << 20;

// The Xft font of the toolkit's current font on the display.
XftFont* CurrentFont();

// A font file at one pixel size: what makes glyphs and their positions the same.
struct FontKey {
    std::string file;
    int index = 0;
    double pixels = 0, weight = 0;
    int slant = 0;
    bool emboldened = false;
    bool Read(const XftFont* font)
    {
        FcChar8* path = nullptr;
        if (!font || FcPatternGetString(font->pattern, FC_FILE, 0, &path) != FcResultMatch || !path)
            return false;
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(font->pattern, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
        if (FcPatternGetDouble(font->pattern, FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch)
            pixels = font->height;
        // A style made from the same file (bold drawn thicker) asks for another Devanagari face.
        FcBool embolden = FcFalse;
        (void)FcPatternGetDouble(font->pattern, FC_WEIGHT, 0, &weight);
        (void)FcPatternGetInteger(font->pattern, FC_SLANT, 0, &slant);
        (void)FcPatternGetBool(font->pattern, FC_EMBOLDEN, 0, &embolden);
        emboldened = embolden == FcTrue;
        return true;
    }
    std::string Text() const
    {
        return file + '\n' + std::to_string(index) + '\n' + std::to_string(pixels) + '\n' + std::to_string(weight) +
               ' ' + std::to_string(slant) + (emboldened ? " bold\n" : "\n");
    }
};

struct HbFontDeleter {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct HbBufferDeleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// HarfBuzz's font for a file and size, made once.
hb_font_t* HarfBuzzFont(const FontKey& key)
{
    static std::unordered_map<std::string, std::unique_ptr<hb_font_t, HbFontDeleter>> fonts;
    const std::string text = key.Text();
    auto found = fonts.find(text);
    if (found != fonts.end())
        return found->second.get();
    hb_blob_t* blob = hb_blob_create_from_file(key.file.c_str());
    hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(key.index));
    hb_blob_destroy(blob);
    hb_font_t* font = hb_font_create(face);
    hb_face_destroy(face);
    // Positions in 1/64 pixel.
    const int scale = static_cast<int>(std::lround(key.pixels * 64));
    hb_font_set_scale(font, scale, scale);
    return fonts.emplace(text, std::unique_ptr<hb_font_t, HbFontDeleter>(font)).first->second.get();
}

// A glyph and the font it is drawn with; a null font is the toolkit's current one.
struct ShapedGlyph {
    Glyph glyph;
    XftFont* font = nullptr;
};

struct Shaped {
    std::vector<ShapedGlyph> glyphs;
    double advance = 0;
};

bool DevanagariCharacter(unsigned c)
{
    return (c >= 0x0900 && c <= 0x097F) || (c >= 0xA8E0 && c <= 0xA8FF) || (c >= 0x1CD0 && c <= 0x1CFF);
}

// Characters that belong to the run around them: blanks and the zero-width joiners.
bool JoiningCharacter(unsigned c)
{
    return c == 0x20 || c == 0xA0 || c == 0x200C || c == 0x200D;
}

// Ink above and below the baseline of the tallest and deepest Devanagari clusters (vowel signs,
// nasal marks and the reph above, vowel signs and the rakar below), in the font's pixels.
void DevanagariInk(XftFont* font, int& above, int& below)
{
    above = below = 0;
    for (const char* text : {"किंर्कँ", "कुकृक्रूु"}) {
        XGlyphInfo ink;
        XftTextExtentsUtf8(fl_display, font, reinterpret_cast<const FcChar8*>(text), static_cast<int>(std::strlen(text)),
                           &ink);
        above = std::max(above, static_cast<int>(ink.y));
        below = std::max(below, ink.height - ink.y);
    }
}

XftFont* OpenFace(const char* family, const char* file, double pixels, int weight, int slant)
{
    return file ? XftFontOpen(fl_display, fl_screen, XFT_FILE, XftTypeString, file, XFT_PIXEL_SIZE, XftTypeDouble,
                              pixels, nullptr)
                : XftFontOpen(fl_display, fl_screen, XFT_FAMILY, XftTypeString, family, XFT_PIXEL_SIZE,
                              XftTypeDouble, pixels, XFT_WEIGHT, XftTypeInteger, weight, XFT_SLANT, XftTypeInteger,
                              slant, nullptr);
}

// How much smaller than the current font's size the face is drawn so that its Devanagari takes
// the height the current font's own would (Devanagari faces place their marks higher and lower,
// and the widgets' lines are as high as the interface font's). Measured on both fonts at a large
// size; for a current font without Devanagari, from the fonts' ascent and descent.
double FaceScale(const std::string& currentFile, const std::string& faceFamily)
{
    static std::unordered_map<std::string, double> scales;
    const std::string key = faceFamily + '\n' + currentFile;
    auto found = scales.find(key);
    if (found != scales.end())
        return found->second;
    constexpr double kMeasured = 100;
    XftFont* mine = OpenFace(nullptr, currentFile.c_str(), kMeasured, 0, 0);
    XftFont* face = OpenFace(faceFamily.c_str(), nullptr, kMeasured, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN);
    double scale = 1;
    if (mine && face) {
        int mineAbove = mine->ascent, mineBelow = mine->descent, faceAbove = face->ascent, faceBelow = face->descent;
        if (XftCharExists(fl_display, mine, 0x0915)) {
            DevanagariInk(mine, mineAbove, mineBelow);
            DevanagariInk(face, faceAbove, faceBelow);
        }
        if (faceAbove > 0 && faceBelow > 0)
            scale = std::min({1.0, double(mineAbove) / faceAbove,
                              double(mineAbove + mineBelow) / (faceAbove + faceBelow)});
    }
    for (XftFont* font : {mine, face})
        if (font)
            XftFontClose(fl_display, font);
    return scales.emplace(key, scale).first->second;
}

// A face for Devanagari at the weight of the current font, and of its size as FaceScale gives it.
// Interface fonts that cover every script (FreeSans) do not form the conjuncts with ra (क्र, प्र)
// nor every other one; fonts made for the script do. Null when none is installed, or it lacks a
// character of the run.
XftFont* DevanagariFont(const FontKey& current, const std::vector<unsigned>& characters)
{
    // A semibold interface font (FreeSans Bold is 180) asks for bold: the face has only a regular
    // style, and fontconfig makes it bold from "bold" up.
    const int asked = current.weight >= FC_WEIGHT_DEMIBOLD ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    static std::unordered_map<std::string, XftFont*> opened;
    const std::string key = std::to_string(current.pixels) + ' ' + std::to_string(asked) + ' ' +
                            std::to_string(current.slant) + ' ' + current.file;
    auto found = opened.find(key);
    if (found == opened.end()) {
        XftFont* font = nullptr;
        for (const char* family : {"Lohit Devanagari", "Noto Sans Devanagari"}) {
            const double size = std::max(1.0, std::round(current.pixels * FaceScale(current.file, family)));
            font = OpenFace(family, nullptr, size, asked, current.slant);
            FcChar8* name = nullptr;
            if (font && FcPatternGetString(font->pattern, FC_FAMILY, 0, &name) == FcResultMatch && name &&
                std::string(reinterpret_cast<const char*>(name)) == family)
                break;
            if (font)
                XftFontClose(fl_display, font);
            font = nullptr;
        }
        found = opened.emplace(key, font).first;
    }
    XftFont* font = found->second;
    for (unsigned c : characters)
        if (font && !XftCharExists(fl_display, font, c))
            return nullptr;
    return font;
}

// Sets the glyph's ink box in the font, from the glyph's position; gives its advance in Xft's
// whole pixels.
int SetInk(Glyph& glyph, XftFont* font)
{
    FT_UInt index = glyph.index;
    XGlyphInfo ink;
    XftGlyphExtents(fl_display, font, &index, 1, &ink);
    glyph.left = glyph.x - ink.x;
    glyph.top = glyph.y - ink.y;
    glyph.width = ink.width;
    glyph.height = ink.height;
    return ink.xOff;
}

// Shapes text in font (the key's) and appends its glyphs from the pen position penX (1/64 pixel).
void ShapeRun(const char* text, int length, XftFont* font, XftFont* drawn, long& penX, Shaped& shaped)
{
    FontKey key;
    if (!key.Read(font))
        return;
    static std::unique_ptr<hb_buffer_t, HbBufferDeleter> buffer(hb_buffer_create());
    hb_buffer_t* b = buffer.get();
    hb_buffer_clear_contents(b);
    hb_buffer_add_utf8(b, text, length, 0, length);
    // An input field draws its selection apart from the text around it, which may start a piece
    // with a vowel sign: no dotted circle is put under it.
    hb_buffer_set_flags(b, HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE);
    if (g_language != HB_LANGUAGE_INVALID)
        hb_buffer_set_language(b, g_language);
    hb_buffer_guess_segment_properties(b);
    hb_shape(HarfBuzzFont(key), b, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(b, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(b, &count);
    // Xft draws an emboldened face's glyphs wider by a 24th of its size (FreeType's emboldening),
    // and HarfBuzz's advances know nothing of it.
    const long wider = key.emboldened ? std::lround(key.pixels * 64 / 24) : 0;
    long penY = 0;
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph shapedGlyph;
        shapedGlyph.font = drawn;
        Glyph& glyph = shapedGlyph.glyph;
        glyph.index = infos[i].codepoint;
        glyph.x = static_cast<int>(std::lround((penX + positions[i].x_offset) / 64.0));
        glyph.y = static_cast<int>(std::lround(-(penY + positions[i].y_offset) / 64.0));
        penX += positions[i].x_advance + (positions[i].x_advance > 0 ? wider : 0);
        penY += positions[i].y_advance;
        (void)SetInk(glyph, font);
        shaped.glyphs.push_back(shapedGlyph);
    }
}

// Appends the glyphs of text that needs no shaping as the toolkit places them (Xft's glyphs and
// whole-pixel advances), so that the text's parts measure what the toolkit measures for them.
void PlainRun(const std::vector<unsigned>& characters, XftFont* font, long& penX, Shaped& shaped)
{
    for (unsigned c : characters) {
        ShapedGlyph shapedGlyph;
        Glyph& glyph = shapedGlyph.glyph;
        glyph.index = XftCharIndex(fl_display, font, c);
        glyph.x = static_cast<int>(std::lround(penX / 64.0));
        penX += static_cast<long>(SetInk(glyph, font)) * 64;
        shaped.glyphs.push_back(shapedGlyph);
    }
}

// The shaped text in the current font, its Devanagari in a face for the script. The grid and the
// captions measure and draw the same texts again and again, so results are kept (up to a bound,
// then started afresh).
const Shaped* ShapeInCurrentFont(const char* text, int length)
{
    XftFont* current = CurrentFont();
    FontKey key;
    if (!fl_display || !key.Read(current) || length <= 0)
        return nullptr;
    static std::unordered_map<std::string, Shaped> kept;
    static size_t keptBytes = 0;
    const char* language = hb_language_to_string(g_language);
    const std::string cacheKey = key.Text() + (language ? language : "") + '\n' + std::string(text, length);
    auto found = kept.find(cacheKey);
    if (found != kept.end())
        return &found->second;
    // An input field measures every beginning of its text: long texts would fill the store with
    // their prefixes, so it is bounded by its bytes.
    if (keptBytes >= kKeptBytes) {
        kept.clear();
        keptBytes = 0;
    }

    // Each character's run: Devanagari or not; blanks and joiners go with the run around them.
    struct Character {
        unsigned code;
        int begin, size;
        bool devanagari;
    };
    std::vector<Character> characters;
    for (int i = 0; i < length;) {
        int size = 0;
        const unsigned c = fl_utf8decode(text + i, text + length, &size);
        size = std::max(size, 1);
        characters.push_back({c, i, size, DevanagariCharacter(c)});
        i += size;
    }
    for (size_t i = 0; i < characters.size(); ++i) {
        if (!JoiningCharacter(characters[i].code))
            continue;
        size_t next = i;
        while (next < characters.size() && JoiningCharacter(characters[next].code))
            ++next;
        characters[i].devanagari = i > 0 && characters[i - 1].devanagari && next < characters.size() &&
                                   characters[next].devanagari;
    }
    Shaped shaped;
    long penX = 0;
    for (size_t begin = 0; begin < characters.size();) {
        size_t end = begin;
        std::vector<unsigned> codes;
        while (end < characters.size() && characters[end].devanagari == characters[begin].devanagari)
            codes.push_back(characters[end++].code);
        XftFont* face = characters[begin].devanagari ? DevanagariFont(key, codes) : nullptr;
        const int from = characters[begin].begin, to = characters[end - 1].begin + characters[end - 1].size;
        if (face || std::any_of(codes.begin(), codes.end(), ComplexCharacter))
            ShapeRun(text + from, to - from, face ? face : current, face, penX, shaped);
        else
            PlainRun(codes, current, penX, shaped);
        begin = end;
    }
    shaped.advance = penX / 64.0;
    keptBytes += cacheKey.size() + shaped.glyphs.size() * sizeof(ShapedGlyph) + 64;
    return &kept.emplace(cacheKey, std::move(shaped)).first->second;
}

// The display's graphics driver, with text that needs it shaped.
class CShapingDriver : public Fl_Xlib_Graphics_Driver {
public:
    using Fl_Xlib_Graphics_Driver::font;
    void font(Fl_Font face, Fl_Fontsize size) override
    {
        // The toolkit sets its global only when it changes the driver's font.
        const Fl_Font_Descriptor* before = font_descriptor();
        Fl_Xlib_Graphics_Driver::font(face, size);
        if (font_descriptor() != before || !m_font)
            m_font = static_cast<XftFont*>(fl_xftfont);
    }
    // The driver's own font: another driver (an image surface's) may have set the toolkit's
    // global since, and a font given up by Fl::set_font is chosen again, as the toolkit does.
    XftFont* Font()
    {
        if (!font_descriptor() || !m_font)
            font(FL_HELVETICA, FL_NORMAL_SIZE);
        return m_font;
    }
    void draw(const char* str, int n, int x, int y) override
    {
        // Text that cannot be shaped (no Xft font) is still drawn, the toolkit's way.
        if (m_plain || !NeedsShaping(str, n) || !ShapeInCurrentFont(str, n))
            Fl_Xlib_Graphics_Driver::draw(str, n, x, y);
        else
            Draw(str, n, x, y);
    }
    // Turned text is the toolkit's: its turned font draws through draw() above.
    void draw(int angle, const char* str, int n, int x, int y) override
    {
        m_plain = angle != 0;
        Fl_Xlib_Graphics_Driver::draw(angle, str, n, x, y);
        m_plain = false;
    }
    double width(const char* str, int n) override
    {
        const Shaped* shaped = !m_plain && NeedsShaping(str, n) ? ShapeInCurrentFont(str, n) : nullptr;
        return shaped ? shaped->advance : Fl_Xlib_Graphics_Driver::width(str, n);
    }
    double width(unsigned int c) override
    {
        char text[8];
        const int n = static_cast<int>(fl_utf8encode(c, text));
        return width(text, n);
    }
    void text_extents(const char* str, int n, int& dx, int& dy, int& w, int& h) override
    {
        const Shaped* shaped = !m_plain && NeedsShaping(str, n) ? ShapeInCurrentFont(str, n) : nullptr;
        if (!shaped || shaped->glyphs.empty()) {
            Fl_Xlib_Graphics_Driver::text_extents(str, n, dx, dy, w, h);
            return;
        }
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (const ShapedGlyph& shapedGlyph : shaped->glyphs) {
            const Glyph& glyph = shapedGlyph.glyph;
            if (glyph.width <= 0 || glyph.height <= 0)
                continue;
            left = std::min(left, glyph.left);
            top = std::min(top, glyph.top);
            right = std::max(right, glyph.left + glyph.width);
            bottom = std::max(bottom, glyph.top + glyph.height);
        }
        if (left > right) {
            dx = dy = w = h = 0;
            return;
        }
        dx = left;
        dy = top;
        w = right - left;
        h = bottom - top;
    }

private:
    XftFont* m_font = nullptr;
    bool m_plain = false;
};

CShapingDriver* g_installed = nullptr;

XftFont* CurrentFont()
{
    return g_installed && fl_graphics_driver == g_installed ? g_installed->Font() : static_cast<XftFont*>(fl_xftfont);
}

} // namespace

bool NeedsShaping(const char* text, int length)
{
    const char* end = text + length;
    for (const char* p = text; p < end; ++p) {
        // Lead bytes below 0xCC start characters below U+0300 (ASCII, Latin-1, Latin Extended).
        if (static_cast<unsigned char>(*p) < 0xCC)
            continue;
        int size = 0;
        const unsigned c = fl_utf8decode(p, end, &size);
        if (ComplexCharacter(c))
            return true;
        p += std::max(size, 1) - 1;
    }
    return false;
}

void SetLanguage(const std::string& tag)
{
    g_language = tag.empty() ? HB_LANGUAGE_INVALID : hb_language_from_string(tag.c_str(), -1);
}

std::vector<Glyph> Shape(const char* text, int length)
{
    std::vector<Glyph> glyphs;
    if (const Shaped* shaped = ShapeInCurrentFont(text, length))
        for (const ShapedGlyph& glyph : shaped->glyphs)
            glyphs.push_back(glyph.glyph);
    return glyphs;
}

double Width(const char* text, int length)
{
    const Shaped* shaped = ShapeInCurrentFont(text, length);
    return shaped ? shaped->advance : 0;
}

void Draw(const char* text, int length, int x, int y)
{
    XftFont* font = CurrentFont();
    const Shaped* shaped = ShapeInCurrentFont(text, length);
    if (!shaped || !fl_window)
        return;
    // One Xft drawing for whatever the toolkit draws on (a window, or the back buffer of a double
    // buffered one), clipped as the toolkit clips.
    static XftDraw* draw = nullptr;
    static Drawable target = 0;
    if (!draw) {
        draw = XftDrawCreate(fl_display, fl_window, fl_visual->visual, fl_colormap);
        target = fl_window;
    } else if (target != fl_window) {
        XftDrawChange(draw, fl_window);
        target = fl_window;
    }
    Region region = fl_clip_region();
    if (region && XEmptyRegion(region))
        return;
    XftDrawSetClip(draw, region);

    uchar r = 0, g = 0, b = 0;
    Fl::get_color(fl_color(), r, g, b);
    XftColor color;
    color.pixel = fl_xpixel(r, g, b);
    color.color.red = static_cast<unsigned short>(r * 0x101);
    color.color.green = static_cast<unsigned short>(g * 0x101);
    color.color.blue = static_cast<unsigned short>(b * 0x101);
    color.color.alpha = 0xffff;

    // One call per font: the runs of the current font and of the Devanagari face.
    std::vector<XftGlyphFontSpec> specs;
    specs.reserve(shaped->glyphs.size());
    for (const ShapedGlyph& glyph : shaped->glyphs)
        specs.push_back({glyph.font ? glyph.font : font, glyph.glyph.index, static_cast<short>(x + glyph.glyph.x),
                         static_cast<short>(y + glyph.glyph.y)});
    XftDrawGlyphFontSpec(draw, &color, specs.data(), static_cast<int>(specs.size()));
}

FontUse FontOf(const char* text, int length)
{
    const Shaped* shaped = ShapeInCurrentFont(text, length);
    XftFont* font =
        shaped && !shaped->glyphs.empty() && shaped->glyphs.front().font ? shaped->glyphs.front().font : CurrentFont();
    FontKey key;
    if (!key.Read(font))
        return {};
    return {key.file, key.pixels};
}

void InstallOnDisplay()
{
    if (g_installed)
        return;
    fl_open_display();
    Fl_Display_Device* display = Fl_Display_Device::display_device();
    const bool current = Fl_Surface_Device::surface() == display;
    g_installed = new CShapingDriver();
    display->driver(g_installed);
    if (current)
        display->set_current();
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
}

} // namespace shapedtext
