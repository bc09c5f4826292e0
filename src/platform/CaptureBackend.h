#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One video capture device as a back end lists it.
struct CaptureDeviceInfo {
    std::string friendlyName; // the card name
    std::string description;  // driver and bus
    std::string devicePath;   // what Open takes
};

// One capture format a device offers: a pixel format at one frame size.
struct CaptureFormatInfo {
    uint32_t fourcc = 0; // V4L2 pixel format code
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
};

inline constexpr uint32_t MakeFourcc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

inline constexpr uint32_t kFourccYuyv = MakeFourcc('Y', 'U', 'Y', 'V');
inline constexpr uint32_t kFourccRgb555 = MakeFourcc('R', 'G', 'B', 'O');
inline constexpr uint32_t kFourccRgb565 = MakeFourcc('R', 'G', 'B', 'P');
inline constexpr uint32_t kFourccBgr24 = MakeFourcc('B', 'G', 'R', '3');

// Receives every frame on the device's streaming thread: the frame's bytes and their count. The
// bytes are valid only during the call.
using FrameSink = std::function<void(const uint8_t* bytes, size_t count)>;

// An opened capture device. Frames flow to the sink between Start and Stop.
class ICaptureDevice {
public:
    virtual ~ICaptureDevice() = default;
    virtual std::vector<CaptureFormatInfo> Formats() = 0;
    // Makes the format at the given index of Formats() current; a running stream restarts with it.
    [[nodiscard]] virtual bool SetFormat(size_t index) = 0;
    [[nodiscard]] virtual bool Start(FrameSink sink) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
};

// A source of capture devices.
class ICaptureBackend {
public:
    virtual ~ICaptureBackend() = default;
    virtual std::vector<CaptureDeviceInfo> ListDevices() = 0;
    // Opens a device of this back end by its path; null when it cannot be opened.
    virtual std::unique_ptr<ICaptureDevice> Open(const std::string& devicePath) = 0;
};

} // namespace platform
