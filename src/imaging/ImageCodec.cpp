#include "imaging/ImageCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace imaging {
namespace {

// libjpeg reports fatal errors through error_exit; return to the caller instead of exiting.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    jmp_buf jump;
    bool cutShort = false;
};

void JpegErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
}

// Replaces the library's emit_message, so warnings and trace messages are dropped instead of
// printed.
void JpegSilence(j_common_ptr, int) {}

// The trap as the library's error manager: an error jumps back to the trap's setjmp (which each
// caller makes in its own frame), messages go to emit.
jpeg_error_mgr* TrapErrors(JpegErrorTrap& trap, void (*emit)(j_common_ptr, int))
{
    jpeg_error_mgr* manager = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JpegErrorExit;
    trap.manager.emit_message = emit;
    return manager;
}

// Everything that lives across setjmp is plain data so that a longjmp leaves nothing behind.
bool CompressRows(const uint8_t* pixels, int width, int height, const PixelLayout& layout, int quality,
                  uint8_t* row, unsigned char** output, unsigned long* outputSize)
{
    jpeg_compress_struct info;
    JpegErrorTrap trap;
    info.err = TrapErrors(trap, JpegSilence);
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, output, outputSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    size_t stride = layout.rowStride ? layout.rowStride : static_cast<size_t>(width) * layout.pixelStep;
    while (info.next_scanline < info.image_height) {
        const uint8_t* source = pixels + static_cast<size_t>(info.next_scanline) * stride;
        for (int x = 0; x < width; ++x, source += layout.pixelStep) {
            row[3 * x] = layout.blueFirst ? source[2] : source[0];
            row[3 * x + 1] = source[1];
            row[3 * x + 2] = layout.blueFirst ? source[0] : source[2];
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// A warning that the data ended before the picture did; other warnings leave a readable picture.
void JpegNoteEnd(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrorTrap*>(info->err)->cutShort = true;
}

// Reads the header and, with rows, every row into the one-row buffer that row points at
// (width x 3 bytes, allocated by the caller after a first call without rows).
bool DecompressJpeg(const uint8_t* jpeg, size_t size, int* width, int* height, std::vector<uint8_t>* row)
{
    jpeg_decompress_struct info;
    JpegErrorTrap trap;
    info.err = TrapErrors(trap, JpegNoteEnd);
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *width = static_cast<int>(info.image_width);
    *height = static_cast<int>(info.image_height);
    bool ok = true;
    if (row) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        row->resize(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components));
        JSAMPROW rows[1] = {row->data()};
        while (info.output_scanline < info.output_height && !trap.cutShort)
            jpeg_read_scanlines(&info, rows, 1);
        ok = !trap.cutShort;
        if (ok)
            jpeg_finish_decompress(&info);
        ok = ok && !trap.cutShort;
    }
    jpeg_destroy_decompress(&info);
    return ok;
}

uint32_t ReadU32(const uint8_t* p)
{
    // Assembled byte by byte, so the value is little-endian on any machine and p needs no
    // alignment.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutU16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

// One colour channel described by a bit mask: where it starts and how many bits it has.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m) : mask(m)
    {
        if (mask == 0)
            return;
        // Ends because an empty mask has already returned. For 0x7C00 the shift becomes 10, and
        // the loop below counts 5 bits.
        while (!((mask >> shift) & 1u))
            ++shift;
        // The limit of 32 keeps the shift within the type when the mask reaches the top bit.
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u))
            ++bits;
    }

    uint8_t Extract(uint32_t pixel) const
    {
        // A channel with an empty mask reads as 0.
        if (bits == 0)
            return 0;
        uint32_t value = (pixel & mask) >> shift;
        if (bits >= 8)
            return static_cast<uint8_t>(value >> (bits - 8));
        // Repeat the top bits into the low ones so that full intensity stays 255.
        uint32_t wide = 0;
        // With 5 bits, the value 16 is written twice, giving 528 in 10 bits; dropping the lowest 2
        // leaves 132. The value 31 gives 1023 and so 255.
        for (int filled = 0; filled < 8; filled += bits)
            wide = (wide << bits) | value;
        // The number of bits the loop has filled: 8 rounded up to a multiple of bits, such as 10
        // for 5 bits and 12 for 6.
        int total = ((8 + bits - 1) / bits) * bits;
        return static_cast<uint8_t>(wide >> (total - 8));
    }
};

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr size_t kInfoHeaderSize = 40;

} // namespace

// Encodes the picture with libjpeg at the given quality.
std::string EncodeJpeg(const uint8_t* pixels, int width, int height, const PixelLayout& layout, int quality)
{
    // CompressRows reads three bytes at each pixel, so a smaller step is refused. Failures of any
    // kind come back as an empty string.
    if (pixels == nullptr || width <= 0 || height <= 0 || layout.pixelStep < 3)
        return std::string();
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself with malloc, hence
    // the free below, which also accepts null.
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    bool ok = CompressRows(pixels, width, height, layout, quality, row.data(), &output, &outputSize);
    std::string jpeg;
    if (ok && output != nullptr)
        jpeg.assign(reinterpret_cast<const char*>(output), outputSize);
    std::free(output);
    return jpeg;
}

bool JpegSize(const uint8_t* jpeg, size_t size, int& width, int& height)
{
    if (jpeg == nullptr || size == 0)
        return false;
    return DecompressJpeg(jpeg, size, &width, &height, nullptr);
}

bool JpegDecodesWhole(const uint8_t* jpeg, size_t size)
{
    if (jpeg == nullptr || size == 0)
        return false;
    int width = 0, height = 0;
    std::vector<uint8_t> row;
    return DecompressJpeg(jpeg, size, &width, &height, &row);
}

size_t BmpRowStride(int width)
{
    // Rounds the row up to whole 32-bit words: 5 pixels take 15 bytes and give a stride of 16, 4
    // pixels take 12 and stay at 12.
    return (static_cast<size_t>(width) * 24 + 31) / 32 * 4;
}

// Writes the headers and the rows from the bottom up, each padded with zero bytes.
std::string BuildBmpFile(const uint8_t* bgrTopDown, int width, int height)
{
    size_t stride = BmpRowStride(width);
    size_t pixelBytes = stride * static_cast<size_t>(height);
    std::string file;
    // 54 is the 14-byte file header plus the 40-byte info header; the pixels start right behind
    // them. The caller must pass positive sizes and width x height x 3 readable bytes.
    file.reserve(54 + pixelBytes);
    file += "BM";
    PutU32(file, static_cast<uint32_t>(54 + pixelBytes));
    PutU16(file, 0);
    PutU16(file, 0);
    PutU32(file, 54);
    PutU32(file, kInfoHeaderSize);
    PutU32(file, static_cast<uint32_t>(width));
    // A positive height marks the rows as bottom-up, which the loop below has to match.
    PutU32(file, static_cast<uint32_t>(height));
    PutU16(file, 1);
    PutU16(file, 24);
    PutU32(file, kBiRgb);
    PutU32(file, static_cast<uint32_t>(pixelBytes));
    PutU32(file, 2835); // 72 dots per inch
    PutU32(file, 2835);
    PutU32(file, 0);
    PutU32(file, 0);
    size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = height - 1; y >= 0; --y) {
        file.append(reinterpret_cast<const char*>(bgrTopDown) + static_cast<size_t>(y) * rowBytes, rowBytes);
        file.append(stride - rowBytes, '\0');
    }
    return file;
}

// The masks follow a 40-byte header; later header versions carry them inside.
bool DecodeDib(const uint8_t* dib, size_t size, std::vector<uint8_t>& rgb, int& width, int& height)
{
    if (dib == nullptr || size < kInfoHeaderSize)
        return false;
    uint32_t headerSize = ReadU32(dib);
    int32_t w = static_cast<int32_t>(ReadU32(dib + 4));
    int32_t h = static_cast<int32_t>(ReadU32(dib + 8));
    uint16_t bits = ReadU16(dib + 14);
    uint32_t compression = ReadU32(dib + 16);
    uint32_t coloursUsed = ReadU32(dib + 32);
    // INT32_MIN is refused because its negation does not fit an int32_t. No output argument is
    // touched before all checks have passed.
    if (headerSize < kInfoHeaderSize || headerSize > size || w <= 0 || h == 0 || h == INT32_MIN)
        return false;

    uint32_t masks[3] = {0, 0, 0};
    size_t offset = headerSize;
    if (compression == kBiRgb) {
        if (bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else if (bits == 24 || bits == 32) {
            // Pixels are read as little-endian numbers, so the first byte, blue, lands in the
            // lowest bits.
            masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
        } else {
            return false;
        }
        offset += static_cast<size_t>(coloursUsed) * 4; // a colour table is allowed but unused here
    } else if (compression == kBiBitfields) {
        if (bits != 16 && bits != 32)
            return false;
        const uint8_t* maskAt = dib + kInfoHeaderSize;
        // Behind a 40-byte header the three masks push the pixels back by 12 bytes. In a longer
        // header they sit at the same offset of 40 but are already counted in headerSize.
        if (headerSize == kInfoHeaderSize)
            offset += 12;
        if (size < kInfoHeaderSize + 12)
            return false;
        for (int i = 0; i < 3; ++i)
            masks[i] = ReadU32(maskAt + 4 * i);
    } else {
        return false;
    }

    // Widened before negating; a negative height stands for top-down rows.
    size_t absHeight = static_cast<size_t>(h < 0 ? -static_cast<int64_t>(h) : h);
    size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    // Dividing the remaining bytes by the stride, instead of multiplying height by stride, keeps a
    // huge height from overflowing the check.
    if (offset > size || stride == 0 || absHeight > (size - offset) / stride)
        return false;

    Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    size_t bytesPerPixel = bits / 8;
    rgb.assign(static_cast<size_t>(w) * absHeight * 3, 0);
    for (size_t row = 0; row < absHeight; ++row) {
        // Output is always top-down: with a positive height of 3, output row 0 is taken from
        // stored row 2.
        size_t sourceRow = h > 0 ? absHeight - 1 - row : row;
        const uint8_t* source = dib + offset + sourceRow * stride;
        uint8_t* target = rgb.data() + row * static_cast<size_t>(w) * 3;
        for (int32_t x = 0; x < w; ++x, source += bytesPerPixel) {
            uint32_t pixel = 0;
            for (size_t i = 0; i < bytesPerPixel; ++i)
                pixel |= static_cast<uint32_t>(source[i]) << (8 * i);
            *target++ = red.Extract(pixel);
            *target++ = green.Extract(pixel);
            *target++ = blue.Extract(pixel);
        }
    }
    width = w;
    height = static_cast<int>(absHeight);
    return true;
}

bool DibToJpeg(const uint8_t* dib, size_t size, std::string& jpeg)
{
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!DecodeDib(dib, size, rgb, width, height))
        return false;
    std::string encoded = EncodeJpeg(rgb.data(), width, height, PixelLayout{});
    if (encoded.empty())
        return false;
    // Assigned only after both steps have succeeded, so on false the caller's jpeg keeps its
    // content.
    jpeg = std::move(encoded);
    return true;
}

} // namespace imaging
