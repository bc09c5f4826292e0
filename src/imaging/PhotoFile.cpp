#include "imaging/PhotoFile.h"

#include "imaging/ImageCodec.h"

#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_PNG_Image.H>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace imaging {
namespace {

enum class Kind { Unknown, Jpeg, Png, Bmp };

const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint32_t LittleEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t LittleEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

Kind KindOf(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return Kind::Jpeg;
    if (bytes.size() >= sizeof kPngSignature && std::memcmp(p, kPngSignature, sizeof kPngSignature) == 0)
        return Kind::Png;
    if (bytes.size() >= 2 && p[0] == 'B' && p[1] == 'M')
        return Kind::Bmp;
    return Kind::Unknown;
}

// The size the picture's header gives; false when the header is cut short.
bool HeaderSize(Kind kind, const std::string& bytes, long long& width, long long& height)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    switch (kind) {
    case Kind::Jpeg: {
        int w = 0, h = 0;
        if (!JpegSize(p, bytes.size(), w, h))
            return false;
        width = w, height = h;
        return true;
    }
    case Kind::Png:
        // The first chunk is IHDR: its width and height follow the chunk's length and type.
        if (bytes.size() < 24 || std::memcmp(p + 12, "IHDR", 4) != 0)
            return false;
        width = BigEndian32(p + 16), height = BigEndian32(p + 20);
        return true;
    case Kind::Bmp:
        if (bytes.size() < 26)
            return false;
        // The oldest information header (12 bytes) has 16-bit sizes; later ones signed 32-bit
        // sizes, the height negative for rows stored from the top.
        if (LittleEndian32(p + 14) == 12) {
            width = LittleEndian16(p + 18), height = LittleEndian16(p + 20);
        } else {
            width = static_cast<int32_t>(LittleEndian32(p + 18));
            height = static_cast<int32_t>(LittleEndian32(p + 22));
            if (height < 0)
                height = -height;
        }
        return true;
    case Kind::Unknown: break;
    }
    return false;
}

const char* FormatName(Kind kind)
{
    switch (kind) {
    case Kind::Jpeg: return "JPEG";
    case Kind::Png: return "PNG";
    case Kind::Bmp: return "BMP";
    case Kind::Unknown: break;
    }
    return "";
}

bool Decoded(Fl_RGB_Image& image)
{
    return !image.fail() && image.w() > 0 && image.h() > 0 && image.count() > 0 && image.data()[0];
}

} // namespace

PhotoFile ReadPhotoFile(const std::string& path)
{
    PhotoFile photo;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return photo;
    const std::streamoff length = in.tellg();
    if (length < 0)
        return photo;
    if (static_cast<unsigned long long>(length) > kMaxPhotoFileBytes) {
        photo.outcome = PhotoFileOutcome::TooLarge;
        return photo;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return photo;

    const Kind kind = KindOf(bytes);
    photo.format = FormatName(kind);
    if (kind == Kind::Unknown) {
        photo.outcome = PhotoFileOutcome::NotAPicture;
        return photo;
    }
    long long width = 0, height = 0;
    if (!HeaderSize(kind, bytes, width, height) || width <= 0 || height <= 0) {
        photo.outcome = PhotoFileOutcome::Damaged;
        return photo;
    }
    // Decoding allocates every pixel: a header that claims a huge picture is refused first.
    if (width * height > kMaxPhotoPixels) {
        photo.outcome = PhotoFileOutcome::TooLarge;
        return photo;
    }

    photo.outcome = PhotoFileOutcome::Damaged;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (kind == Kind::Jpeg) {
        // Kept as it is; the toolkit's JPEG reader does not know where the bytes end, so a JPEG cut
        // short is refused here.
        if (JpegDecodesWhole(data, bytes.size())) {
            photo.jpeg = std::move(bytes);
            photo.outcome = PhotoFileOutcome::Jpeg;
        }
        return photo;
    }
    std::unique_ptr<Fl_RGB_Image> image;
    if (kind == Kind::Png)
        image = std::make_unique<Fl_PNG_Image>(nullptr, data, static_cast<int>(bytes.size()));
    else
        image = std::make_unique<Fl_BMP_Image>(path.c_str()); // the toolkit reads BMP only from a file
    if (!Decoded(*image))
        return photo;
    photo.jpeg = ToolkitImageToJpeg(*image);
    if (!photo.jpeg.empty())
        photo.outcome = PhotoFileOutcome::Converted;
    return photo;
}

// Alpha is laid over white, as the photo box's background would show it.
std::string ToolkitImageToJpeg(const Fl_RGB_Image& image)
{
    const int width = image.w(), height = image.h(), depth = image.d();
    if (image.count() < 1 || width <= 0 || height <= 0 || depth < 1 || depth > 4)
        return std::string();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(image.data()[0]);
    const size_t stride = image.ld() ? static_cast<size_t>(image.ld()) : static_cast<size_t>(width) * depth;
    const bool grey = depth < 3;
    const bool alpha = depth == 2 || depth == 4;
    const auto over = [](uint8_t value, uint8_t opacity) {
        return static_cast<uint8_t>((value * opacity + 255 * (255 - opacity) + 127) / 255);
    };
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint8_t* target = rgb.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x, source += depth) {
            const uint8_t opacity = alpha ? source[depth - 1] : 255;
            *target++ = over(source[0], opacity);
            *target++ = over(grey ? source[0] : source[1], opacity);
            *target++ = over(grey ? source[0] : source[2], opacity);
        }
    }
    return EncodeJpeg(rgb.data(), width, height, PixelLayout{});
}

} // namespace imaging
