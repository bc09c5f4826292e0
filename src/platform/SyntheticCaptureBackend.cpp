/*
 * Draws a moving test picture in software and hands it to a sink from a thread of its own. Opening
 * the one known path gives a device whose thread repeats a cycle: copy the current format, render
 * the next frame number, call the sink, pause. The picture depends only on format and frame
 * number, so it can be rendered without a device. The lock guards the format index, which callers
 * may change while frames flow.
 */
#include "platform/SyntheticCaptureBackend.h"

#include "platform/StreamingThread.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Colour of one pixel of frame n: eight vertical bars that scroll left, a white square that
// moves along the diagonal.
Rgb PixelAt(int x, int y, int width, int height, unsigned n)
{
    static const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                 {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {16, 16, 16}};
    // For 640 x 480 the side is 80, so x moves in steps of 4 below 560 and starts over at frame
    // 140; y is scaled to the 400 free rows, so x 280 goes with y 200. The width must exceed the
    // side, because their difference is the divisor below.
    int side = height / 6;
    int travel = (static_cast<int>(n) * 4) % (width - side);
    int squareX = travel;
    int squareY = travel * (height - side) / (width - side);
    if (x >= squareX && x < squareX + side && y >= squareY && y < squareY + side)
        return {255, 255, 255};
    // At width 640 a bar is 80 pixels wide; at frame 40 the shift is 80, so column 0 shows bar 1
    // and the pattern has moved left by one bar.
    int bar = ((x + static_cast<int>(n) * 2) % width) * 8 / width;
    return kBars[bar];
}

uint8_t Clamp(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

class CSyntheticDevice : public ICaptureDevice {
public:
    CSyntheticDevice() : m_formats(CSyntheticCaptureBackend::FormatList()) {}
    ~CSyntheticDevice() override { Stop(); }

    std::vector<CaptureFormatInfo> Formats() override { return m_formats; }

    bool SetFormat(size_t index) override
    {
        if (index >= m_formats.size())
            return false;
        // A running stream is not restarted; it takes up the new index when it begins its next
        // frame.
        std::lock_guard<std::mutex> guard(m_lock);
        m_current = index;
        return true;
    }

    bool Start(FrameSink sink) override
    {
        m_thread.Start([this, sink](const std::atomic<bool>& stop) { Stream(sink, stop); });
        return true;
    }

    void Stop() override { m_thread.Stop(); }

    bool IsRunning() const override { return m_thread.IsRunning(); }

private:
    void Stream(const FrameSink& sink, const std::atomic<bool>& stop)
    {
        for (unsigned n = 0; !stop; ++n) {
            CaptureFormatInfo format;
            {
                // The copy frees the lock before rendering and before the sink runs, so the sink
                // may itself change the format.
                std::lock_guard<std::mutex> guard(m_lock);
                format = m_formats[m_current];
            }
            std::vector<uint8_t> frame = CSyntheticCaptureBackend::RenderFrame(format, n);
            if (sink)
                sink(frame.data(), frame.size());
            // Eleven naps of 3 ms make about 33 ms a frame; testing the flag between them keeps
            // Stop from waiting out the whole pause.
            for (int slice = 0; slice < 11 && !stop; ++slice)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }

    std::vector<CaptureFormatInfo> m_formats;
    size_t m_current = 0;
    std::mutex m_lock;
    CStreamingThread m_thread;
};

} // namespace

bool CSyntheticCaptureBackend::IsEnabledBySetting()
{
    const char* value = std::getenv(kSettingName);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

std::vector<CaptureDeviceInfo> CSyntheticCaptureBackend::ListDevices()
{
    return {{"Synthetic Camera", "synthetic/test-pattern", kDevicePath}};
}

std::unique_ptr<ICaptureDevice> CSyntheticCaptureBackend::Open(const std::string& devicePath)
{
    if (devicePath != kDevicePath)
        return nullptr;
    return std::make_unique<CSyntheticDevice>();
}

std::vector<CaptureFormatInfo> CSyntheticCaptureBackend::FormatList()
{
    std::vector<CaptureFormatInfo> formats;
    const uint32_t kinds[] = {kFourccBgr24, kFourccYuyv, kFourccRgb565};
    // The larger size comes first within each kind, so index 2 is YUYV at 640 x 480 and index 3 is
    // YUYV at 320 x 240.
    for (uint32_t fourcc : kinds) {
        for (int scale = 1; scale <= 2; ++scale) {
            CaptureFormatInfo format;
            format.fourcc = fourcc;
            format.bitsPerPixel = fourcc == kFourccBgr24 ? 24 : 16;
            format.width = 640 / scale;
            format.height = 480 / scale;
            formats.push_back(format);
        }
    }
    return formats;
}

std::vector<uint8_t> CSyntheticCaptureBackend::RenderFrame(const CaptureFormatInfo& format, unsigned n)
{
    const int width = format.width, height = format.height;
    // YUYV packs pixels in pairs, so an odd width would leave the last one without a partner; the
    // check covers the other formats too.
    if (width <= 0 || height <= 0 || width % 2 != 0)
        return {};
    std::vector<uint8_t> frame;
    if (format.fourcc == kFourccBgr24) {
        frame.resize(static_cast<size_t>(width) * height * 3);
        uint8_t* out = frame.data();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                Rgb c = PixelAt(x, y, width, height, n);
                *out++ = c.b;
                *out++ = c.g;
                *out++ = c.r;
            }
        }
    } else if (format.fourcc == kFourccRgb565) {
        frame.resize(static_cast<size_t>(width) * height * 2);
        uint8_t* out = frame.data();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                Rgb c = PixelAt(x, y, width, height, n);
                // Yellow (255, 255, 0) gives 31 << 11 | 63 << 5 = 0xFFE0, stored as E0 FF.
                uint16_t word = static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
                *out++ = static_cast<uint8_t>(word & 0xFF); // little-endian words, as V4L2 delivers them
                *out++ = static_cast<uint8_t>(word >> 8);
            }
        }
    } else if (format.fourcc == kFourccYuyv) {
        frame.resize(static_cast<size_t>(width) * height * 2);
        uint8_t* out = frame.data();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; x += 2) {
                Rgb a = PixelAt(x, y, width, height, n);
                Rgb b = PixelAt(x + 1, y, width, height, n);
                // BT.601 studio range, in integers.
                auto luma = [](Rgb c) { return Clamp(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16); };
                // The pair shares one Cb and one Cr, taken from its mean colour: red beside blue
                // averages to (127, 0, 127). The bytes go out as Y, Cb, Y, Cr.
                int r = (a.r + b.r) / 2, g = (a.g + b.g) / 2, bl = (a.b + b.b) / 2;
                *out++ = luma(a);
                *out++ = Clamp(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
                *out++ = luma(b);
                *out++ = Clamp(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
            }
        }
    }
    return frame;
}

} // namespace platform
