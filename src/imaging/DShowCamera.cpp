/*
 * Keeps one open capture device at a time and carries its frames to whoever grabs them.
 * Enumeration fills two lists in the same order, and an index into them opens a device, whose
 * format can then be selected before the stream runs. Frames arrive on the device's streaming
 * thread through Deliver, which passes them to the current callback, and GrabFrame waits on that
 * same callback from the controlling thread. The callback is replaced as a whole when a format is
 * selected and dropped on closing, so m_callbackLock guards the pointer between the two threads.
 */
#include "imaging/DShowCamera.h"

#include "log/CFileLogMsg.h"
#include "platform/SyntheticCaptureBackend.h"
#include "platform/V4l2CaptureBackend.h"

namespace {

// Built by the first GetInstance and again by the next one after a Release; pointers obtained
// before a Release must not be used after it.
DShowCamera* g_camera = nullptr;

std::wstring Widen(const std::string& text)
{
    // Device texts are ASCII in practice; other bytes are kept as their code units.
    std::wstring wide;
    // Reading the bytes as unsigned keeps 0xE9 as 0xE9; a signed char would be sign-extended into
    // a huge wchar_t.
    for (unsigned char c : text)
        wide += static_cast<wchar_t>(c);
    return wide;
}

} // namespace

DShowCamera::DShowCamera(std::vector<std::shared_ptr<platform::ICaptureBackend>> backends)
    : m_backends(std::move(backends))
{
}

DShowCamera::~DShowCamera()
{
    // The running stream calls back into this object, so it has to be stopped before the members
    // go.
    CloseDevice(0);
}

DShowCamera* DShowCamera::GetInstance()
{
    if (g_camera == nullptr)
        g_camera = new DShowCamera(DefaultBackends());
    return g_camera;
}

void DShowCamera::Release()
{
    delete g_camera;
    g_camera = nullptr;
}

std::vector<std::shared_ptr<platform::ICaptureBackend>> DShowCamera::DefaultBackends()
{
    std::vector<std::shared_ptr<platform::ICaptureBackend>> backends;
    // The order here sets the numbering: V4L2 devices come first in the list, and the synthetic
    // camera follows them.
    backends.push_back(std::make_shared<platform::CV4l2CaptureBackend>());
    if (platform::CSyntheticCaptureBackend::IsEnabledBySetting())
        backends.push_back(std::make_shared<platform::CSyntheticCaptureBackend>());
    return backends;
}

int32_t DShowCamera::FormatCode(uint32_t fourcc)
{
    switch (fourcc) {
    case platform::kFourccYuyv:
        return kFormatYuy2;
    case platform::kFourccRgb555:
        return kFormatRgb555;
    case platform::kFourccRgb565:
        return kFormatRgb565;
    default:
        return kFormatOther;
    }
}

// Lists the devices of every back end, numbering them from 1, and copies the list to the caller's.
void DShowCamera::EnumerateDevices(std::vector<CameraDevice>* devices)
{
    m_devices.clear();
    m_deviceSources.clear();
    int ordinal = 0;
    for (const auto& backend : m_backends) {
        for (const platform::CaptureDeviceInfo& info : backend->ListDevices()) {
            CameraDevice device;
            device.friendlyName = Widen(info.friendlyName);
            device.description = Widen(info.description);
            device.devicePath = Widen(info.devicePath);
            // The count runs on across back ends: with two devices from the first and one from the
            // second, the last gets ordinal 3 but is opened with index 2.
            device.ordinal = ++ordinal;
            m_devices.push_back(device);
            // Pushed together with m_devices so that one index fits both lists. The path kept here
            // is the unwidened one, which OpenDevice hands back to the back end.
            m_deviceSources.push_back({backend, info});
        }
    }
    if (devices != nullptr)
        *devices = m_devices;
}

// Discards the current capture context, binds the device at the index, lists its formats and
// prepares the callback with the code of the first format.
bool DShowCamera::OpenDevice(size_t index)
{
    CloseDevice(0);
    if (m_devices.empty() || index >= m_deviceSources.size())
        return false;
    const Backed& source = m_deviceSources[index];
    m_device = source.backend->Open(source.info.devicePath);
    if (!m_device) {
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "DShowCamera::OpenDevice::cannot open %s",
                                               source.info.devicePath.c_str());
        return false;
    }
    m_formats.clear();
    std::vector<platform::CaptureFormatInfo> formats = m_device->Formats();
    for (size_t i = 0; i < formats.size(); ++i) {
        CameraFormat format;
        format.code = FormatCode(formats[i].fourcc);
        format.bitsPerPixel = formats[i].bitsPerPixel;
        format.width = formats[i].width;
        format.height = formats[i].height;
        format.capabilityIndex = static_cast<int>(i);
        m_formats.push_back(format);
    }
    if (!m_callback)
        ReplaceCallback(MakeCallback(0));
    return true;
}

std::unique_ptr<SampleGrabberCallback> DShowCamera::MakeCallback(size_t formatIndex) const
{
    // A device without formats still gets a callback, with kFormatOther as its code.
    int32_t code = formatIndex < m_formats.size() ? m_formats[formatIndex].code : kFormatOther;
    return std::make_unique<SampleGrabberCallback>(code);
}

void DShowCamera::ReplaceCallback(std::unique_ptr<SampleGrabberCallback> callback)
{
    // Declared outside the locked block so that the previous callback is destroyed after the lock
    // is released. Once the swap is done, no delivery can still be using it, because Deliver holds
    // the lock for the whole of BufferCB.
    std::unique_ptr<SampleGrabberCallback> old;
    {
        std::lock_guard<std::mutex> guard(m_callbackLock);
        old = std::move(m_callback);
        m_callback = std::move(callback);
    }
}

void DShowCamera::Deliver(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> guard(m_callbackLock);
    if (m_callback)
        m_callback->BufferCB(0.0, bytes, count);
}

// Sets the format on the device and gives the callback a fresh start with the format's code and
// frame size.
bool DShowCamera::SelectFormat(size_t index)
{
    // An unusable index changes nothing; the result then tells whether an earlier selection still
    // stands.
    if (!m_device || index >= m_formats.size())
        return m_formatSelected;
    const CameraFormat& format = m_formats[index];
    if (!m_device->SetFormat(static_cast<size_t>(format.capabilityIndex)))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "DShowCamera::SelectFormat::device refused format %zu",
                                               index);
    if (m_callback) {
        auto callback = MakeCallback(index);
        // The frame size is set before the callback is put in place, so the streaming thread
        // cannot meet it half prepared.
        callback->SetFrameSize(format.width, format.height);
        ReplaceCallback(std::move(callback));
    }
    m_selectedFormat = static_cast<int>(index);
    m_formatSelected = true;
    return m_formatSelected;
}

bool DShowCamera::GetCurrentFormat(CameraFormat& format) const
{
    // On false, format is left as the caller passed it.
    if (!m_formatSelected || m_selectedFormat < 0 || static_cast<size_t>(m_selectedFormat) >= m_formats.size())
        return false;
    format = m_formats[static_cast<size_t>(m_selectedFormat)];
    return true;
}

// Stops the stream, drops the callback and the device. True when a device was open.
bool DShowCamera::CloseDevice(size_t)
{
    if (!m_device)
        return false;
    // The stream is stopped first; a frame that still came through afterwards would find no
    // callback in Deliver and be ignored.
    m_device->Stop();
    ReplaceCallback(nullptr);
    m_device.reset();
    m_formats.clear();
    m_running = false;
    m_formatSelected = false;
    m_selectedFormat = -1;
    return true;
}

bool DShowCamera::Run()
{
    if (!m_device)
        return false;
    // Calling this on a running device does nothing. The result only says that a device is open;
    // IsRunning tells whether the stream started.
    if (!m_device->IsRunning()) {
        if (m_device->Start([this](const uint8_t* bytes, size_t count) { Deliver(bytes, count); }))
            m_running = true;
        else
            CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "DShowCamera::Run::%s", "the device did not start");
    }
    return true;
}

bool DShowCamera::Stop()
{
    if (!m_device)
        return false;
    // Device, format and callback stay in place, so Run can start the stream again without a new
    // OpenDevice.
    if (m_device->IsRunning()) {
        m_device->Stop();
        m_running = false;
    }
    return true;
}

bool DShowCamera::SetRawMode(bool on)
{
    if (!m_device)
        return false;
    // Frames may be arriving meanwhile, so the mode is changed under the same lock that Deliver
    // takes.
    std::lock_guard<std::mutex> guard(m_callbackLock);
    if (!m_callback)
        return false;
    m_callback->SetRawMode(on);
    return true;
}

// Arms the callback and waits up to a second for the next frame, then takes the snapshot.
bool DShowCamera::GrabFrame(std::vector<uint8_t>& buffer)
{
    buffer.clear();
    if (!m_device || !m_device->IsRunning())
        return false;
    SampleGrabberCallback* callback;
    {
        // The lock covers only the fetching of the pointer. Held during the wait below, it would
        // keep Deliver from handing over the very frame that is awaited.
        std::lock_guard<std::mutex> guard(m_callbackLock);
        callback = m_callback.get();
    }
    if (callback == nullptr)
        return true;
    // Only this thread replaces the callback, so it stays valid while we wait on it.
    callback->ArmAndWait(kGrabWaitMs);
    callback->TakeSnapshot(buffer);
    return true;
}
