#include "imaging/CFLTKUSBCAMImageView.h"

#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "imaging/CFl_LcdCtrl.h"
#include "imaging/CImageUtil.h"
#include "imaging/DShowCamera.h"
#include "log/CFileLogMsg.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>
#include <algorithm>

namespace {

constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;

} // namespace

// Builds the view, starts the camera in raw mode and shows the window. For 3-byte pixels a test
// picture stands until the first frame and a tick fetches a frame every 0.1 s. The window is
// W x (H + kButtonRowHeight): the Capture button sits below the frame, centred under it.
CFLTKUSBCAMImageView::CFLTKUSBCAMImageView(int W, int H, const char* title, int, int, uint8_t bitsPerPixel,
                                           const std::string&, DShowCamera* camera)
    : Fl_Double_Window(W, H + kButtonRowHeight, title), m_settings(CIniFileAccess::GetInstance()),
      m_camera(camera ? *camera : *DShowCamera::GetInstance()), m_imageWidth(W - 30),
      m_bitsPerPixel(bitsPerPixel), m_imageHeight(H - 30)
{
    m_display = new CFl_LcdCtrl(10, 10, m_imageWidth, m_imageHeight, m_bitsPerPixel, 0);
    if (m_bitsPerPixel / 8 == 3 && m_imageWidth > 0 && m_imageHeight > 0) {
        std::vector<uint8_t> picture(static_cast<size_t>(m_imageWidth) * m_imageHeight * 3);
        uint8_t* p = picture.data();
        for (int i = 0; i < m_imageHeight; ++i) {
            for (int j = 0; j < m_imageWidth; ++j) {
                *p++ = static_cast<uint8_t>(j * 255 / m_imageWidth);
                *p++ = static_cast<uint8_t>(i * 255 / m_imageHeight);
                *p++ = 128;
            }
        }
        m_display->CopyFrame(picture.data(), m_imageWidth, m_imageHeight, m_bitsPerPixel);
    }

    // 10 pixels below the frame, as wide as its caption needs (a translation may be longer), no
    // wider than the window allows.
    m_capture = new Fl_Button(0, H - 10, kButtonWidth, kButtonHeight);
    m_capture->copy_label(uitext::Tr("Camera_Capture", "Capture").c_str());
    fl_open_display();
    fl_font(m_capture->labelfont(), m_capture->labelsize());
    const int captionWidth = static_cast<int>(fl_width(m_capture->label())) + 20;
    const int buttonWidth = std::max(0, std::min(std::max(kButtonWidth, captionWidth), W - 20));
    const int buttonX =
        buttonWidth <= m_imageWidth ? 10 + (m_imageWidth - buttonWidth) / 2 : (W - buttonWidth) / 2;
    m_capture->resize(buttonX, H - 10, buttonWidth, kButtonHeight);
    m_capture->callback(CaptureCallback, this);

    m_camera.SetRawMode(false);
    m_camera.Run();
    m_camera.SetRawMode(true);
    if (m_bitsPerPixel / 8 == 3)
        Fl::add_timeout(kTickSeconds, TickCallback, this);
    end();
    resizable(this);
    // A fixed size: no maximise and no resizing.
    size_range(w(), h(), w(), h());
    set_modal();
    show();
}

void CFLTKUSBCAMImageView::TickCallback(void* data)
{
    static_cast<CFLTKUSBCAMImageView*>(data)->Tick();
}

void CFLTKUSBCAMImageView::CaptureCallback(Fl_Widget*, void* data)
{
    static_cast<CFLTKUSBCAMImageView*>(data)->OnCapture();
}

// Keeps the frame of this moment as the snapshot, the same way as closing the view does, and
// closes the window; the destruction then saves nothing more, so the snapshot stays this frame.
void CFLTKUSBCAMImageView::OnCapture()
{
    Fl::remove_timeout(TickCallback, this);
    TakeSnapshot();
    hide();
}

void CFLTKUSBCAMImageView::FitFrame(std::vector<uint8_t>& frame) const
{
    size_t expected = static_cast<size_t>(m_imageWidth) * static_cast<size_t>(m_imageHeight) * (m_bitsPerPixel / 8);
    if (frame.size() != expected)
        frame.resize(expected, 0);
}

void CFLTKUSBCAMImageView::Tick()
{
    std::vector<uint8_t> frame;
    m_camera.GrabFrame(frame);
    if (!frame.empty()) {
        FitFrame(frame);
        CImageUtil::MirrorAndSwap(m_imageWidth, m_imageHeight, m_bitsPerPixel, frame.data(), true);
        m_display->CopyFrame(frame.data(), m_imageWidth, m_imageHeight, m_bitsPerPixel);
    }
    Fl::repeat_timeout(kTickSeconds, TickCallback, this);
}

// The last frame, mirrored, becomes OutImage.jpeg, OutImage.bmp and the clipboard's picture. Only
// 3-byte frames are pictures that these files can hold; other depths save nothing.
void CFLTKUSBCAMImageView::SaveLastFrame(std::vector<uint8_t>& frame)
{
    CImageUtil& util = CImageUtil::GetInstance();
    FitFrame(frame);
    CImageUtil::MirrorAndSwap(m_imageWidth, m_imageHeight, m_bitsPerPixel, frame.data(), true);
    std::string folder = m_settings.GetAppFolder();
    if (util.SaveRgbAsJpegFile(frame.data(), m_imageWidth, m_imageHeight, m_bitsPerPixel,
                               folder + "/OutImage.jpeg") != 0)
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CFLTKUSBCAMImageView::SaveLastFrame::%s",
                                               "JPEG not written");
    CDeviceBitmap bitmap = util.CreateBitmapFromRgb(frame.data(), m_imageWidth, m_imageHeight);
    if (util.SaveBitmapAsBmpFile(folder + "/OutImage.bmp", bitmap) != 0)
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CFLTKUSBCAMImageView::SaveLastFrame::%s",
                                               "BMP not written");
    util.CopyBitmapToClipboard(bitmap);
}

void CFLTKUSBCAMImageView::TakeSnapshot()
{
    if (m_snapshotTaken)
        return;
    m_snapshotTaken = true;
    std::vector<uint8_t> frame;
    m_camera.GrabFrame(frame);
    if (!frame.empty() && m_bitsPerPixel / 8 == 3 && m_imageWidth > 0 && m_imageHeight > 0)
        SaveLastFrame(frame);
}

// Stops the live picture, keeps the last frame unless Capture already kept one, stops the camera.
CFLTKUSBCAMImageView::~CFLTKUSBCAMImageView()
{
    Fl::remove_timeout(TickCallback, this);
    TakeSnapshot();
    m_camera.SetRawMode(false);
    m_camera.Stop();
}
