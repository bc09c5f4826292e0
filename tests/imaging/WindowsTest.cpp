#include "FakeCaptureBackend.h"
#include "imaging/CFLTKUSBCAMImageView.h"
#include "imaging/CFLTK_ImageViewer.h"
#include "imaging/CFl_LcdCtrl.h"
#include "imaging/CImageUtil.h"
#include "imaging/DShowCamera.h"
#include "imaging/ImageCodec.h"
#include "platform/ProgramFolder.h"
#include "platform/SyntheticCaptureBackend.h"
#include "support/RunPumping.h"
#include "support/ProgramFolderForTest.h"
#include "support/ServerProcess.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// The toolkit's drawing headers bring in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;


// Runs the check until it succeeds, for at most two seconds.
bool Eventually(const std::string& check)
{
    for (int i = 0; i < 100; ++i) {
        if (RunPumping(check) == 0)
            return true;
        Fl::wait(0.02);
    }
    return false;
}

// xclip serves the clipboard from the background until another owner takes it; it takes over a
// moment after its command returns. Its output goes nowhere so that it holds no pipe of the test runner.
void OfferOnClipboard(const std::string& type, const std::string& file)
{
    ASSERT_EQ(RunPumping("xclip -selection clipboard -t " + type + " -i '" + file + "' >/dev/null 2>&1"), 0);
    ASSERT_TRUE(Eventually("xclip -selection clipboard -o -t TARGETS | grep -qx '" + type + "'"));
}

void OfferText(const std::string& text)
{
    ASSERT_EQ(RunPumping("printf '%s' '" + text + "' | xclip -selection clipboard >/dev/null 2>&1"), 0);
    ASSERT_TRUE(Eventually("test \"$(xclip -selection clipboard -o)\" = '" + text + "'"));
}

// An owner that goes away leaves the clipboard empty.
void EmptyClipboard()
{
    RunPumping("timeout 0.3 xclip -quiet -selection clipboard -i /dev/null >/dev/null 2>&1; true");
    ASSERT_TRUE(Eventually("! xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1"));
}

bool DecodeBmpFile(const std::string& file, Bytes& rgb, int& width, int& height)
{
    if (file.size() < 14 || file.compare(0, 2, "BM") != 0)
        return false;
    return imaging::DecodeDib(reinterpret_cast<const uint8_t*>(file.data()) + 14, file.size() - 14, rgb, width,
                              height);
}

// The clipboard's image/bmp as another program reads it, decoded to red-green-blue rows.
bool ReadClipboardBmp(const CTempFolder& folder, Bytes& rgb, int& width, int& height)
{
    std::string path = folder.File("clipboard.bmp");
    if (RunPumping("xclip -selection clipboard -o -t image/bmp > '" + path + "'") != 0)
        return false;
    return DecodeBmpFile(CTempFolder::Read(path), rgb, width, height);
}

std::string Identify(const std::string& path)
{
    std::string result;
    RunCommand({"identify", "-format", "%m %w %h", path}, &result);
    return result;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Runs the event loop for the given time by the clock (a tick may block for up to a second).
void Pump(double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
        Fl::wait(0.02);
    Fl::flush();
    XSync(fl_display, False);
}

// What the X server shows of a window's area, red-green-blue rows. The window is raised first, so that
// a window of another test on the same server does not cover it.
Bytes Screenshot(Fl_Window& window, int x, int y, int w, int h)
{
    window.show();
    Pump(0.1);
    window.make_current();
    Bytes pixels(static_cast<size_t>(w) * h * 3);
    fl_read_image(pixels.data(), x, y, w, h);
    return pixels;
}

uint32_t At(const Bytes& rgb, int width, int x, int y)
{
    const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 24)
            return false;
    return true;
}

// The window manager hints say the window has one fixed size.
bool HasFixedSize(Fl_Window& window)
{
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(fl_display, fl_xid(&window), &hints, &supplied))
        return false;
    return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == window.w() &&
           hints.max_width == window.w() && hints.min_height == window.h() && hints.max_height == window.h();
}

// Runs the event loop until the window is hidden, for at most two seconds.
bool ClosesSoon(Fl_Window& window)
{
    for (int i = 0; i < 100 && window.shown(); ++i)
        Fl::wait(0.02);
    return !window.shown();
}

// Points at a place of the window and presses a key there (without a window manager the keyboard
// goes to the window under the pointer), as a user would. No --sync: it waits for a movement that
// never comes when the pointer is already there; the server handles the move before the key anyway.
int PressKey(Fl_Window& window, const std::string& key)
{
    return RunPumping("xdotool mousemove --window " + std::to_string(fl_xid(&window)) + " 5 5 key " + key);
}

int ClickAt(Fl_Window& window, int x, int y)
{
    return RunPumping("xdotool mousemove --window " + std::to_string(fl_xid(&window)) + " " +
                      std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// A frame of one colour as the device delivers it: blue, green, red.
Bytes SolidBgrFrame(int width, int height, uint32_t rgb)
{
    Bytes frame;
    for (int i = 0; i < width * height; ++i) {
        frame.push_back(static_cast<uint8_t>(rgb));
        frame.push_back(static_cast<uint8_t>(rgb >> 8));
        frame.push_back(static_cast<uint8_t>(rgb >> 16));
    }
    return frame;
}

// The colour in the middle of a JPEG file, 0 when it cannot be read.
uint32_t JpegMiddle(const std::string& path)
{
    Fl_JPEG_Image jpeg(path.c_str());
    if (jpeg.w() <= 0 || jpeg.h() <= 0)
        return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(jpeg.data()[0]) +
                       (static_cast<size_t>(jpeg.h() / 2) * jpeg.w() + jpeg.w() / 2) * jpeg.d();
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// The webcam view's own test picture at a point of the image area.
uint32_t TestPicture(int x, int y, int width, int height)
{
    return (uint32_t(x * 255 / width) << 16) | (uint32_t(y * 255 / height) << 8) | 128;
}

platform::CaptureFormatInfo Bgr24(int width, int height)
{
    platform::CaptureFormatInfo format;
    format.fourcc = platform::kFourccBgr24;
    format.bitsPerPixel = 24;
    format.width = width;
    format.height = height;
    return format;
}

class ImagingWindows : public testing::Test {
protected:
    void SetUp() override
    {
        fl_open_display();
    }
    void TearDown() override
    {
        // No xclip outlives the test.
        EmptyClipboard();
    }

    // Opens the camera's first device with the given format, as the address book panel does.
    static CameraFormat OpenCamera(DShowCamera& camera, size_t format)
    {
        camera.EnumerateDevices();
        EXPECT_TRUE(camera.OpenDevice(0));
        camera.SelectFormat(format);
        CameraFormat current;
        EXPECT_TRUE(camera.GetCurrentFormat(current));
        return current;
    }

    CProgramFolderForTest m_folder;
};

} // namespace

TEST_F(ImagingWindows, ClipboardPicturesBecomeJpegBytes)
{
    ASSERT_EQ(RunPumping("convert -size 37x23 xc:'rgb(200,30,10)' png:'" + m_folder.File("red.png") +
                         "' && convert -size 37x23 xc:'rgb(10,30,200)' -type truecolor bmp3:'" +
                         m_folder.File("blue.bmp") + "'"),
              0);
    struct Row {
        const char* type;
        std::string file;
        uint32_t color;
    };
    const Row rows[] = {{"image/png", m_folder.File("red.png"), 0xC81E0A},
                        {"image/bmp", m_folder.File("blue.bmp"), 0x0A1EC8}};
    for (const Row& row : rows) {
        OfferOnClipboard(row.type, row.file);
        std::string bytes = "before";
        testing::internal::CaptureStdout();
        bool read = CImageUtil::GetInstance().ReadClipboardImage(bytes);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[*] BITMAPINFO format is available\n");
        ASSERT_TRUE(read) << row.type;
        Fl_JPEG_Image image(nullptr, reinterpret_cast<const unsigned char*>(bytes.data()));
        ASSERT_EQ(image.w(), 37) << row.type;
        EXPECT_EQ(image.h(), 23) << row.type;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(image.data()[0]);
        EXPECT_TRUE(Near((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2], row.color)) << row.type;
    }

    // No picture: false, the string as it was.
    OfferText("just text");
    std::string bytes = "unchanged";
    EXPECT_FALSE(CImageUtil::GetInstance().ReadClipboardImage(bytes));
    EXPECT_EQ(bytes, "unchanged");
    EmptyClipboard();
    EXPECT_FALSE(CImageUtil::GetInstance().ReadClipboardImage(bytes));
    EXPECT_EQ(bytes, "unchanged");
}

TEST_F(ImagingWindows, CopiedBitmapIsReadByOtherProgramsAsTheSamePicture)
{
    // 7 x 3 pixels, blue-green-red like a DIB, every pixel different.
    Bytes bgr;
    for (int i = 0; i < 21; ++i) {
        bgr.push_back(static_cast<uint8_t>(10 * i));
        bgr.push_back(static_cast<uint8_t>(255 - 10 * i));
        bgr.push_back(static_cast<uint8_t>(i));
    }
    CImageUtil& util = CImageUtil::GetInstance();
    CDeviceBitmap bitmap = util.CreateBitmapFromRgb(bgr.data(), 7, 3);
    util.CopyBitmapToClipboard(bitmap);
    Bytes rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadClipboardBmp(m_folder, rgb, width, height));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 3);
    ASSERT_EQ(rgb.size(), bgr.size());
    for (size_t i = 0; i < rgb.size(); i += 3)
        EXPECT_EQ((Bytes{rgb[i], rgb[i + 1], rgb[i + 2]}), (Bytes{bgr[i + 2], bgr[i + 1], bgr[i]})) << i / 3;
    EXPECT_EQ(Identify(m_folder.File("clipboard.bmp")), "BMP3 7 3");
}

TEST_F(ImagingWindows, WebcamViewShowsSyntheticFramesAndSavesTheLastOne)
{
    DShowCamera camera({std::make_shared<platform::CSyntheticCaptureBackend>()});
    CameraFormat format = OpenCamera(camera, 0);
    ASSERT_EQ(format.bitsPerPixel, 24);
    ASSERT_EQ(format.width, 640);
    auto view = std::make_unique<CFLTKUSBCAMImageView>(format.width + 30, format.height + 30, "WebCam Image",
                                                       format.width, format.height,
                                                       static_cast<uint8_t>(format.bitsPerPixel), "", &camera);
    // The caller's 670 x 510 plus the row of the Capture button.
    EXPECT_EQ(view->w(), 670);
    EXPECT_EQ(view->h(), 540);
    EXPECT_STREQ(view->label(), "WebCam Image");
    EXPECT_EQ(view->Display()->x(), 10);
    EXPECT_EQ(view->Display()->y(), 10);
    EXPECT_EQ(view->Display()->w(), 640);
    EXPECT_EQ(view->Display()->h(), 480);
    EXPECT_TRUE(view->modal());
    EXPECT_TRUE(camera.IsRunning());
    EXPECT_TRUE(Fl::has_timeout(CFLTKUSBCAMImageView::TickCallback, view.get()));
    Pump(1.0);
    EXPECT_TRUE(HasFixedSize(*view));

    Bytes shot = Screenshot(*view, 10, 10, 640, 480);
    int differing = 0;
    for (int y = 0; y < 480; y += 8)
        for (int x = 0; x < 640; x += 8)
            differing += !Near(At(shot, 640, x, y), TestPicture(x, y, 640, 480));
    EXPECT_GT(differing, 80 * 60 / 2) << "the live picture replaced the test picture";

    view->hide();
    view.reset();
    EXPECT_FALSE(camera.IsRunning());
    EXPECT_EQ(Identify(m_folder.File("OutImage.jpeg")), "JPEG 640 480");
    EXPECT_EQ(Identify(m_folder.File("OutImage.bmp")), "BMP3 640 480");
}

TEST_F(ImagingWindows, WebcamViewMirrorsFramesAndKeepsTheSamePictureInFilesAndClipboard)
{
    // The device delivers blue-green-red pixels: its left half red, its right half green.
    const int width = 64, height = 48;
    Bytes frame;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool left = x < width / 2;
            frame.push_back(0);
            frame.push_back(left ? 0 : 255);
            frame.push_back(left ? 255 : 0);
        }
    DShowCamera camera({std::make_shared<CFakeCaptureBackend>(
        std::vector<platform::CaptureFormatInfo>{Bgr24(width, height)}, frame)});
    CameraFormat format = OpenCamera(camera, 0);
    auto view = std::make_unique<CFLTKUSBCAMImageView>(width + 30, height + 30, "WebCam Image", width, height,
                                                       static_cast<uint8_t>(format.bitsPerPixel), "", &camera);
    Pump(0.6);
    // Mirrored: green on the left, red on the right.
    Bytes shot = Screenshot(*view, 10, 10, width, height);
    EXPECT_EQ(At(shot, width, 2, 2), 0x00FF00u);
    EXPECT_EQ(At(shot, width, width - 3, height - 3), 0xFF0000u);
    view->hide();
    view.reset();

    Fl_JPEG_Image jpeg(m_folder.File("OutImage.jpeg").c_str());
    ASSERT_EQ(jpeg.w(), width);
    const uint8_t* j = reinterpret_cast<const uint8_t*>(jpeg.data()[0]);
    auto jpegAt = [&](int x, int y) {
        const uint8_t* p = j + (static_cast<size_t>(y) * width + x) * jpeg.d();
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    EXPECT_TRUE(Near(jpegAt(2, 2), 0x00FF00));
    EXPECT_TRUE(Near(jpegAt(width - 3, height - 3), 0xFF0000));

    Bytes bmp, clip;
    int w = 0, h = 0, cw = 0, ch = 0;
    ASSERT_TRUE(DecodeBmpFile(CTempFolder::Read(m_folder.File("OutImage.bmp")), bmp, w, h));
    EXPECT_EQ(At(bmp, w, 2, 2), 0x00FF00u);
    EXPECT_EQ(At(bmp, w, width - 3, height - 3), 0xFF0000u);
    ASSERT_TRUE(ReadClipboardBmp(m_folder, clip, cw, ch));
    EXPECT_EQ(cw, w);
    EXPECT_EQ(ch, h);
    EXPECT_EQ(clip, bmp);
}

TEST_F(ImagingWindows, WebcamViewOfASixteenBitFormatShowsTheDisplayPattern)
{
    DShowCamera camera({std::make_shared<platform::CSyntheticCaptureBackend>()});
    CameraFormat format = OpenCamera(camera, 3); // YUYV 320 x 240
    ASSERT_EQ(format.bitsPerPixel, 16);
    auto view = std::make_unique<CFLTKUSBCAMImageView>(350, 270, "WebCam Image", 320, 240, 16, "", &camera);
    EXPECT_FALSE(Fl::has_timeout(CFLTKUSBCAMImageView::TickCallback, view.get()));
    Pump(0.5);
    Bytes shot = Screenshot(*view, 10, 10, 320, 240);
    EXPECT_EQ(At(shot, 320, 20, 20), 0xFF0000u);
    EXPECT_EQ(At(shot, 320, 50, 90), 0x0000FFu);
    EXPECT_EQ(At(shot, 320, 200, 200), 0x000000u);
    view->hide();
    view.reset();
    EXPECT_FALSE(camera.IsRunning());
    EXPECT_FALSE(Exists(m_folder.File("OutImage.jpeg")));
    EXPECT_FALSE(Exists(m_folder.File("OutImage.bmp")));
}

TEST_F(ImagingWindows, WebcamViewWithoutFramesKeepsItsPictureAndSavesNothing)
{
    OfferText("kept");
    DShowCamera camera({std::make_shared<CFakeCaptureBackend>(
        std::vector<platform::CaptureFormatInfo>{Bgr24(64, 48)}, Bytes{})});
    OpenCamera(camera, 0);
    auto view = std::make_unique<CFLTKUSBCAMImageView>(94, 78, "WebCam Image", 64, 48, 24, "", &camera);
    Pump(0.3);
    Bytes shot = Screenshot(*view, 10, 10, 64, 48);
    EXPECT_EQ(At(shot, 64, 0, 0), 0x000080u);
    EXPECT_EQ(At(shot, 64, 63, 47), TestPicture(63, 47, 64, 48));
    view->hide();
    view.reset();
    EXPECT_FALSE(Exists(m_folder.File("OutImage.jpeg")));
    EXPECT_FALSE(Exists(m_folder.File("OutImage.bmp")));
    EXPECT_TRUE(Eventually("test \"$(xclip -selection clipboard -o)\" = kept"));
}

TEST_F(ImagingWindows, WebcamViewCaptureKeepsThatFrameAndCloses)
{
    const int width = 64, height = 48;
    auto backend =
        std::make_shared<CFakeCaptureBackend>(std::vector<platform::CaptureFormatInfo>{Bgr24(width, height)},
                                              SolidBgrFrame(width, height, 0xFF0000));
    DShowCamera camera({backend});
    OpenCamera(camera, 0);
    auto view = std::make_unique<CFLTKUSBCAMImageView>(width + 30, height + 30, "WebCam Image", width, height,
                                                       24, "", &camera);
    EXPECT_EQ(view->h(), height + 30 + CFLTKUSBCAMImageView::kButtonRowHeight);
    Fl_Button* capture = view->CaptureButton();
    EXPECT_STREQ(capture->label(), "Capture");
    // Below the frame, inside the window.
    EXPECT_GE(capture->y(), view->Display()->y() + view->Display()->h());
    EXPECT_LE(capture->y() + capture->h(), view->h());
    EXPECT_GE(capture->x(), 0);
    EXPECT_LE(capture->x() + capture->w(), view->w());
    Pump(0.3);

    ASSERT_EQ(ClickAt(*view, capture->x() + capture->w() / 2, capture->y() + capture->h() / 2), 0);
    EXPECT_TRUE(ClosesSoon(*view));
    EXPECT_FALSE(Fl::has_timeout(CFLTKUSBCAMImageView::TickCallback, view.get()));
    EXPECT_TRUE(Near(JpegMiddle(m_folder.File("OutImage.jpeg")), 0xFF0000));
    EXPECT_EQ(Identify(m_folder.File("OutImage.bmp")), "BMP3 64 48");

    // The device moves on before the caller destroys the view: the snapshot stays the captured frame.
    backend->SetFrame(SolidBgrFrame(width, height, 0x00FF00));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    view.reset();
    EXPECT_FALSE(camera.IsRunning());
    EXPECT_TRUE(Near(JpegMiddle(m_folder.File("OutImage.jpeg")), 0xFF0000));
    Bytes bmp;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeBmpFile(CTempFolder::Read(m_folder.File("OutImage.bmp")), bmp, w, h));
    EXPECT_EQ(At(bmp, w, w / 2, h / 2), 0xFF0000u);
}

TEST_F(ImagingWindows, EscapeClosesBothWindowsAndTheWebcamViewStillKeepsItsFrame)
{
    DShowCamera camera({std::make_shared<CFakeCaptureBackend>(
        std::vector<platform::CaptureFormatInfo>{Bgr24(64, 48)}, SolidBgrFrame(64, 48, 0x0000FF))});
    OpenCamera(camera, 0);
    auto view = std::make_unique<CFLTKUSBCAMImageView>(94, 78, "WebCam Image", 64, 48, 24, "", &camera);
    Pump(0.3);
    ASSERT_EQ(PressKey(*view, "Escape"), 0);
    EXPECT_TRUE(ClosesSoon(*view));
    view.reset();
    EXPECT_TRUE(Near(JpegMiddle(m_folder.File("OutImage.jpeg")), 0x0000FF));
    EXPECT_EQ(Identify(m_folder.File("OutImage.bmp")), "BMP3 64 48");

    Fl_RGB_Image image(Bytes(40 * 30 * 3, 200).data(), 40, 30, 3);
    CFLTK_ImageViewer viewer(70, 60, "JPEG Image", &image);
    Pump(0.2);
    ASSERT_EQ(PressKey(viewer, "Escape"), 0);
    EXPECT_TRUE(ClosesSoon(viewer));
}

TEST_F(ImagingWindows, ImageViewerFitsAPhotoLargerThanTheScreenKeepingItsProportions)
{
    int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    Fl::screen_work_area(areaX, areaY, areaW, areaH);
    ASSERT_GE(areaW, 600);
    ASSERT_GE(areaH, 600);
    // Red photos, each larger than the work area, on the window's grey.
    struct Row {
        const char* name;
        int width, height;
    };
    const Row rows[] = {
        {"4:3", areaW * 2, areaW * 3 / 2}, {"1:1", areaH * 2, areaH * 2}, {"9:16", areaH * 9 / 8, areaH * 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes red(static_cast<size_t>(row.width) * row.height * 3, 0);
        for (size_t i = 0; i < red.size(); i += 3)
            red[i] = 255;
        Fl_RGB_Image photo(red.data(), row.width, row.height, 3);
        CFLTK_ImageViewer viewer(row.width + 30, row.height + 30, "JPEG Image", &photo);
        EXPECT_LE(viewer.w(), areaW);
        EXPECT_LE(viewer.h(), areaH);
        EXPECT_GE(viewer.x(), areaX);
        EXPECT_GE(viewer.y(), areaY);
        Pump(0.2);
        EXPECT_TRUE(HasFixedSize(viewer));

        // The red part of what the screen shows.
        const int W = viewer.w(), H = viewer.h();
        Bytes shot = Screenshot(viewer, 0, 0, W, H);
        int left = W, right = -1, top = H, bottom = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (At(shot, W, x, y) == 0xFF0000u) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left);
        const int shownW = right - left + 1, shownH = bottom - top + 1;
        // The photo's proportions within a pixel or two.
        EXPECT_LE(std::fabs(shownW - double(shownH) * row.width / row.height), 2.0)
            << shownW << " x " << shownH;
        EXPECT_LE(std::fabs(shownH - double(shownW) * row.height / row.width), 2.0)
            << shownW << " x " << shownH;
        // As large as the picture area allows and centred in it.
        const int pictureW = W - 30, pictureH = H - 30;
        EXPECT_TRUE(shownW == pictureW || shownH == pictureH) << shownW << " x " << shownH;
        EXPECT_LE(std::abs((left - 10) - (10 + pictureW - 1 - right)), 1);
        EXPECT_LE(std::abs((top - 10) - (10 + pictureH - 1 - bottom)), 1);
        viewer.hide();
    }
}

TEST_F(ImagingWindows, ImageViewerShowsTheImageAtItsSizeAndLeavesItToTheCaller)
{
    Bytes red(200 * 100 * 3);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    Fl_RGB_Image image(red.data(), 200, 100, 3);
    {
        CFLTK_ImageViewer viewer(230, 130, "JPEG Image", &image);
        EXPECT_EQ(viewer.w(), 230);
        EXPECT_EQ(viewer.h(), 130);
        EXPECT_STREQ(viewer.label(), "JPEG Image");
        Fl_Box* box = viewer.ImageBox();
        EXPECT_EQ(box->x(), 10);
        EXPECT_EQ(box->y(), 10);
        EXPECT_EQ(box->w(), 200);
        EXPECT_EQ(box->h(), 100);
        EXPECT_EQ(box->image(), &image);
        EXPECT_TRUE(viewer.modal());
        Pump(0.3);
        EXPECT_TRUE(HasFixedSize(viewer));
        Bytes shot = Screenshot(viewer, 0, 0, 230, 130);
        EXPECT_EQ(At(shot, 230, 15, 15), 0xFF0000u);
        EXPECT_EQ(At(shot, 230, 209, 109), 0xFF0000u);
        EXPECT_NE(At(shot, 230, 5, 5), 0xFF0000u);
        viewer.hide();
    }
    EXPECT_EQ(image.w(), 200); // still the caller's, still whole
}
