#pragma once

#include <memory>

class Fl_Image;

namespace imaging {

// A copy of image scaled to fit inside a boxWidth x boxHeight box with its proportions kept (the
// size that FitInside gives): never enlarged, so an image that fits comes back at its own size.
// The copy is the caller's; image stays as it was. Null when the image has no pixels or the box
// no room.
std::unique_ptr<Fl_Image> FittedCopy(Fl_Image& image, int boxWidth, int boxHeight);

} // namespace imaging
