#pragma once

#include "platform/CaptureBackend.h"

namespace platform {

// Video capture devices of the kernel (/dev/video*): devices that can capture and stream, their
// pixel formats at their discrete frame sizes, and streaming through mmap buffers on a thread.
class CV4l2CaptureBackend : public ICaptureBackend {
public:
    // The folder and name prefix of the device nodes; tests point them elsewhere.
    explicit CV4l2CaptureBackend(std::string folder = "/dev", std::string prefix = "video");
    std::vector<CaptureDeviceInfo> ListDevices() override;
    std::unique_ptr<ICaptureDevice> Open(const std::string& devicePath) override;

    // Bits per pixel of a V4L2 pixel format; 0 when unknown.
    static int BitsPerPixel(uint32_t fourcc);

private:
    std::string m_folder;
    std::string m_prefix;
};

} // namespace platform
