#pragma once

#include <FL/Fl_Widget.H>
#include <cstddef>
#include <cstdint>
#include <vector>

// The pixels of a frame display: rows from the top, pixels from the left, no row padding. A
// 3-byte pixel is red, green, blue; a 2-byte pixel is one RGB565 value in the machine's byte order.
struct PixelSurface {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::vector<uint8_t> pixels; // width x height x bytesPerPixel + 1000 bytes

    size_t PixelBytes() const;
    // The colour 0xRRGGBB of a pixel inside the surface as this surface stores it.
    uint32_t ColorAt(int x, int y) const;
};

// Shows a pixel buffer of its own size: the webcam view copies every camera frame into it. A fresh
// buffer holds a test pattern (a red square and a blue ring on the background colour).
class CFl_LcdCtrl : public Fl_Widget {
public:
    CFl_LcdCtrl(int X, int Y, int W, int H, uint8_t bitsPerPixel, uint32_t backColor);
    ~CFl_LcdCtrl() override;

    void FillColor(uint8_t red, uint8_t green, uint8_t blue);
    bool CopyFrame(const uint8_t* bytes, int width, int height, int bitsPerPixel);

    static void FillRect(PixelSurface& surface, int x, int y, int width, int height, uint32_t color);
    static void DrawCircle(PixelSurface& surface, int centreX, int centreY, int radius, uint32_t color);
    static void PlotPoint(PixelSurface& surface, uint16_t x, uint16_t y, uint32_t color);
    static uint16_t PackRgb565(uint8_t red, uint8_t green, uint8_t blue);
    // The 24-bit colour of an RGB565 value, each field's top bits repeated into its low bits.
    static void ExpandRgb565(uint16_t value, uint8_t& red, uint8_t& green, uint8_t& blue);

    void draw() override;
    int handle(int event) override;

    const PixelSurface& Surface() const { return m_surface; }

private:
    int m_x, m_y, m_w, m_h;
    PixelSurface m_surface;
    uint32_t m_backColor;
    Fl_Color m_frameColor = 255;
};
