#pragma once

#include <FL/Fl_Double_Window.H>
#include <cstdint>
#include <string>
#include <vector>

class CFl_LcdCtrl;
class CIniFileAccess;
class DShowCamera;

// The modal webcam view: shows the live picture of the opened camera at the frame size (window less
// 30 pixels each way) and, when destroyed, keeps the last frame as OutImage.jpeg and OutImage.bmp
// in the program folder and on the clipboard.
class CFLTKUSBCAMImageView : public Fl_Double_Window {
public:
    // The frame size and the text are not used: the window size gives the frame size. The camera is
    // the process-wide one unless a test passes its own.
    CFLTKUSBCAMImageView(int W, int H, const char* title, int frameWidth, int frameHeight, uint8_t bitsPerPixel,
                         const std::string& text, DShowCamera* camera = nullptr);
    ~CFLTKUSBCAMImageView() override;

    CFl_LcdCtrl* Display() const { return m_display; }
    static void TickCallback(void* data);

    static constexpr double kTickSeconds = 0.1;

private:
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
};
