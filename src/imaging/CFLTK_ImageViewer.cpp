#include "imaging/CFLTK_ImageViewer.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>

// Builds the window around the image and shows it, modal and of fixed size.
CFLTK_ImageViewer::CFLTK_ImageViewer(int W, int H, const char* title, Fl_Image* image) : Fl_Window(W, H, title)
{
    m_box = new Fl_Box(10, 10, image ? image->w() : 0, image ? image->h() : 0);
    m_box->image(image);
    end();
    resizable(this);
    size_range(W, H, W, H);
    set_modal();
    show();
}

// The window deletes its box; the image is not the viewer's to free.
CFLTK_ImageViewer::~CFLTK_ImageViewer() = default;
