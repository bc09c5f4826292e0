#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Byte-level image conversions: JPEG encoding, BMP files and device-independent bitmaps (DIBs).
// No toolkit and no display involved.
namespace imaging {

// How pixels lie in a buffer: bytes from one pixel to the next and from one row to the next, and
// whether a pixel starts with blue (blue, green, red) or with red (red, green, blue).
struct PixelLayout {
    size_t pixelStep = 3;
    size_t rowStride = 0; // 0: width x pixelStep
    bool blueFirst = false;
};

// JPEG bytes of a width x height picture; empty when the size is not positive or encoding failed.
std::string EncodeJpeg(const uint8_t* pixels, int width, int height, const PixelLayout& layout, int quality = 90);

// The size a JPEG's header gives, read without decoding its pixels. False when the bytes do not
// start with a readable JPEG header.
[[nodiscard]] bool JpegSize(const uint8_t* jpeg, size_t size, int& width, int& height);

// True when every row of the JPEG decodes and its data do not end before the picture does. Rows are
// decoded one at a time: memory does not grow with the picture.
[[nodiscard]] bool JpegDecodesWhole(const uint8_t* jpeg, size_t size);

// Row length of a 24-bit BMP row, padded to a multiple of 4 bytes.
size_t BmpRowStride(int width);

// A complete 24-bit BMP file (14-byte file header, 40-byte information header, bottom-up rows
// padded to 4 bytes) of top-down, unpadded rows of blue-green-red pixels.
std::string BuildBmpFile(const uint8_t* bgrTopDown, int width, int height);

// Decodes a DIB (information header of any version, optional colour masks, pixel rows) into
// top-down red-green-blue rows. Handles uncompressed 16, 24 and 32-bit pixels and bit fields with
// 16 or 32 bits; rows padded to 4 bytes, bottom-up or top-down. False for any other compression or
// depth and for data shorter than its header says.
[[nodiscard]] bool DecodeDib(const uint8_t* dib, size_t size, std::vector<uint8_t>& rgb, int& width, int& height);

// DIB to JPEG bytes; jpeg is replaced only on success.
[[nodiscard]] bool DibToJpeg(const uint8_t* dib, size_t size, std::string& jpeg);

} // namespace imaging
