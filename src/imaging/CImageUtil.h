#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 24-bit bitmap as the platform keeps it: top-down rows of blue, green, red pixels, no padding.
// Empty when it could not be created.
struct CDeviceBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;

    bool IsEmpty() const { return width <= 0 || height <= 0 || bits.empty(); }
};

// The image operations of the program: clipboard pictures as JPEG bytes, JPEG and BMP output of raw
// camera frames, the pixel reordering before encoding, and opening files or addresses with the
// desktop. One process-wide instance.
class CImageUtil {
public:
    static CImageUtil& GetInstance();

    [[nodiscard]] bool ReadClipboardImage(std::string& bytes);
    std::string RgbToJpegBytes(int bytesPerPixel, int width, int height, const uint8_t* pixels);
    int SaveRgbAsJpegFile(uint8_t* pixels, int width, int height, int bitsPerPixel, const std::string& path);
    static void MirrorAndSwap(int width, int height, int bitsPerPixel, uint8_t* pixels, bool mirror);
    CDeviceBitmap CreateBitmapFromRgb(const uint8_t* pixels, int width, int height);
    int SaveBitmapAsBmpFile(const std::string& path, const CDeviceBitmap& bitmap);
    void CopyBitmapToClipboard(const CDeviceBitmap& bitmap);
    // False when no program could be started to open the target.
    bool OpenWithShell(const std::wstring& target);
    bool OpenWithShell(const std::string& utf8Target);

    // How long ReadClipboardImage waits for the clipboard owner to deliver the picture.
    static constexpr double kPasteWaitSeconds = 3.0;
};
