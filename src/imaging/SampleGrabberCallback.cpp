#include "imaging/SampleGrabberCallback.h"

#include <algorithm>
#include <chrono>

namespace {

uint8_t Clamp(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

SampleGrabberCallback::SampleGrabberCallback(int32_t formatCode) : m_formatCode(formatCode) {}

// Tearing down wakes a waiter that is still armed; the buffers go with the object.
SampleGrabberCallback::~SampleGrabberCallback()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_armed)
        m_abort = true;
}

// Prepares the frame by the format code when a frame is wanted, keeps it as the snapshot unless one
// is still waiting, and signals the frame event.
int SampleGrabberCallback::BufferCB(double, const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr || count == 0)
        return kUnexpected;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_armed || m_abort)
        return kOk;
    m_frame.clear();
    if (m_width > 0 && m_height > 0) {
        size_t converted = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 3;
        switch (m_formatCode) {
        case kFormatRaw:
            m_frame.assign(bytes, bytes + count);
            break;
        case kFormatYuy2:
            m_frame.assign(converted, 0);
            ConvertYuy2(bytes, count, m_frame.data(), m_frame.size());
            break;
        case kFormatRgb555:
        case kFormatRgb565:
            m_frame.assign(converted, 0);
            ConvertRgb16(bytes, count, m_frame.data(), m_frame.size(), m_formatCode == kFormatRgb565);
            break;
        default:
            break;
        }
    }
    if (m_snapshot.empty() && !m_frame.empty())
        m_snapshot = m_frame;
    m_armed = false;
    m_abort = false;
    m_signalled = true;
    m_frameEvent.notify_one();
    return kOk;
}

void SampleGrabberCallback::SetFrameSize(int width, int height)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_width = width;
    m_height = height;
}

int32_t SampleGrabberCallback::FormatCode() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_formatCode;
}

// Raw mode hands frames over as the device delivers them; leaving it restores the code before.
void SampleGrabberCallback::SetRawMode(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (on) {
        if (m_formatCode != kFormatRaw) {
            m_savedFormatCode = m_formatCode;
            m_formatCode = kFormatRaw;
        }
    } else if (m_formatCode == kFormatRaw) {
        m_formatCode = m_savedFormatCode;
        m_savedFormatCode = -1;
    }
}

bool SampleGrabberCallback::ArmAndWait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_armed)
        return false;
    m_armed = true;
    m_signalled = false;
    bool arrived = m_frameEvent.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; });
    m_signalled = false; // auto-reset
    if (!arrived)
        m_armed = false;
    return arrived;
}

bool SampleGrabberCallback::TakeSnapshot(std::vector<uint8_t>& buffer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    buffer.clear();
    if (m_snapshot.empty())
        return false;
    buffer.swap(m_snapshot);
    m_snapshot.clear();
    return true;
}

// Packed YUY2 (Y0 U Y1 V) to two red-green-blue pixels per group, with the integer coefficients
// of the conversion matrix.
size_t SampleGrabberCallback::ConvertYuy2(const uint8_t* in, size_t inCount, uint8_t* out, size_t outCount)
{
    size_t written = 0;
    for (size_t i = 0; i + 4 <= inCount && written + 6 <= outCount; i += 4) {
        int y0 = in[i], u = in[i + 1], y1 = in[i + 2], v = in[i + 3];
        int dR = (v * 22987 - 2942336) >> 14;
        int dG = (2218752 - u * 5636 - v * 11698) >> 14;
        int dB = (u * 29049 - 3718272) >> 14;
        out[written++] = Clamp(y0 + dR);
        out[written++] = Clamp(y0 + dG);
        out[written++] = Clamp(y0 + dB);
        out[written++] = Clamp(y1 + dR);
        out[written++] = Clamp(y1 + dG);
        out[written++] = Clamp(y1 + dB);
    }
    return written;
}

// Little-endian 16-bit words to their unscaled 5/5/5 or 5/6/5 channel values.
size_t SampleGrabberCallback::ConvertRgb16(const uint8_t* in, size_t inCount, uint8_t* out, size_t outCount,
                                           bool rgb565)
{
    size_t written = 0;
    for (size_t i = 0; i + 2 <= inCount && written + 3 <= outCount; i += 2) {
        unsigned w = static_cast<unsigned>(in[i]) | (static_cast<unsigned>(in[i + 1]) << 8);
        if (rgb565) {
            out[written++] = static_cast<uint8_t>((w & 0xF800) >> 11);
            out[written++] = static_cast<uint8_t>((w & 0x07E0) >> 5);
        } else {
            out[written++] = static_cast<uint8_t>((w & 0x7C00) >> 10);
            out[written++] = static_cast<uint8_t>((w & 0x03E0) >> 5);
        }
        out[written++] = static_cast<uint8_t>(w & 0x1F);
    }
    return written;
}
