/*
 * Stands in for camera hardware so that tests can drive code built on the capture interfaces.
 * Opening the one known path yields a device whose streaming thread copies the back end's current
 * frame and passes it to the sink. Devices refer back to the back end, which must therefore
 * outlive them.
 */
#pragma once

#include "platform/CaptureBackend.h"
#include "platform/StreamingThread.h"

#include <chrono>
#include <mutex>
#include <thread>

// A capture back end with one device whose formats and frame are chosen by the test. The device
// streams the frame every 10 ms; an empty frame means the device runs but delivers nothing.
class CFakeCaptureBackend : public platform::ICaptureBackend {
public:
    CFakeCaptureBackend(std::vector<platform::CaptureFormatInfo> formats, std::vector<uint8_t> frame)
        : m_formats(std::move(formats)), m_frame(std::move(frame))
    {
    }

    std::vector<platform::CaptureDeviceInfo> ListDevices() override { return {{"Fake", "fake/test", "fake:0"}}; }

    std::unique_ptr<platform::ICaptureDevice> Open(const std::string& path) override
    {
        if (path != "fake:0")
            return nullptr;
        return std::make_unique<Device>(*this);
    }

    void SetFrame(std::vector<uint8_t> frame)
    {
        // The streaming thread reads the frame under the same lock, so a swap shows up whole in a
        // later round, never half-written.
        std::lock_guard<std::mutex> guard(m_lock);
        m_frame = std::move(frame);
    }

private:
    class Device : public platform::ICaptureDevice {
    public:
        explicit Device(CFakeCaptureBackend& owner) : m_owner(owner) {}
        ~Device() override { Stop(); }
        std::vector<platform::CaptureFormatInfo> Formats() override { return m_owner.m_formats; }
        // Only the range is checked and the index is not kept: the frame is sent as the test
        // supplied it, whichever format was selected.
        bool SetFormat(size_t index) override { return index < m_owner.m_formats.size(); }
        bool Start(platform::FrameSink sink) override
        {
            m_thread.Start([this, sink](const std::atomic<bool>& stop) {
                while (!stop) {
                    // A private copy lets the sink run without the lock, so a slow sink does not
                    // hold up SetFrame.
                    std::vector<uint8_t> frame;
                    {
                        std::lock_guard<std::mutex> guard(m_owner.m_lock);
                        frame = m_owner.m_frame;
                    }
                    if (!frame.empty())
                        sink(frame.data(), frame.size());
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
            return true;
        }
        void Stop() override { m_thread.Stop(); }
        bool IsRunning() const override { return m_thread.IsRunning(); }

    private:
        CFakeCaptureBackend& m_owner;
        platform::CStreamingThread m_thread;
    };

    std::vector<platform::CaptureFormatInfo> m_formats;
    std::mutex m_lock;
    std::vector<uint8_t> m_frame;
};
