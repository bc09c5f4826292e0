#include "imaging/CFl_LcdCtrl.h"

#include <gtest/gtest.h>
#include <memory>

// The drawing headers bring in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

namespace {

using Bytes = std::vector<uint8_t>;

// Shows the window and lets the X server draw it.
void ShowAndSettle(Fl_Window& window)
{
    window.show();
    for (int i = 0; i < 5; ++i)
        Fl::wait(0.02);
    Fl::flush();
    XSync(fl_display, False);
}

// Colour 0xRRGGBB of a point of the window as the X server has it; the window is raised first so that
// a window of another test does not cover it.
uint32_t ScreenPixel(Fl_Window& window, int x, int y)
{
    ShowAndSettle(window);
    window.make_current();
    uint8_t rgb[3] = {0, 0, 0};
    fl_read_image(rgb, x, y, 1, 1);
    return (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
}

// Points of the test pattern: inside the red square, on the blue ring, on the background.
struct PatternPoint {
    int x, y;
    uint32_t color;
};
const PatternPoint kPattern[] = {{10, 10, 0xFF0000}, {20, 20, 0xFF0000}, {49, 49, 0xFF0000}, {50, 90, 0x0000FF},
                                 {50, 10, 0x0000FF}, {50, 50, 0x000000}, {100, 100, 0x000000}, {0, 0, 0x000000}};

} // namespace

TEST(LcdCtrl, TestPatternOnBothDepthsOnSurfaceAndScreen)
{
    Fl_Window window(320, 140, "LcdCtrl");
    CFl_LcdCtrl deep(0, 0, 120, 120, 24, 0);
    CFl_LcdCtrl shallow(130, 0, 120, 120, 16, 0);
    CFl_LcdCtrl unsupported(260, 0, 50, 50, 32, 0);
    window.end();
    EXPECT_EQ(deep.Surface().pixels.size(), 120u * 120 * 3 + 1000);
    EXPECT_EQ(shallow.Surface().pixels.size(), 120u * 120 * 2 + 1000);
    for (const PatternPoint& p : kPattern) {
        EXPECT_EQ(deep.Surface().ColorAt(p.x, p.y), p.color) << "24-bit " << p.x << "," << p.y;
        EXPECT_EQ(shallow.Surface().ColorAt(p.x, p.y), p.color) << "16-bit " << p.x << "," << p.y;
    }
    ShowAndSettle(window);
    for (const PatternPoint& p : kPattern) {
        EXPECT_EQ(ScreenPixel(window, p.x, p.y), p.color) << "24-bit on screen " << p.x << "," << p.y;
        EXPECT_EQ(ScreenPixel(window, 130 + p.x, p.y), p.color) << "16-bit on screen " << p.x << "," << p.y;
    }
    // A depth that cannot be drawn shows only the white box.
    EXPECT_EQ(ScreenPixel(window, 260 + 20, 20), 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(window, 260 + 49, 49), 0xFFFFFFu);
    window.hide();
}

TEST(LcdCtrl, PackingAndExpansionKeepPureColours)
{
    struct Row {
        uint8_t r, g, b;
        uint16_t packed;
    };
    const Row rows[] = {{255, 0, 0, 0xF800}, {0, 255, 0, 0x07E0}, {0, 0, 255, 0x001F}, {255, 255, 255, 0xFFFF},
                        {0, 0, 0, 0x0000}};
    for (const Row& row : rows) {
        EXPECT_EQ(CFl_LcdCtrl::PackRgb565(row.r, row.g, row.b), row.packed);
        uint8_t r, g, b;
        CFl_LcdCtrl::ExpandRgb565(row.packed, r, g, b);
        EXPECT_EQ((Bytes{r, g, b}), (Bytes{row.r, row.g, row.b}));
    }
}

TEST(LcdCtrl, CopyFrameNeverPassesTheBuffer)
{
    CFl_LcdCtrl display(0, 0, 640, 480, 24, 0);
    ASSERT_EQ(display.Surface().pixels.size(), 922600u);
    Bytes frame(640 * 480 * 3, 0x42);
    EXPECT_TRUE(display.CopyFrame(frame.data(), 640, 480, 24));
    EXPECT_EQ(display.Surface().ColorAt(0, 0), 0x424242u);
    EXPECT_EQ(display.Surface().ColorAt(639, 479), 0x424242u);
    EXPECT_EQ(display.Surface().pixels[921600], 0); // the spare bytes are untouched

    // A larger frame fills the whole buffer, spare bytes included, and no more.
    Bytes large(700 * 500 * 3, 0x17);
    EXPECT_TRUE(display.CopyFrame(large.data(), 700, 500, 24));
    EXPECT_EQ(display.Surface().pixels.back(), 0x17);

    // Drawing operations clip to the surface.
    PixelSurface surface;
    surface.width = 4, surface.height = 3, surface.bytesPerPixel = 3;
    surface.pixels.assign(4 * 3 * 3 + 1000, 0);
    CFl_LcdCtrl::FillRect(surface, -5, -5, 100, 100, 0xFFFFFF);
    CFl_LcdCtrl::PlotPoint(surface, 4, 0, 0x123456);
    CFl_LcdCtrl::DrawCircle(surface, 1, 1, 50, 0x123456);
    EXPECT_EQ(std::count(surface.pixels.begin(), surface.pixels.end(), 0xFF), 36);
}

TEST(LcdCtrl, TracesFocusAndKeysOnlyWithVisibleFocus)
{
    Fl_Window window(200, 200);
    CFl_LcdCtrl display(20, 30, 100, 80, 24, 0);
    window.end();
    ShowAndSettle(window);

    Fl::visible_focus(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(display.handle(FL_PUSH), 0);
    EXPECT_EQ(display.handle(FL_FOCUS), 0);
    Fl::e_keysym = 'a';
    EXPECT_EQ(display.handle(FL_KEYDOWN), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(Fl::focus(), &display);

    Fl::visible_focus(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(display.handle(FL_PUSH), 0);
    EXPECT_EQ(Fl::focus(), &display);
    EXPECT_EQ(display.handle(FL_UNFOCUS), 1);
    EXPECT_EQ(display.handle(FL_KEYDOWN), 0);
    EXPECT_EQ(display.handle(FL_ENTER), 0);
    char expected[160];
    int dx = Fl::box_dx(FL_UP_BOX), dy = Fl::box_dy(FL_UP_BOX), dw = Fl::box_dw(FL_UP_BOX), dh = Fl::box_dh(FL_UP_BOX);
    std::snprintf(expected, sizeof(expected),
                  "\r\n Event=6,X=%d,Y=%d,W=%d,H=%d \r\n\r\n Event=7,X=%d,Y=%d,W=%d,H=%d \r\n\r\n Key=97", 20 + dx,
                  30 + dy, 100 - dw, 80 - dh, 20 + dx, 30 + dy, 100 - dw, 80 - dh);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    window.hide();
}
