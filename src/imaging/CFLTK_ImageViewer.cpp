#include "imaging/CFLTK_ImageViewer.h"

#include "imaging/FittedImage.h"
#include "imaging/ImageFit.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>
#include <algorithm>

namespace {

// The requested size, no larger than the work area of the screen under the mouse pointer.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
    bool capped = false;
};

Placement PlaceInWorkArea(int W, int H)
{
    int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    Fl::screen_work_area(areaX, areaY, areaW, areaH);
    Placement place;
    place.w = areaW > 0 ? std::min(W, areaW) : W;
    place.h = areaH > 0 ? std::min(H, areaH) : H;
    place.capped = place.w != W || place.h != H;
    place.x = areaX + (areaW - place.w) / 2;
    place.y = areaY + (areaH - place.h) / 2;
    return place;
}

} // namespace

// Builds the window around the image and shows it, modal and of fixed size. A window that the
// work area cannot hold is made to fit it and placed in its middle; otherwise the window manager
// places it as before.
CFLTK_ImageViewer::CFLTK_ImageViewer(int W, int H, const char* title, Fl_Image* image)
    : Fl_Window(W, H, title)
{
    const Placement place = PlaceInWorkArea(W, H);
    if (place.capped)
        resize(place.x, place.y, place.w, place.h);

    const int areaW = std::max(0, w() - kMarginLeftTop - kMarginRightBottom);
    const int areaH = std::max(0, h() - kMarginLeftTop - kMarginRightBottom);
    Fl_Image* shown = image;
    imaging::FittedSize size;
    if (image) {
        size = imaging::FitInside(image->w(), image->h(), areaW, areaH);
        if (size != imaging::FittedSize{image->w(), image->h()}) {
            m_fitted = imaging::FittedCopy(*image, areaW, areaH);
            shown = m_fitted.get();
        }
    }
    m_box = new Fl_Box(kMarginLeftTop + (areaW - size.width) / 2, kMarginLeftTop + (areaH - size.height) / 2,
                       size.width, size.height);
    m_box->image(shown);
    end();
    resizable(this);
    size_range(w(), h(), w(), h());
    set_modal();
    show();
}

// The window deletes its box; the caller's image is not the viewer's to free, the scaled copy is.
CFLTK_ImageViewer::~CFLTK_ImageViewer()
{
    m_box->image(nullptr);
}
