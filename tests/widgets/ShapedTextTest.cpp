#include "widgets/ShapedText.h"

#include "support/TempFolder.h"

// Before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

namespace {

constexpr int kSize = 24;
constexpr int kWidth = 300, kHeight = 60, kBaseline = 40, kLeft = 10;

struct Box {
    double left, top, right, bottom;
};

std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << "[" << box.left << "," << box.top << " - " << box.right << "," << box.bottom << "]";
}

// The file fontconfig gives for the family, as Xft opens it.
std::string FontFile(const std::string& family)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    std::string path;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// hb-view's rendering of the text in the font file at the size, without a margin, as "svg" or
// "png"; the path of the file it wrote.
std::string HbView(const std::string& fontFile, int size, const std::string& text, const std::string& format,
                   const CTempFolder& folder)
{
    const std::string output = folder.File("reference." + format), input = folder.File("text.txt");
    std::ofstream(input) << text;
    const std::string command = "hb-view --font-file='" + fontFile + "' --font-size=" + std::to_string(size) +
                                " --margin=0 --output-format=" + format + " -o '" + output + "' --text-file='" +
                                input + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return output;
}

// What hb-view's SVG says of the text: each glyph's outline box placed where it draws it, from
// the pen's start on the baseline, left to right (glyphs without ink, spaces, are left out), and
// where its baseline lies in its picture (with no margin, at the font's ascent).
struct Reference {
    std::vector<Box> boxes;
    double baseline = 0;
};

Reference ReadReference(const std::string& fontFile, int size, const std::string& text, const CTempFolder& folder)
{
    std::stringstream read;
    read << std::ifstream(HbView(fontFile, size, text, "svg", folder)).rdbuf();
    const std::string document = read.str();
    std::map<std::string, Box> outlines;
    const std::regex symbol("<symbol[^>]*id=\"([^\"]+)\">\\s*<path[^>]*d=\"([^\"]*)\"");
    const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    for (std::sregex_iterator it(document.begin(), document.end(), symbol), end; it != end; ++it) {
        const std::string path = (*it)[2];
        std::vector<double> values;
        for (std::sregex_iterator n(path.begin(), path.end(), number), last; n != last; ++n)
            values.push_back(std::stod(n->str()));
        if (values.size() < 2)
            continue;
        Box box{1e9, 1e9, -1e9, -1e9};
        for (size_t i = 0; i + 1 < values.size(); i += 2) {
            box.left = std::min(box.left, values[i]);
            box.right = std::max(box.right, values[i]);
            box.top = std::min(box.top, values[i + 1]);
            box.bottom = std::max(box.bottom, values[i + 1]);
        }
        outlines[(*it)[1]] = box;
    }
    Reference reference;
    const std::regex use("<use xlink:href=\"#([^\"]+)\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"");
    double originX = 0;
    bool first = true;
    for (std::sregex_iterator it(document.begin(), document.end(), use), end; it != end; ++it) {
        const double x = std::stod((*it)[2]), y = std::stod((*it)[3]);
        if (first) {
            originX = x;
            reference.baseline = y;
            first = false;
        }
        const auto outline = outlines.find((*it)[1]);
        if (outline == outlines.end())
            continue;
        const Box& o = outline->second;
        const double baseline = reference.baseline;
        reference.boxes.push_back(
            {x - originX + o.left, y - baseline + o.top, x - originX + o.right, y - baseline + o.bottom});
    }
    return reference;
}

// The drawer's glyphs with ink, as boxes from the pen's start on the baseline.
std::vector<Box> DrawnBoxes(const std::string& text)
{
    std::vector<Box> boxes;
    for (const shapedtext::Glyph& glyph : shapedtext::Shape(text.c_str(), static_cast<int>(text.size())))
        if (glyph.width > 0 && glyph.height > 0)
            boxes.push_back({double(glyph.left), double(glyph.top), double(glyph.left + glyph.width),
                             double(glyph.top + glyph.height)});
    return boxes;
}

// The text drawn in black on white through whatever graphics driver the display has, read back.
std::vector<unsigned char> Picture(Fl_Window& window, const std::string& text)
{
    window.make_current();
    Fl_Offscreen offscreen = fl_create_offscreen(kWidth, kHeight);
    fl_begin_offscreen(offscreen);
    fl_color(FL_WHITE);
    fl_rectf(0, 0, kWidth, kHeight);
    fl_color(FL_BLACK);
    fl_font(FL_FREE_FONT, kSize);
    fl_draw(text.c_str(), kLeft, kBaseline);
    unsigned char* pixels = fl_read_image(nullptr, 0, 0, kWidth, kHeight);
    fl_end_offscreen();
    fl_delete_offscreen(offscreen);
    std::vector<unsigned char> picture(pixels, pixels + kWidth * kHeight * 3);
    delete[] pixels;
    return picture;
}

// The box of the picture's ink (pixels darker than mid grey), from the pen's start on the baseline.
Box InkBox(const std::vector<unsigned char>& picture)
{
    Box box{1e9, 1e9, -1e9, -1e9};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (picture[(y * kWidth + x) * 3] < 128) {
                box.left = std::min(box.left, double(x - kLeft));
                box.right = std::max(box.right, double(x + 1 - kLeft));
                box.top = std::min(box.top, double(y - kBaseline));
                box.bottom = std::max(box.bottom, double(y + 1 - kBaseline));
            }
    return box;
}

// hb-view's picture of the text (black on white) on a canvas like Picture's, its pen's start and
// baseline (where its SVG has it) at the same place.
std::vector<unsigned char> ReferencePicture(const std::string& fontFile, int size, const std::string& text,
                                            double baseline, const CTempFolder& folder)
{
    std::vector<unsigned char> canvas(kWidth * kHeight * 3, 255);
    Fl_PNG_Image image(HbView(fontFile, size, text, "png", folder).c_str());
    if (image.w() <= 0 || image.count() < 1)
        return canvas;
    const auto* data = reinterpret_cast<const unsigned char*>(image.data()[0]);
    const int depth = image.d(), line = image.ld() ? image.ld() : image.w() * depth;
    const int shiftY = kBaseline - static_cast<int>(std::lround(baseline));
    for (int y = 0; y < image.h(); ++y)
        for (int x = 0; x < image.w(); ++x) {
            const int cx = x + kLeft, cy = y + shiftY;
            if (cx < 0 || cy < 0 || cx >= kWidth || cy >= kHeight)
                continue;
            const unsigned char* p = data + y * line + x * depth;
            int value = depth >= 3 ? (p[0] + p[1] + p[2]) / 3 : p[0];
            if (depth == 4 || depth == 2) // composed on white
                value = 255 - p[depth - 1] * (255 - value) / 255;
            for (int c = 0; c < 3; ++c)
                canvas[(cy * kWidth + cx) * 3 + c] = static_cast<unsigned char>(value);
        }
    return canvas;
}

// Of the ink pixels of each picture, the share that has ink of the other picture within one
// pixel; the smaller of the two shares.
double InkAgreement(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    auto ink = [](const std::vector<unsigned char>& picture, int x, int y) {
        return x >= 0 && y >= 0 && x < kWidth && y < kHeight && picture[(y * kWidth + x) * 3] < 128;
    };
    auto share = [&](const std::vector<unsigned char>& from, const std::vector<unsigned char>& to) {
        int all = 0, met = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (!ink(from, x, y))
                    continue;
                ++all;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = ink(to, x + dx, y + dy);
                met += near;
            }
        return all ? double(met) / all : 0.0;
    };
    return std::min(share(a, b), share(b, a));
}

bool Near(const Box& a, const Box& b, double slack)
{
    return std::abs(a.left - b.left) <= slack && std::abs(a.right - b.right) <= slack &&
           std::abs(a.top - b.top) <= slack && std::abs(a.bottom - b.bottom) <= slack;
}

Box Union(const std::vector<Box>& boxes)
{
    Box all{1e9, 1e9, -1e9, -1e9};
    for (const Box& box : boxes)
        all = {std::min(all.left, box.left), std::min(all.top, box.top), std::max(all.right, box.right),
               std::max(all.bottom, box.bottom)};
    return all;
}

// Runs draw with the display's plain driver in force, which places one glyph per character.
void WithPlainDriver(const std::function<void()>& draw)
{
    Fl_Display_Device* display = Fl_Display_Device::display_device();
    Fl_Graphics_Driver* shaping = display->driver();
    Fl_Xlib_Graphics_Driver plain;
    display->driver(&plain);
    display->set_current();
    draw();
    display->driver(shaping);
    display->set_current();
}

class ShapedTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fl_open_display();
        Fl::set_font(FL_FREE_FONT, " FreeSans");
        m_window = std::make_unique<Fl_Window>(kWidth, kHeight);
        m_window->show();
        Fl::check();
        shapedtext::InstallOnDisplay();
        shapedtext::SetLanguage("hi-IN");
        m_window->make_current();
        fl_font(FL_FREE_FONT, kSize);
    }
    void TearDown() override { m_window->hide(); }

    // The text drawn with the display's plain driver.
    std::vector<unsigned char> PlainPicture(const std::string& text)
    {
        std::vector<unsigned char> picture;
        WithPlainDriver([&] { picture = Picture(*m_window, text); });
        return picture;
    }

    std::unique_ptr<Fl_Window> m_window;
    CTempFolder m_folder;
};

// A window that counts its drawings, so that a picture is read only once it is drawn.
class CCountingWindow : public Fl_Window {
public:
    CCountingWindow(int w, int h) : Fl_Window(w, h) {}
    void draw() override
    {
        Fl_Window::draw();
        ++drawings;
    }
    int drawings = 0;
};

// The toolkit's own widgets draw through the display's driver: a caption, a button, a choice and
// an input field's text come out shaped in Hindi, and as the toolkit draws them in English.
TEST_F(ShapedTextTest, WidgetsDrawTheirTextsThroughIt)
{
    CCountingWindow window(400, 130);
    Fl_Box caption(5, 5, 190, 25);
    Fl_Button button(205, 5, 190, 25);
    Fl_Choice choice(5, 50, 190, 25);
    Fl_Input input(205, 50, 190, 25);
    Fl_Button focus(5, 95, 50, 25, "x");
    window.end();
    caption.labelfont(FL_FREE_FONT);
    button.labelfont(FL_FREE_FONT);
    choice.textfont(FL_FREE_FONT);
    input.textfont(FL_FREE_FONT);
    window.show();
    focus.take_focus();
    for (int i = 0; i < 200 && window.drawings == 0; ++i)
        Fl::wait(0.05);
    ASSERT_GT(window.drawings, 0) << "the window was never drawn";
    // What the window shows once drawn again, with the display's driver in force or the plain one.
    const auto drawn = [&] {
        const int before = window.drawings;
        window.redraw();
        Fl::flush();
        XSync(fl_display, False);
        EXPECT_GT(window.drawings, before);
        window.make_current();
        unsigned char* pixels = fl_read_image(nullptr, 0, 0, window.w(), window.h());
        std::vector<unsigned char> read(pixels, pixels + window.w() * window.h() * 3);
        delete[] pixels;
        return read;
    };
    const auto picture = [&](bool plain) {
        std::vector<unsigned char> read;
        if (plain)
            WithPlainDriver([&] { read = drawn(); });
        else
            read = drawn();
        return read;
    };
    const struct {
        const char* text;
        bool shaped;
    } cases[] = {{"पिन कोड", true}, {"संपर्क क्रमांक", true}, {"Postal code", false}};
    for (const auto& c : cases) {
        caption.copy_label(c.text);
        button.copy_label(c.text);
        choice.clear();
        choice.add(c.text);
        choice.value(0);
        input.value(c.text);
        const std::vector<unsigned char> shaped = picture(false), plain = picture(true);
        if (!c.shaped) {
            EXPECT_EQ(shaped, plain) << c.text;
            continue;
        }
        // Each of the four differs from the toolkit's own drawing.
        for (const Fl_Widget* widget : {static_cast<Fl_Widget*>(&caption), static_cast<Fl_Widget*>(&button),
                                        static_cast<Fl_Widget*>(&choice), static_cast<Fl_Widget*>(&input)}) {
            bool differs = false;
            for (int y = widget->y(); y < widget->y() + widget->h() && !differs; ++y)
                for (int x = widget->x(); x < widget->x() + widget->w() && !differs; ++x)
                    differs = shaped[(y * window.w() + x) * 3] != plain[(y * window.w() + x) * 3];
            EXPECT_TRUE(differs) << c.text << " in the widget at " << widget->x() << "," << widget->y();
        }
    }
    window.hide();
}

// Devanagari is drawn as HarfBuzz's own renderer draws it with the same font file and size: the
// vowel sign ि before its consonant, क्र and र्क as one conjunct each. The toolkit alone draws
// something else.
TEST_F(ShapedTextTest, DevanagariDrawsAsHbViewDrawsIt)
{
    for (const std::string text : {"पिन कोड", "क्रमांक", "संपर्क"}) {
        ASSERT_TRUE(shapedtext::NeedsShaping(text.c_str(), static_cast<int>(text.size())));
        const shapedtext::FontUse font = shapedtext::FontOf(text.c_str(), static_cast<int>(text.size()));
        EXPECT_EQ(font.file, FontFile("Lohit Devanagari")) << "the face made for the script";
        // Drawn a little smaller than the interface font's size, so that its marks take no more
        // room above and below the line than the interface font's own Devanagari.
        EXPECT_LT(font.pixels, kSize);
        EXPECT_GE(font.pixels, kSize * 0.8);
        const std::string file = font.file;
        const int size = static_cast<int>(font.pixels);
        const Reference hbViewGlyphs = ReadReference(file, size, text, m_folder);
        const std::vector<Box>& reference = hbViewGlyphs.boxes;
        const std::vector<Box> drawn = DrawnBoxes(text);
        ASSERT_EQ(drawn.size(), reference.size()) << text;
        for (size_t i = 0; i < drawn.size(); ++i)
            EXPECT_TRUE(Near(drawn[i], reference[i], 2)) << text << " glyph " << i << ": " << drawn[i]
                                                         << " against hb-view's " << reference[i];
        // What reaches the screen is those glyphs, there.
        const std::vector<unsigned char> picture = Picture(*m_window, text);
        EXPECT_TRUE(Near(InkBox(picture), Union(reference), 2))
            << text << ": ink " << InkBox(picture) << " against hb-view's " << Union(reference);
        // Pixel for pixel, nearly all ink lies on hb-view's ink (hinting moves edges by a pixel);
        // the toolkit's own drawing does not.
        const std::vector<unsigned char> hbView = ReferencePicture(file, size, text, hbViewGlyphs.baseline, m_folder);
        const double shaped = InkAgreement(picture, hbView), plain = InkAgreement(PlainPicture(text), hbView);
        EXPECT_GE(shaped, 0.9) << text;
        EXPECT_LT(plain, shaped - 0.1) << text;
    }
}

// Text without such characters is the toolkit's own drawing, pixel for pixel, and measures the same.
TEST_F(ShapedTextTest, OtherTextIsDrawnAsTheToolkitDrawsIt)
{
    for (const std::string text : {"Postal code", "Почтовый индекс", "Contacts 1–5 of 1,000"}) {
        EXPECT_FALSE(shapedtext::NeedsShaping(text.c_str(), static_cast<int>(text.size()))) << text;
        EXPECT_EQ(Picture(*m_window, text), PlainPicture(text)) << text;
    }
    // Hebrew and Arabic stay the toolkit's: shaped without reordering, the words and digits around
    // them would turn round.
    for (const std::string text : {"שלום +972 3 555", "محمد Ali"})
        EXPECT_FALSE(shapedtext::NeedsShaping(text.c_str(), static_cast<int>(text.size()))) << text;
}

// In mixed text the parts without Devanagari stand where the toolkit measures them, so that an
// input field's cursor, which it places by the width of the text before it, meets the glyphs.
TEST_F(ShapedTextTest, MixedTextKeepsTheToolkitsWidthsOfItsOtherParts)
{
    const std::string before = "Contacts (", mixed = before + "संपर्क) of 1,000";
    ASSERT_TRUE(shapedtext::NeedsShaping(mixed.c_str(), static_cast<int>(mixed.size())));
    const std::vector<shapedtext::Glyph> glyphs = shapedtext::Shape(mixed.c_str(), static_cast<int>(mixed.size()));
    ASSERT_GT(glyphs.size(), before.size());
    EXPECT_EQ(glyphs[before.size()].x, static_cast<int>(fl_width(before.c_str()))) << "where the Devanagari starts";
    const double devanagari = shapedtext::Width(mixed.c_str(), static_cast<int>(before.size() + 19));
    EXPECT_DOUBLE_EQ(fl_width(mixed.c_str()), devanagari + fl_width(" of 1,000"));
    // Without a language, and in bold, it shapes all the same.
    shapedtext::SetLanguage("");
    fl_font(FL_HELVETICA_BOLD, kSize);
    EXPECT_GT(shapedtext::Width(mixed.c_str(), static_cast<int>(mixed.size())), fl_width(before.c_str()));
    shapedtext::SetLanguage("hi-IN");
}

} // namespace
