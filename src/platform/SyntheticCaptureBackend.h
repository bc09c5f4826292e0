#pragma once

#include "platform/CaptureBackend.h"

namespace platform {

// A camera without hardware: one device that streams a moving test picture (colour bars that
// scroll, a white square that travels) at about 30 frames a second in BGR24, YUYV and RGB565, each at
// 640 x 480 and 320 x 240. It lets the product be shown and tested where no camera exists.
class CSyntheticCaptureBackend : public ICaptureBackend {
public:
    static constexpr const char* kDevicePath = "synthetic:0";
    // The environment variable that adds this camera to the device list when set to anything but
    // "" or "0".
    static constexpr const char* kSettingName = "ORRINDALE_SYNTHETIC_CAMERA";
    static bool IsEnabledBySetting();

    std::vector<CaptureDeviceInfo> ListDevices() override;
    std::unique_ptr<ICaptureDevice> Open(const std::string& devicePath) override;

    // The formats of the device, in the order it lists them.
    static std::vector<CaptureFormatInfo> FormatList();
    // Renders frame number n of the test picture in the given format; empty for an unknown format.
    static std::vector<uint8_t> RenderFrame(const CaptureFormatInfo& format, unsigned n);
};

} // namespace platform
