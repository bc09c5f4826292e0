#pragma once

#include <cstddef>
#include <string>

class Fl_RGB_Image;

// Pictures the user hands over as contact photos: JPEG files as they are, PNG and BMP files (and
// pasted toolkit images) converted to JPEG.
namespace imaging {

// The largest photo file read, and the most pixels a picture may have to be converted.
constexpr size_t kMaxPhotoFileBytes = size_t{64} << 20;
constexpr long long kMaxPhotoPixels = 40'000'000;

enum class PhotoFileOutcome {
    Jpeg,        // a JPEG, kept byte for byte
    Converted,   // a PNG or BMP, now JPEG
    Unreadable,  // the file cannot be opened or read
    TooLarge,    // more than kMaxPhotoFileBytes, or a picture of more than kMaxPhotoPixels
    NotAPicture, // neither JPEG nor PNG nor BMP
    Damaged,     // starts like a JPEG, PNG or BMP but cannot be decoded
};

struct PhotoFile {
    PhotoFileOutcome outcome = PhotoFileOutcome::Unreadable;
    // "JPEG", "PNG" or "BMP" when the file starts like one.
    std::string format;
    // The photo's JPEG bytes; empty unless the outcome is Jpeg or Converted.
    std::string jpeg;
};

// Reads a photo file and gives its JPEG bytes. The kind is told by the file's first bytes, not by
// its name; a picture's size is checked in its header before it is decoded.
PhotoFile ReadPhotoFile(const std::string& path);

// JPEG bytes of a decoded toolkit image (grey, grey + alpha, RGB or RGBA rows); transparent parts
// become white. Empty when the image holds no pixels.
std::string ToolkitImageToJpeg(const Fl_RGB_Image& image);

} // namespace imaging
