#include "imaging/FittedImage.h"

#include "imaging/ImageFit.h"

#include <FL/Fl_Image.H>

namespace imaging {

// Photos are scaled with bilinear filtering; the toolkit's scaling mode is process-wide, so it is
// put back as it was (everything here runs on the user-interface thread).
std::unique_ptr<Fl_Image> FittedCopy(Fl_Image& image, int boxWidth, int boxHeight)
{
    const FittedSize size = FitInside(image.w(), image.h(), boxWidth, boxHeight);
    if (size.width <= 0 || size.height <= 0)
        return nullptr;
    const Fl_RGB_Scaling previous = Fl_Image::RGB_scaling();
    Fl_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
    std::unique_ptr<Fl_Image> copy(image.copy(size.width, size.height));
    Fl_Image::RGB_scaling(previous);
    return copy;
}

} // namespace imaging
