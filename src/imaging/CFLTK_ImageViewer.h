#pragma once

#include <FL/Fl_Window.H>

class Fl_Box;
class Fl_Image;

// The modal picture view: one decoded image at its natural size, 10 pixels from the window's
// top left. The image stays the caller's.
class CFLTK_ImageViewer : public Fl_Window {
public:
    CFLTK_ImageViewer(int W, int H, const char* title, Fl_Image* image);
    ~CFLTK_ImageViewer() override;

    Fl_Box* ImageBox() const { return m_box; }

private:
    Fl_Box* m_box = nullptr;
};
