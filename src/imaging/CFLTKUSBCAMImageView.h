#pragma once

#include <FL/Fl_Double_Window.H>
#include <cstdint>
#include <string>
#include <vector>

class CFl_LcdCtrl;
class CIniFileAccess;
class DShowCamera;
class Fl_Button;
class Fl_Widget;

// The modal webcam view: shows the live picture of the opened camera at the frame size (the given
// window size less 30 pixels each way) with a Capture button in a row below it, and keeps one frame
// as OutImage.jpeg and OutImage.bmp in the program folder and on the clipboard: the frame of the
// moment Capture is pressed (which also closes the window), or else the last frame when the view is
// destroyed after the window was closed (close box or Escape).
class CFLTKUSBCAMImageView : public Fl_Double_Window {
public:
    // W x H is the frame area with its margins; the window adds the button row below it. The frame
    // size and the text are not used: the window size gives the frame size. The camera is the
    // process-wide one unless a test passes its own.
    CFLTKUSBCAMImageView(int W, int H, const char* title, int frameWidth, int frameHeight, uint8_t bitsPerPixel,
                         const std::string& text, DShowCamera* camera = nullptr);
    ~CFLTKUSBCAMImageView() override;

    CFl_LcdCtrl* Display() const { return m_display; }
    Fl_Button* CaptureButton() const { return m_capture; }
    static void TickCallback(void* data);

    static constexpr double kTickSeconds = 0.1;
    // The height that the window adds below the frame area for the Capture button.
    static constexpr int kButtonRowHeight = 30;

private:
    static void CaptureCallback(Fl_Widget* widget, void* data);
    void OnCapture();
    // Grabs a frame and keeps it as the snapshot; once per view.
    void TakeSnapshot();
    void Tick();
    // Brings a grabbed frame to exactly the image size: missing bytes become black, extra bytes go.
    void FitFrame(std::vector<uint8_t>& frame) const;
    void SaveLastFrame(std::vector<uint8_t>& frame);

    CIniFileAccess& m_settings;
    DShowCamera& m_camera;
    int m_imageWidth;
    uint8_t m_bitsPerPixel;
    int m_imageHeight;
    CFl_LcdCtrl* m_display = nullptr;
    Fl_Button* m_capture = nullptr;
    bool m_snapshotTaken = false;
};
