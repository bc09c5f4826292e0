#pragma once

#include <FL/Fl_Window.H>
#include <memory>

class Fl_Box;
class Fl_Image;

// The modal picture view: one decoded image, proportions kept, centred in the picture area (the
// window less 10 pixels at the left and top and 20 at the right and bottom). A window asked larger
// than the screen's work area is made as large as the work area and the image is scaled down to
// fit. The image stays the caller's. Escape closes the window.
class CFLTK_ImageViewer : public Fl_Window {
public:
    CFLTK_ImageViewer(int W, int H, const char* title, Fl_Image* image);
    ~CFLTK_ImageViewer() override;

    Fl_Box* ImageBox() const { return m_box; }

    static constexpr int kMarginLeftTop = 10;
    static constexpr int kMarginRightBottom = 20;

private:
    Fl_Box* m_box = nullptr;
    // The scaled copy on show when the image is larger than the picture area; otherwise null and
    // the box shows the caller's image itself.
    std::unique_ptr<Fl_Image> m_fitted;
};
