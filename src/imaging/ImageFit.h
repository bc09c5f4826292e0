#pragma once

// Where a picture goes inside a box when its proportions are kept. Plain arithmetic: no toolkit.
namespace imaging {

struct FittedSize {
    int width = 0;
    int height = 0;

    bool operator==(const FittedSize& other) const { return width == other.width && height == other.height; }
    bool operator!=(const FittedSize& other) const { return !(*this == other); }
};

// The size at which a width x height image is shown inside a boxWidth x boxHeight box with its
// proportions kept. Never enlarged: an image that fits keeps its own size. A larger one is scaled
// down until both sides fit; the side that limits it fills the box, the other is rounded to the
// nearest pixel and is at least 1. An image or a box with a side of 0 or less gives 0 x 0.
FittedSize FitInside(int width, int height, int boxWidth, int boxHeight);

} // namespace imaging
