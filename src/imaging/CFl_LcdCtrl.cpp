/*
 * Keeps a picture in memory and paints it as an FLTK widget. Pixels lie row after row without
 * padding, as three bytes in red, green, blue order or as two bytes in 5-6-5 format. Shapes reach
 * the buffer through StorePixel, while CopyFrame overwrites its bytes directly; draw later hands
 * the result to FLTK, expanding two-byte pixels first. FillColor and CopyFrame request a repaint,
 * but FillRect, DrawCircle and PlotPoint change only the surface, so their caller must call redraw
 * when the change has to show.
 */
#include "imaging/CFl_LcdCtrl.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Writes one colour into the pixel at p in the surface's format; other depths write nothing.
void StorePixel(PixelSurface& surface, uint8_t* p, uint32_t color)
{
    // Each cast keeps the low byte: 0xFF8000 splits into red 255, green 128 and blue 0.
    uint8_t red = static_cast<uint8_t>(color >> 16), green = static_cast<uint8_t>(color >> 8),
            blue = static_cast<uint8_t>(color);
    if (surface.bytesPerPixel == 3) {
        p[0] = red;
        p[1] = green;
        p[2] = blue;
    } else if (surface.bytesPerPixel == 2) {
        // The packed value is stored in the machine's byte order; ColorAt and draw read it back
        // with the same memcpy, so the order must stay the same in all three.
        uint16_t packed = CFl_LcdCtrl::PackRgb565(red, green, blue);
        std::memcpy(p, &packed, 2);
    }
}

// Checks no bounds: callers must clip first. With a width of 100 and 3 bytes per pixel, point (5,
// 2) lies at byte (2 * 100 + 5) * 3 = 615.
uint8_t* PixelAt(PixelSurface& surface, int x, int y)
{
    return surface.pixels.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(surface.width) + static_cast<size_t>(x)) *
               static_cast<size_t>(surface.bytesPerPixel);
}

} // namespace

// The factors are widened before multiplying, so a large picture does not overflow int.
size_t PixelSurface::PixelBytes() const
{
    return static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytesPerPixel);
}

// Gives 0xRRGGBB. A point outside the surface, or a depth other than 2 or 3 bytes, gives 0, which
// cannot be told from black. Two-byte pixels return the rounded colour: 0xFF8000 comes back as
// 0xFF8200.
uint32_t PixelSurface::ColorAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * bytesPerPixel;
    if (bytesPerPixel == 3)
        return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    if (bytesPerPixel == 2) {
        uint16_t value;
        std::memcpy(&value, p, 2);
        uint8_t r, g, b;
        CFl_LcdCtrl::ExpandRgb565(value, r, g, b);
        return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
    }
    return 0;
}

// Builds the surface and paints the test pattern.
CFl_LcdCtrl::CFl_LcdCtrl(int X, int Y, int W, int H, uint8_t bitsPerPixel, uint32_t backColor)
    : Fl_Widget(X, Y, W, H, nullptr), m_x(X), m_y(Y), m_w(W), m_h(H), m_backColor(backColor)
{
    box(FL_UP_BOX);
    // Negative sizes become 0; converted to size_t they would turn into huge numbers in
    // PixelBytes.
    m_surface.width = std::max(W, 0);
    m_surface.height = std::max(H, 0);
    // Integer division: 24 gives 3 and 16 gives 2, but 15 gives 1, a depth that is neither stored
    // nor drawn.
    m_surface.bytesPerPixel = bitsPerPixel / 8;
    // The buffer is 1000 bytes longer than the picture, and CopyFrame's limit counts those bytes
    // too.
    m_surface.pixels.assign(m_surface.PixelBytes() + 1000, 0);
    // The background goes first because it covers the whole picture; the circle comes last and
    // crosses the square.
    FillColor(static_cast<uint8_t>(m_backColor >> 16), static_cast<uint8_t>(m_backColor >> 8),
              static_cast<uint8_t>(m_backColor));
    FillRect(m_surface, 10, 10, 40, 40, 0xFF0000);
    DrawCircle(m_surface, 50, 50, 40, 0x0000FF);
}

CFl_LcdCtrl::~CFl_LcdCtrl() = default;

void CFl_LcdCtrl::FillColor(uint8_t red, uint8_t green, uint8_t blue)
{
    FillRect(m_surface, 0, 0, m_surface.width, m_surface.height,
             (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue);
    redraw();
}

// Copies width x height x (bits / 8) bytes, never more than the pixel buffer holds, to its start.
bool CFl_LcdCtrl::CopyFrame(const uint8_t* bytes, int width, int height, int bitsPerPixel)
{
    // Unusable arguments leave the old picture in place, yet the repaint and the true result
    // follow all the same. The bytes are not scaled or converted, so the frame must have the
    // surface's width and depth for its rows to line up.
    if (bytes != nullptr && width > 0 && height > 0 && bitsPerPixel >= 8) {
        size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bitsPerPixel / 8);
        std::memcpy(m_surface.pixels.data(), bytes, std::min(count, m_surface.pixels.size()));
    }
    redraw();
    return true;
}

// Fills rows y to y + height - 1 and columns x to x + width - 1, cut to the surface.
void CFl_LcdCtrl::FillRect(PixelSurface& surface, int x, int y, int width, int height, uint32_t color)
{
    // The sums use long long so that x + width cannot overflow. With x = -5 and width = 20,
    // columns 0 to 14 are filled; a width of zero or less fills nothing.
    int left = std::max(x, 0), top = std::max(y, 0);
    int right = static_cast<int>(std::min<long long>(static_cast<long long>(x) + width, surface.width));
    int bottom = static_cast<int>(std::min<long long>(static_cast<long long>(y) + height, surface.height));
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column)
            StorePixel(surface, PixelAt(surface, column, row), color);
}

// The outline as points at angle steps of 0.01, without lines between them.
void CFl_LcdCtrl::DrawCircle(PixelSurface& surface, int centreX, int centreY, int radius, uint32_t color)
{
    const double pi = 3.14159265;
    // Counting whole steps avoids adding up rounding errors. Steps 0 to 628 give 629 points
    // whatever the radius: at radius 40 they are 0.4 pixels apart, above radius 100 more than one
    // pixel, so gaps appear.
    for (int step = 0;; ++step) {
        double angle = step * 0.01;
        if (angle > 2 * pi)
            break;
        int x = static_cast<int>(centreX + std::sin(angle) * radius);
        // The sine shifted by a quarter turn is the cosine, so the first point is straight below
        // the centre: (50, 90) for centre (50, 50) and radius 40.
        int y = static_cast<int>(centreY + std::sin(angle + pi / 2) * radius);
        PlotPoint(surface, static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
    }
}

void CFl_LcdCtrl::PlotPoint(PixelSurface& surface, uint16_t x, uint16_t y, uint32_t color)
{
    // The coordinates are unsigned, so only the upper edges need a test.
    if (x >= surface.width || y >= surface.height)
        return;
    StorePixel(surface, PixelAt(surface, x, y), color);
}

uint16_t CFl_LcdCtrl::PackRgb565(uint8_t red, uint8_t green, uint8_t blue)
{
    // Drops the low 3, 2 and 3 bits: 0xFF8000 becomes 31, 32 and 0, packed as 0xFC00.
    return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

void CFl_LcdCtrl::ExpandRgb565(uint16_t v, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    // The top bits of each part are repeated in its empty low bits, so that full intensity expands
    // to 255 rather than 248 or 252, and 0 stays 0.
    red = static_cast<uint8_t>(((v >> 11) << 3) | (v >> 13));
    green = static_cast<uint8_t>((((v >> 5) & 63) << 2) | ((v >> 9) & 3));
    blue = static_cast<uint8_t>(((v & 31) << 3) | ((v >> 2) & 7));
}

void CFl_LcdCtrl::draw()
{
    // Every path must reach the matching fl_pop_clip, or the clip region would stay in force for
    // later drawing.
    fl_push_clip(m_x, m_y, m_w, m_h);
    // This flat colour is what remains visible when the depth is not supported or the conversion
    // buffer cannot be allocated.
    fl_draw_box(FL_FLAT_BOX, m_x, m_y, m_w, m_h, m_frameColor);
    const PixelSurface& s = m_surface;
    if (s.width > 0 && s.height > 0) {
        if (s.bytesPerPixel == 3) {
            fl_draw_image(s.pixels.data(), m_x, m_y, s.width, s.height, 3, 0);
        } else if (s.bytesPerPixel == 2) {
            size_t count = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
            // The non-throwing new returns null when memory is short; the image is then skipped
            // and the clip is still popped.
            std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[count * 3]());
            if (rgb) {
                for (size_t i = 0; i < count; ++i) {
                    uint16_t value;
                    std::memcpy(&value, s.pixels.data() + 2 * i, 2);
                    ExpandRgb565(value, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
                }
                fl_draw_image(rgb.get(), m_x, m_y, s.width, s.height, 3, 0);
            }
        }
    }
    fl_pop_clip();
}

// Takes the focus on a click and traces focus and key events to standard error, both only when the
// toolkit's visible focus is on.
int CFl_LcdCtrl::handle(int event)
{
    // The area inside the box borders; it is used only in the trace output.
    int innerX = m_x + Fl::box_dx(box()), innerY = m_y + Fl::box_dy(box());
    int innerW = m_w - Fl::box_dw(box()), innerH = m_h - Fl::box_dh(box());
    switch (event) {
    case FL_PUSH:
        if (Fl::visible_focus())
            take_focus();
        // Zero tells FLTK that the click was not used, even when the focus was taken.
        return 0;
    case FL_FOCUS:
    case FL_UNFOCUS:
        if (!Fl::visible_focus())
            return 0;
        std::fprintf(stderr, "\r\n Event=%d,X=%d,Y=%d,W=%d,H=%d \r\n", event, innerX, innerY, innerW, innerH);
        redraw();
        // FLTK gives a widget the focus only if it answers FL_FOCUS with a non-zero value.
        return 1;
    case FL_KEYDOWN:
        if (Fl::visible_focus())
            std::fprintf(stderr, "\r\n Key=%d", Fl::event_key());
        // The key is reported as unused, so FLTK goes on offering it elsewhere and Escape can
        // still close the window.
        return 0;
    default:
        return Fl_Widget::handle(event);
    }
}
