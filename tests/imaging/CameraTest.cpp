/*
 * Checks the way of a frame from a capture backend to the picture a caller grabs: the pixel
 * conversions, the hand-over between the streaming thread and the waiting one, and the camera on
 * top of both. A grab arms the callback and waits; the next frame is converted, or copied in raw
 * mode, and then fetched as a snapshot. The camera tests keep to the order list, open, select a
 * format, run and grab, and also check that calls out of that order fail. Synthetic and fake
 * backends take the place of hardware.
 */
#include "FakeCaptureBackend.h"
#include "imaging/DShowCamera.h"
#include "platform/SyntheticCaptureBackend.h"
#include "platform/V4l2CaptureBackend.h"
#include "support/TempFolder.h"

#include <glob.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Backends = std::vector<std::shared_ptr<platform::ICaptureBackend>>;

Bytes Convert(int32_t code, const Bytes& in, size_t outCount)
{
    // The buffer starts with 0xEE and is then cut to the size the converter returns, so a
    // converter that claims more bytes than it wrote shows up as 0xEE in the result.
    Bytes out(outCount, 0xEE);
    if (code == kFormatYuy2)
        out.resize(SampleGrabberCallback::ConvertYuy2(in.data(), in.size(), out.data(), out.size()));
    else
        out.resize(SampleGrabberCallback::ConvertRgb16(in.data(), in.size(), out.data(), out.size(),
                                                       code == kFormatRgb565));
    return out;
}

// Feeds one frame to an armed callback and returns what the next grab would get.
Bytes HandOver(SampleGrabberCallback& callback, const Bytes& frame)
{
    std::thread streaming([&] {
        // The frame arrives while the other side waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(callback.BufferCB(0.0, frame.data(), frame.size()), SampleGrabberCallback::kOk);
    });
    // The frame has to come after the arming, because an unarmed callback ignores it and this wait
    // would then run out. The 20 ms pause in the thread gives time for that.
    EXPECT_TRUE(callback.ArmAndWait(1000));
    // The thread uses the callback and the frame by reference and must end before they go;
    // destroying a thread that is not joined would also end the program.
    streaming.join();
    Bytes snapshot;
    callback.TakeSnapshot(snapshot);
    return snapshot;
}

platform::CaptureFormatInfo Format(uint32_t fourcc, int bits, int width, int height)
{
    platform::CaptureFormatInfo format;
    format.fourcc = fourcc;
    format.bitsPerPixel = bits;
    format.width = width;
    format.height = height;
    return format;
}

} // namespace

TEST(FrameConversion, ConvertsPixelTables)
{
    struct Row {
        const char* name;
        int32_t code;
        Bytes in;
        // The room for output in bytes, three for each pixel. The expected bytes may be fewer,
        // since conversion ends with whichever of input and output runs out first.
        size_t outCount;
        Bytes out;
    };
    // Four YUY2 bytes make two pixels. In the clamping row the first has brightness 255: 255 - 135
    // gives 120 and the outer values stop at 255. The second has brightness 0: its middle value
    // would be -135 and becomes 0, beside 178 and 225. The 16-bit words have their low byte first:
    // 0x21, 0x04 is 0x0421, which in 5-5-5 bits is 1, 1, 1.
    const Row rows[] = {
        {"YUY2 grey", kFormatYuy2, {128, 128, 128, 128}, 6, {128, 128, 128, 128, 128, 128}},
        // dG = -2201418 >> 14 = -135: the shift rounds towards minus infinity.
        {"YUY2 clamps", kFormatYuy2, {255, 255, 0, 255}, 6, {255, 120, 255, 178, 0, 225}},
        {"YUY2 clamps to zero", kFormatYuy2, {0, 0, 0, 0}, 6, {0, 135, 0, 0, 135, 0}},
        {"YUY2 stops at the end of the output", kFormatYuy2, {128, 128, 128, 128, 10, 128, 10, 128}, 6,
         {128, 128, 128, 128, 128, 128}},
        {"YUY2 stops at the end of the input", kFormatYuy2, {128, 128, 128, 128, 10, 128}, 12,
         {128, 128, 128, 128, 128, 128}},
        {"RGB565 words, unscaled", kFormatRgb565, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}, 12,
         {31, 0, 0, 0, 63, 0, 0, 0, 31, 31, 63, 31}},
        {"RGB555 words, unscaled", kFormatRgb555, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x21, 0x04}, 12,
         {31, 0, 0, 0, 31, 0, 0, 0, 31, 1, 1, 1}},
        {"RGB565 odd byte left over", kFormatRgb565, {0xFF, 0xFF, 0xFF}, 6, {31, 63, 31}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Convert(row.code, row.in, row.outCount), row.out) << row.name;
}

TEST(GrabberCallback, PreparesFramesOnlyWhenArmedAndSized)
{
    SampleGrabberCallback callback(kFormatYuy2);
    const Bytes grey = {128, 128, 128, 128, 128, 128, 128, 128};
    EXPECT_EQ(callback.BufferCB(0.0, nullptr, 8), SampleGrabberCallback::kUnexpected);
    EXPECT_EQ(callback.BufferCB(0.0, grey.data(), 0), SampleGrabberCallback::kUnexpected);

    // Not armed: kept nothing.
    EXPECT_EQ(callback.BufferCB(0.0, grey.data(), grey.size()), SampleGrabberCallback::kOk);
    Bytes snapshot;
    EXPECT_FALSE(callback.TakeSnapshot(snapshot));

    // Armed but no frame size yet: signalled, nothing prepared.
    EXPECT_TRUE(HandOver(callback, grey).empty());

    callback.SetFrameSize(2, 2);
    EXPECT_EQ(HandOver(callback, grey), Bytes(12, 128)); // 4 pixels from 8 bytes
    // A short frame fills what it can and leaves the rest black; a long one is cut.
    Bytes expectShort(12, 0);
    // Four bytes make one group of two pixels, so 6 of the 12 output bytes are filled.
    std::fill(expectShort.begin(), expectShort.begin() + 6, 128);
    EXPECT_EQ(HandOver(callback, Bytes(grey.begin(), grey.begin() + 4)), expectShort);
    EXPECT_EQ(HandOver(callback, Bytes(64, 128)), Bytes(12, 128));

    // Raw mode copies the bytes as they came, of any length; leaving it restores the conversion.
    callback.SetRawMode(true);
    // The second call must not take raw for the format to go back to, or leaving raw mode below
    // would not bring back YUY2.
    callback.SetRawMode(true);
    EXPECT_EQ(callback.FormatCode(), kFormatRaw);
    EXPECT_EQ(HandOver(callback, Bytes(5, 7)), Bytes(5, 7));
    callback.SetRawMode(false);
    EXPECT_EQ(callback.FormatCode(), kFormatYuy2);

    // Nothing arrives: the wait ends after the timeout and the callback is disarmed.
    EXPECT_FALSE(callback.ArmAndWait(30));
    // A frame that comes after the timeout is accepted but not kept, so it cannot turn up as the
    // result of a later grab.
    EXPECT_EQ(callback.BufferCB(0.0, grey.data(), grey.size()), SampleGrabberCallback::kOk);
    EXPECT_FALSE(callback.TakeSnapshot(snapshot));
}

TEST(Camera, V4l2WithoutDevicesListsAndOpensNothingSilently)
{
    glob_t found{};
    // What the default backends list depends on the machine, so the test runs only where no video
    // node exists. It skips before the captures start, as leaving later would keep them on.
    bool haveDevices = glob("/dev/video*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    if (haveDevices)
        GTEST_SKIP() << "this machine has video devices";

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    platform::CV4l2CaptureBackend v4l2;
    EXPECT_TRUE(v4l2.ListDevices().empty());
    EXPECT_EQ(v4l2.Open("/dev/video0"), nullptr);
    // A node that is no device, as a folder of fakes holds it, is refused too.
    CTempFolder folder;
    folder.Write("video0", "not a device");
    platform::CV4l2CaptureBackend fakes(folder.Path(), "video");
    EXPECT_TRUE(fakes.ListDevices().empty());
    EXPECT_EQ(fakes.Open(folder.File("video0")), nullptr);

    // The default backends would otherwise list the synthetic camera, and the device list below
    // would not be empty.
    unsetenv(platform::CSyntheticCaptureBackend::kSettingName);
    DShowCamera camera(DShowCamera::DefaultBackends());
    // Starts with one entry, so that the empty list afterwards shows that listing replaces the old
    // content.
    std::vector<CameraDevice> devices(1);
    camera.EnumerateDevices(&devices);
    EXPECT_TRUE(devices.empty());
    EXPECT_FALSE(camera.OpenDevice(0));
    EXPECT_FALSE(camera.Run());
    Bytes frame;
    EXPECT_FALSE(camera.GrabFrame(frame));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Camera, SyntheticCameraIsListedOnlyWithTheSetting)
{
    struct Row {
        const char* value;
        bool listed;
    };
    // Unset, empty and "0" all mean off.
    const Row rows[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const Row& row : rows) {
        if (row.value)
            setenv(platform::CSyntheticCaptureBackend::kSettingName, row.value, 1);
        else
            unsetenv(platform::CSyntheticCaptureBackend::kSettingName);
        DShowCamera camera(DShowCamera::DefaultBackends());
        std::vector<CameraDevice> devices;
        camera.EnumerateDevices(&devices);
        bool listed = !devices.empty() && devices.back().devicePath == L"synthetic:0";
        EXPECT_EQ(listed, row.listed) << (row.value ? row.value : "(unset)");
        if (listed) {
            EXPECT_EQ(devices.back().friendlyName, L"Synthetic Camera");
            // Ordinals count from 1. The synthetic camera comes last, so its ordinal equals the
            // length of the list even when real cameras stand before it.
            EXPECT_EQ(devices.back().ordinal, static_cast<int>(devices.size()));
        }
    }
    unsetenv(platform::CSyntheticCaptureBackend::kSettingName);
}

TEST(Camera, SyntheticCameraStreamsItsFormats)
{
    DShowCamera camera({std::make_shared<platform::CSyntheticCaptureBackend>()});
    camera.EnumerateDevices();
    ASSERT_TRUE(camera.OpenDevice(0));
    CameraFormat current;
    // Opening a device does not choose a format; there is none until SelectFormat.
    EXPECT_FALSE(camera.GetCurrentFormat(current));

    struct Expected {
        int32_t code;
        int bits, width, height;
    };
    // The order matters, because the grabs below choose formats by their place in this list: 3 is
    // YUY2 and 5 is RGB565, both 320 by 240, and 0 is the 24-bit one at 640 by 480.
    const Expected formats[] = {{kFormatOther, 24, 640, 480}, {kFormatOther, 24, 320, 240},
                                {kFormatYuy2, 16, 640, 480},  {kFormatYuy2, 16, 320, 240},
                                {kFormatRgb565, 16, 640, 480}, {kFormatRgb565, 16, 320, 240}};
    ASSERT_EQ(camera.Formats().size(), std::size(formats));
    for (size_t i = 0; i < std::size(formats); ++i) {
        EXPECT_EQ(camera.Formats()[i].code, formats[i].code) << i;
        EXPECT_EQ(camera.Formats()[i].bitsPerPixel, formats[i].bits) << i;
        EXPECT_EQ(camera.Formats()[i].width, formats[i].width) << i;
        EXPECT_EQ(camera.Formats()[i].height, formats[i].height) << i;
        EXPECT_EQ(camera.Formats()[i].capabilityIndex, static_cast<int>(i));
    }

    // Starts with one byte to show that a failed grab empties the caller's buffer.
    Bytes frame = {1};
    EXPECT_FALSE(camera.GrabFrame(frame)); // not running
    EXPECT_TRUE(frame.empty());

    struct Grab {
        size_t format;
        bool raw;
        size_t bytes;
    };
    // Format 3 gives 230400 bytes converted, at three a pixel, and 153600 raw, at two. Format 0
    // has no conversion: raw mode delivers its bytes, while without it the grab succeeds with an
    // empty frame.
    const Grab grabs[] = {{3, false, 320 * 240 * 3}, {3, true, 320 * 240 * 2}, {5, false, 320 * 240 * 3},
                          {0, true, 640 * 480 * 3},  {0, false, 0}};
    for (const Grab& grab : grabs) {
        // From the second pass on the format changes while the camera is running, and Run is
        // called again without a Stop between.
        camera.SelectFormat(grab.format);
        ASSERT_TRUE(camera.GetCurrentFormat(current));
        EXPECT_EQ(current.capabilityIndex, static_cast<int>(grab.format));
        EXPECT_TRUE(camera.SetRawMode(grab.raw));
        EXPECT_TRUE(camera.Run());
        ASSERT_TRUE(camera.GrabFrame(frame));
        EXPECT_EQ(frame.size(), grab.bytes) << grab.format << (grab.raw ? " raw" : "");
        if (grab.format == 5 && !frame.empty()) { // RGB565 values stay unscaled
            EXPECT_LE(*std::max_element(frame.begin(), frame.end()), 63);
        }
    }

    // The picture moves from one grab to the next.
    camera.SelectFormat(3);
    Bytes first, second;
    ASSERT_TRUE(camera.GrabFrame(first));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(camera.GrabFrame(second));
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);

    EXPECT_TRUE(camera.Stop());
    EXPECT_FALSE(camera.IsRunning());
    EXPECT_FALSE(camera.GrabFrame(frame));
    EXPECT_TRUE(camera.CloseDevice(0));
    // The device is already closed. From here on running, raw mode and the current format all
    // fail, since they need an open device.
    EXPECT_FALSE(camera.CloseDevice(0));
    EXPECT_FALSE(camera.Run());
    EXPECT_FALSE(camera.SetRawMode(true));
    EXPECT_FALSE(camera.GetCurrentFormat(current));
}

TEST(Camera, DeviceWithoutFormatsCannotSelectOne)
{
    DShowCamera camera({std::make_shared<CFakeCaptureBackend>(std::vector<platform::CaptureFormatInfo>{}, Bytes{})});
    camera.EnumerateDevices();
    ASSERT_TRUE(camera.OpenDevice(0));
    EXPECT_TRUE(camera.Formats().empty());
    EXPECT_FALSE(camera.SelectFormat(0));
    CameraFormat current;
    EXPECT_FALSE(camera.GetCurrentFormat(current));
    EXPECT_FALSE(camera.OpenDevice(1)); // past the list
}

TEST(Camera, FramesOfAnotherSizeThanTheFormatAreBounded)
{
    // Four by two pixels make 16 bytes of YUY2 and a picture of 24 bytes. The fake backend sends 3
    // bytes instead, and 4096 later; the picture keeps its size both times.
    auto backend = std::make_shared<CFakeCaptureBackend>(
        std::vector<platform::CaptureFormatInfo>{Format(platform::kFourccYuyv, 16, 4, 2)}, Bytes(3, 128));
    DShowCamera camera({backend});
    camera.EnumerateDevices();
    ASSERT_TRUE(camera.OpenDevice(0));
    camera.SelectFormat(0);
    ASSERT_TRUE(camera.Run());
    Bytes frame;
    ASSERT_TRUE(camera.GrabFrame(frame));
    EXPECT_EQ(frame, Bytes(24, 0)); // 3 bytes hold no whole YUY2 group
    backend->SetFrame(Bytes(4096, 128));
    // Gives the stream time to change to the new frame; an old one of 3 bytes would come out black
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(camera.GrabFrame(frame));
    EXPECT_EQ(frame, Bytes(24, 128));
}
