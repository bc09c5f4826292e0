/*
 * Checks the arithmetic that fits a picture into a box, and the image copy scaled by it. The first
 * test feeds plain numbers through a table; the second builds a two-coloured picture and looks at
 * both the size and the pixels of each copy.
 */
#include "imaging/ImageFit.h"

#include "imaging/FittedImage.h"

#include <gtest/gtest.h>
#include <vector>

// The toolkit's headers after GoogleTest's, as in every test that draws.
#include <FL/Fl_Image.H>

using imaging::FitInside;
using imaging::FittedSize;

TEST(FitInside, KeepsProportionsAndNeverEnlarges)
{
    struct Row {
        const char* name;
        int width, height, boxWidth, boxHeight;
        FittedSize fitted;
    };
    // One scale serves both sides, the smaller of the two box-to-image ratios. For 900 x 1600 in
    // 400 x 300 that is 300 / 1600 = 0.1875, so the width is 168.75, rounded to 169. For 5 x 3 in
    // 4 x 4 the height is 2.4 and becomes 2. A side that would round to 0 is held at 1, while a
    // zero or negative input gives 0 x 0.
    const Row rows[] = {
        {"4:3 into a box of the same shape", 800, 600, 400, 300, {400, 300}},
        {"4:3 into a square box: the width limits", 1600, 1200, 400, 400, {400, 300}},
        {"1:1 into a wide box: the height limits", 1000, 1000, 400, 300, {300, 300}},
        {"9:16 into a wide box: 168.75 rounds up", 900, 1600, 400, 300, {169, 300}},
        {"only the height too large", 300, 600, 400, 300, {150, 300}},
        {"smaller than the box keeps its size", 200, 100, 400, 300, {200, 100}},
        {"exactly the box", 400, 300, 400, 300, {400, 300}},
        {"half a pixel rounds up", 4, 3, 2, 2, {2, 2}},
        {"below half a pixel rounds down", 5, 3, 4, 4, {4, 2}},
        {"1 x 1000 keeps a visible column", 1, 1000, 400, 300, {1, 300}},
        {"1000 x 1 keeps a visible row", 1000, 1, 400, 300, {400, 1}},
        {"sides whose products pass 32 bits", 100000, 75000, 1920, 1080, {1440, 1080}},
        {"no image width", 0, 100, 400, 300, {0, 0}},
        {"no image height", 100, 0, 400, 300, {0, 0}},
        {"no box width", 100, 100, 0, 300, {0, 0}},
        {"no box height", 100, 100, 300, 0, {0, 0}},
        {"negative box", 100, 100, -30, 300, {0, 0}},
        {"negative image", -4, 3, 400, 300, {0, 0}},
    };
    for (const Row& row : rows) {
        FittedSize fitted = FitInside(row.width, row.height, row.boxWidth, row.boxHeight);
        EXPECT_EQ(fitted.width, row.fitted.width) << row.name;
        EXPECT_EQ(fitted.height, row.fitted.height) << row.name;
    }
}

TEST(FittedCopy, ScalesDownIntoTheBoxAndCopiesAnImageThatFits)
{
    // 400 x 300, left half red, right half blue.
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            pixels.push_back(x < 200 ? 255 : 0);
            pixels.push_back(0);
            pixels.push_back(x < 200 ? 0 : 255);
        }
    // The image refers to this buffer without copying it, so the vector must stay alive and
    // unchanged while the image is in use.
    Fl_RGB_Image image(pixels.data(), 400, 300, 3);

    struct Row {
        int boxWidth, boxHeight;
        int width, height;
    };
    // Box first, expected size second. The last row meets the half-pixel case: 30 / 400 = 0.075,
    // and 300 * 0.075 = 22.5 becomes 23.
    const Row rows[] = {{100, 100, 100, 75}, {1000, 1000, 400, 300}, {400, 300, 400, 300}, {30, 200, 30, 23}};
    for (const Row& row : rows) {
        std::unique_ptr<Fl_Image> copy = imaging::FittedCopy(image, row.boxWidth, row.boxHeight);
        ASSERT_NE(copy, nullptr) << row.boxWidth << "x" << row.boxHeight;
        // Even at unchanged size the result must be a separate object, because the unique_ptr
        // deletes it while the source lives on the stack.
        EXPECT_NE(copy.get(), &image);
        EXPECT_EQ(copy->w(), row.width) << row.boxWidth << "x" << row.boxHeight;
        EXPECT_EQ(copy->h(), row.height) << row.boxWidth << "x" << row.boxHeight;
        // The byte offsets below count on three bytes a pixel, so another depth ends the test
        // here.
        ASSERT_EQ(copy->d(), 3);
        // The halves stay where they were: a scaled picture, not a cut-out.
        const auto* p = reinterpret_cast<const unsigned char*>(copy->data()[0]);
        // A line size of 0 is the toolkit's way of saying that rows follow each other without
        // padding.
        const int ld = copy->ld() ? copy->ld() : copy->w() * 3;
        const unsigned char* middleRow = p + static_cast<size_t>(copy->h() / 2) * ld;
        EXPECT_EQ(middleRow[0], 255);
        // Blue of the last pixel: byte 299 in a row of 100 pixels. A copy that merely kept the
        // left 100 columns would be red there, with 0 in this byte.
        EXPECT_EQ(middleRow[(copy->w() - 1) * 3 + 2], 255);
    }
    EXPECT_EQ(image.w(), 400);
    EXPECT_EQ(image.h(), 300);
    EXPECT_EQ(Fl_Image::RGB_scaling(), FL_RGB_SCALING_NEAREST) << "the process-wide mode is put back";

    EXPECT_EQ(imaging::FittedCopy(image, 0, 100), nullptr);
    Fl_RGB_Image empty(nullptr, 0, 0, 3);
    EXPECT_EQ(imaging::FittedCopy(empty, 100, 100), nullptr);
}
