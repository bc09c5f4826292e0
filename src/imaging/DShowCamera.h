#pragma once

#include "imaging/SampleGrabberCallback.h"
#include "platform/CaptureBackend.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One capture device as the camera lists it.
struct CameraDevice {
    std::wstring friendlyName;
    std::wstring description;
    std::wstring devicePath;
    int ordinal = 0; // 1-based position in the enumeration
};

// One capture format: the code of its subtype, its depth and size, and where the device lists it.
struct CameraFormat {
    int32_t code = kFormatOther;
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    int capabilityIndex = 0;
};

// The process-wide webcam: lists the capture devices of its back ends, opens one, lists and
// selects its formats, runs and stops it, and hands single frames to the webcam view through a
// SampleGrabberCallback.
class DShowCamera {
public:
    // The back ends are asked in order; the process-wide camera uses V4L2 and, when the setting
    // asks for it, the synthetic camera.
    explicit DShowCamera(std::vector<std::shared_ptr<platform::ICaptureBackend>> backends);
    ~DShowCamera();
    DShowCamera(const DShowCamera&) = delete;
    DShowCamera& operator=(const DShowCamera&) = delete;

    static DShowCamera* GetInstance();
    static void Release();
    static std::vector<std::shared_ptr<platform::ICaptureBackend>> DefaultBackends();

    void EnumerateDevices(std::vector<CameraDevice>* devices = nullptr);
    [[nodiscard]] bool OpenDevice(size_t index);
    bool SelectFormat(size_t index);
    [[nodiscard]] bool GetCurrentFormat(CameraFormat& format) const;
    bool CloseDevice(size_t index);
    bool Run();
    bool Stop();
    bool SetRawMode(bool on);
    // True when the device runs; buffer then holds a new frame or nothing.
    bool GrabFrame(std::vector<uint8_t>& buffer);

    const std::vector<CameraFormat>& Formats() const { return m_formats; }
    bool IsRunning() const { return m_running; }
    bool IsFormatSelected() const { return m_formatSelected; }

    // Code of a V4L2 pixel format.
    static int32_t FormatCode(uint32_t fourcc);

    static constexpr int kGrabWaitMs = 1000;

private:
    struct Backed {
        std::shared_ptr<platform::ICaptureBackend> backend;
        platform::CaptureDeviceInfo info;
    };

    void ReplaceCallback(std::unique_ptr<SampleGrabberCallback> callback);
    void Deliver(const uint8_t* bytes, size_t count);
    std::unique_ptr<SampleGrabberCallback> MakeCallback(size_t formatIndex) const;

    std::vector<std::shared_ptr<platform::ICaptureBackend>> m_backends;
    std::vector<CameraDevice> m_devices;
    std::vector<Backed> m_deviceSources;
    std::unique_ptr<platform::ICaptureDevice> m_device; // the capture context
    std::vector<CameraFormat> m_formats;
    bool m_formatSelected = false;
    bool m_running = false;
    int m_selectedFormat = -1;

    // The streaming thread reaches the callback only under this lock.
    std::mutex m_callbackLock;
    std::unique_ptr<SampleGrabberCallback> m_callback;
};
