#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Format codes of the capture formats and of the callback.
enum CameraFormatCode : int32_t {
    kFormatOther = -1,
    kFormatYuy2 = 0,
    kFormatRgb555 = 2,
    kFormatRgb565 = 3,
    kFormatRaw = 4
};

// Receives the frames of the streaming thread and hands one to the user-interface thread when it
// is armed: the frame is prepared (converted to 24-bit red-green-blue, or copied as it is in raw
// mode), kept as a snapshot and announced through the auto-reset frame event.
class SampleGrabberCallback {
public:
    static constexpr int kOk = 0;
    static constexpr int kUnexpected = static_cast<int>(0x8000FFFFu);

    explicit SampleGrabberCallback(int32_t formatCode);
    ~SampleGrabberCallback();
    SampleGrabberCallback(const SampleGrabberCallback&) = delete;
    SampleGrabberCallback& operator=(const SampleGrabberCallback&) = delete;

    // The frame hand-over, called on the streaming thread with the frame's bytes.
    int BufferCB(double sampleTime, const uint8_t* bytes, size_t count);

    void SetFrameSize(int width, int height);
    int32_t FormatCode() const;
    void SetRawMode(bool on);

    // Arms the callback unless it is armed already; then waits up to timeoutMs for a frame.
    // True when a frame arrived in time; false at once when it was already armed.
    bool ArmAndWait(int timeoutMs);
    // Moves the waiting snapshot to the caller; false (and an empty buffer) when there is none.
    bool TakeSnapshot(std::vector<uint8_t>& buffer);

    // Conversions into 24-bit red-green-blue; each stops at the end of the input or of the output,
    // whichever comes first, and returns the bytes written.
    static size_t ConvertYuy2(const uint8_t* in, size_t inCount, uint8_t* out, size_t outCount);
    static size_t ConvertRgb16(const uint8_t* in, size_t inCount, uint8_t* out, size_t outCount, bool rgb565);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_frameEvent;
    bool m_signalled = false;
    bool m_armed = false;
    bool m_abort = false;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_snapshot;
    int m_width = 0;
    int m_height = 0;
    int32_t m_formatCode;
    int32_t m_savedFormatCode = -1;
};
