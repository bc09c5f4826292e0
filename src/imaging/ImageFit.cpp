#include "imaging/ImageFit.h"

#include <algorithm>
#include <cstdint>

namespace imaging {

namespace {

// numerator / denominator rounded to the nearest integer (halves upwards), both positive.
int64_t RoundedQuotient(int64_t numerator, int64_t denominator)
{
    return (2 * numerator + denominator) / (2 * denominator);
}

} // namespace

// Integer arithmetic throughout (64 bits, so that no product of two sides overflows): the same
// sizes give the same pixels on every machine.
FittedSize FitInside(int width, int height, int boxWidth, int boxHeight)
{
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return {};
    if (width <= boxWidth && height <= boxHeight)
        return {width, height};
    const int64_t w = width, h = height, bw = boxWidth, bh = boxHeight;
    // Comparing w/h with bw/bh by cross products: the relatively wider side meets the box first.
    if (w * bh >= h * bw)
        return {boxWidth, static_cast<int>(std::max<int64_t>(1, RoundedQuotient(h * bw, w)))};
    return {static_cast<int>(std::max<int64_t>(1, RoundedQuotient(w * bh, h))), boxHeight};
}

} // namespace imaging
