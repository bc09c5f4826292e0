/*
 * Finds Video4Linux capture nodes and streams frames from them through memory-mapped driver
 * buffers. Listing and opening share the same two tests, so a node is offered only if it is a
 * character device that can capture and stream. An opened device reads its formats once, then
 * cycles buffers on a thread: wait, dequeue, pass to the sink, queue again. Buffers are mapped and
 * queued before streaming is switched on; on the way down the thread ends first, then streaming,
 * then the mappings. The sink and the mappings have no lock, because they change only while no
 * thread runs.
 */
#include "platform/V4l2CaptureBackend.h"

#include "platform/StreamingThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A signal can interrupt a driver call without its having failed, so it is repeated. On any other
// failure errno is left for the caller, which Stream relies on to tell EAGAIN from a lost device.
int Ioctl(int fd, unsigned long request, void* argument)
{
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::string FixedText(const __u8* text, size_t size)
{
    // The driver's text fields have a fixed size; the bounded length keeps a field without a
    // terminator from being read past its end.
    const char* begin = reinterpret_cast<const char*>(text);
    return std::string(begin, strnlen(begin, size));
}

// Opens a node only when it is a character device; non-blocking so that a busy device never hangs.
int OpenNode(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    // Checking the open descriptor, not the path, makes sure that the node tested is the node used
    // later.
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool CanCaptureAndStream(int fd, v4l2_capability& caps)
{
    caps = v4l2_capability{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) != 0)
        return false;
    // One driver may serve several nodes: capabilities then describes the whole device and
    // device_caps just this node. Using the first alone would let a metadata node pass as a
    // camera.
    __u32 effective = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return (effective & V4L2_CAP_VIDEO_CAPTURE) && (effective & V4L2_CAP_STREAMING);
}

// Owns the descriptor and closes it at the end. While idle it holds no driver buffers; between a
// successful Start and Stop it holds the mappings and the running thread.
class CV4l2Device : public ICaptureDevice {
public:
    explicit CV4l2Device(int fd) : m_fd(fd) { ListFormats(); }
    ~CV4l2Device() override
    {
        Stop();
        close(m_fd);
    }

    std::vector<CaptureFormatInfo> Formats() override { return m_formats; }

    bool SetFormat(size_t index) override
    {
        if (index >= m_formats.size())
            return false;
        bool wasRunning = IsRunning();
        // The sink is copied to hand it to the restart below. Stop must come before the format
        // request, since a driver refuses a new format while buffers are allocated. As Stop joins
        // the streaming thread, the sink must not call this method.
        FrameSink sink = m_sink;
        Stop();
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<__u32>(m_formats[index].width);
        format.fmt.pix.height = static_cast<__u32>(m_formats[index].height);
        format.fmt.pix.pixelformat = m_formats[index].fourcc;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        bool set = Ioctl(m_fd, VIDIOC_S_FMT, &format) == 0;
        // The stream is restarted even when the driver refused the format, so frames keep flowing;
        // the result is still false then.
        if (wasRunning && !Start(sink))
            return false;
        return set;
    }

    bool Start(FrameSink sink) override
    {
        // A second Start leaves the running stream and its first sink in place.
        if (IsRunning())
            return true;
        if (!MapBuffers())
            return false;
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(m_fd, VIDIOC_STREAMON, &type) != 0) {
            UnmapBuffers();
            return false;
        }
        // Set before the thread starts, so Stream sees it without a lock.
        m_sink = std::move(sink);
        m_thread.Start([this](const std::atomic<bool>& stop) { Stream(stop); });
        return true;
    }

    void Stop() override
    {
        // False means nothing ran, so a repeated Stop, such as the destructor's, ends here. Past
        // this line the thread is gone and no longer reads the mappings released below. A loop
        // that ended by itself still counts as running until this join, so its buffers are
        // released too.
        if (!m_thread.Stop())
            return;
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        UnmapBuffers();
    }

    bool IsRunning() const override { return m_thread.IsRunning(); }

private:
    struct Mapping {
        void* start = MAP_FAILED;
        size_t length = 0;
    };

    void ListFormats()
    {
        v4l2_fmtdesc description{};
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver ends each enumeration by failing the call for the first index past its list.
        // A pixel format for which it lists no frame sizes adds no entry.
        for (description.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
            v4l2_frmsizeenum size{};
            size.pixel_format = description.pixelformat;
            for (size.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
                if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                    AddFormat(description.pixelformat, size.discrete.width, size.discrete.height);
                } else {
                    // Stepwise and continuous ranges: offer the largest size.
                    AddFormat(description.pixelformat, size.stepwise.max_width, size.stepwise.max_height);
                    break;
                }
            }
        }
    }

    void AddFormat(uint32_t fourcc, __u32 width, __u32 height)
    {
        CaptureFormatInfo format;
        format.fourcc = fourcc;
        format.bitsPerPixel = CV4l2CaptureBackend::BitsPerPixel(fourcc);
        format.width = static_cast<int>(width);
        format.height = static_cast<int>(height);
        m_formats.push_back(format);
    }

    bool MapBuffers()
    {
        v4l2_requestbuffers request{};
        // Four is a request; the driver writes back the count it grants, and the loop below
        // follows that.
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(m_fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
            return false;
        for (__u32 i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (Ioctl(m_fd, VIDIOC_QUERYBUF, &buffer) != 0) {
                UnmapBuffers();
                return false;
            }
            Mapping mapping;
            mapping.length = buffer.length;
            mapping.start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
            // Each buffer is queued at once so that the driver has somewhere to write when
            // streaming begins. On failure the current mapping is not yet in m_mappings, so it is
            // unmapped here and UnmapBuffers handles the earlier ones.
            if (mapping.start == MAP_FAILED || Ioctl(m_fd, VIDIOC_QBUF, &buffer) != 0) {
                if (mapping.start != MAP_FAILED)
                    munmap(mapping.start, mapping.length);
                UnmapBuffers();
                return false;
            }
            m_mappings.push_back(mapping);
        }
        return true;
    }

    void UnmapBuffers()
    {
        for (const Mapping& mapping : m_mappings)
            munmap(mapping.start, mapping.length);
        m_mappings.clear();
        // A request for zero buffers makes the driver free its own; the mappings go first because
        // they still refer to that memory.
        v4l2_requestbuffers release{};
        release.count = 0;
        release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        release.memory = V4L2_MEMORY_MMAP;
        Ioctl(m_fd, VIDIOC_REQBUFS, &release);
    }

    void Stream(const std::atomic<bool>& stop)
    {
        while (!stop) {
            pollfd wait{m_fd, POLLIN, 0};
            // The 100 ms limit lets the loop see the stop flag even when no frames arrive.
            int ready = poll(&wait, 1, 100);
            if (ready <= 0)
                continue;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (Ioctl(m_fd, VIDIOC_DQBUF, &buffer) != 0) {
                if (errno == EAGAIN)
                    continue;
                break; // the device went away
            }
            // A frame flagged as damaged is not delivered, but its buffer still goes back below.
            // The byte count is capped at the mapped length so that the sink cannot be led past
            // the mapping.
            if (buffer.index < m_mappings.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
                size_t used = std::min<size_t>(buffer.bytesused, m_mappings[buffer.index].length);
                if (m_sink)
                    m_sink(static_cast<const uint8_t*>(m_mappings[buffer.index].start), used);
            }
            // Queued only after the sink returns, since the driver may then overwrite the bytes.
            // Without this the driver would run out of buffers after a few frames.
            Ioctl(m_fd, VIDIOC_QBUF, &buffer);
        }
    }

    int m_fd;
    std::vector<CaptureFormatInfo> m_formats;
    std::vector<Mapping> m_mappings;
    FrameSink m_sink;
    CStreamingThread m_thread;
};

} // namespace

CV4l2CaptureBackend::CV4l2CaptureBackend(std::string folder, std::string prefix)
    : m_folder(std::move(folder)), m_prefix(std::move(prefix))
{
}

int CV4l2CaptureBackend::BitsPerPixel(uint32_t fourcc)
{
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_RGB555:
    case V4L2_PIX_FMT_RGB565:
        return 16;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return 24;
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_XRGB32:
        return 32;
    // These hold 8 bits of luma per pixel plus two chroma samples for each 2 x 2 block, 4 bits per
    // pixel: 640 x 480 takes 460800 bytes.
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
        return 12;
    case V4L2_PIX_FMT_GREY:
        return 8;
    default:
        return 0;
    }
}

// Device nodes in name order whose driver can capture and stream video; metadata nodes and nodes
// that cannot be opened are left out.
std::vector<CaptureDeviceInfo> CV4l2CaptureBackend::ListDevices()
{
    std::vector<std::string> paths;
    if (DIR* folder = opendir(m_folder.c_str())) {
        while (dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            // With the prefix "video", "video0" passes, but a bare "video" does not.
            if (name.compare(0, m_prefix.size(), m_prefix) == 0 && name.size() > m_prefix.size())
                paths.push_back(m_folder + "/" + name);
        }
        closedir(folder);
    }
    // readdir gives no fixed order. The sort compares text, so "video10" comes before "video2".
    std::sort(paths.begin(), paths.end());
    std::vector<CaptureDeviceInfo> devices;
    for (const std::string& path : paths) {
        int fd = OpenNode(path);
        if (fd < 0)
            continue;
        v4l2_capability caps;
        if (CanCaptureAndStream(fd, caps)) {
            CaptureDeviceInfo device;
            device.friendlyName = FixedText(caps.card, sizeof(caps.card));
            device.description =
                FixedText(caps.driver, sizeof(caps.driver)) + "/" + FixedText(caps.bus_info, sizeof(caps.bus_info));
            device.devicePath = path;
            devices.push_back(device);
        }
        close(fd);
    }
    return devices;
}

std::unique_ptr<ICaptureDevice> CV4l2CaptureBackend::Open(const std::string& devicePath)
{
    int fd = OpenNode(devicePath);
    if (fd < 0)
        return nullptr;
    v4l2_capability caps;
    if (!CanCaptureAndStream(fd, caps)) {
        close(fd);
        return nullptr;
    }
    // From here the device owns the descriptor; the failure path above has to close it itself.
    return std::make_unique<CV4l2Device>(fd);
}

} // namespace platform
