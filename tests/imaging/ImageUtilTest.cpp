/*
 * Exercises the image helpers end to end: pixel reordering, JPEG and BMP output, DIB decoding, and
 * handing a target to the desktop's opener. Expected results come from small hand-written byte
 * tables or from reading the output back by another route, such as FLTK's JPEG decoder or
 * ImageMagick. JPEG colours are compared with a tolerance because the format is lossy; the other
 * pixel data must match byte for byte. The opener tests change PATH for the whole process and put
 * it back before they end.
 */
#include "imaging/CImageUtil.h"
#include "imaging/ImageCodec.h"
#include "platform/ProgramFolder.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <FL/Fl_JPEG_Image.H>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

// What ImageMagick says of a file: format, width and height.
std::string Identify(const std::string& path)
{
    std::string result;
    // The format string ends without a newline, so callers can compare the whole output, as in
    // "JPEG 33 17".
    RunCommand({"identify", "-format", "%m %w %h", path}, &result);
    return result;
}

// The zero defaults double as the failure result of DecodeJpeg; tests check the width before they
// touch the pixels.
struct Decoded {
    int width = 0, height = 0, depth = 0;
    Bytes pixels;
};

Decoded DecodeJpeg(const std::string& jpeg)
{
    Decoded decoded;
    // The decoder is given no length, so the string has to hold a complete JPEG. The null name
    // keeps the image out of FLTK's shared image list.
    Fl_JPEG_Image image(nullptr, reinterpret_cast<const unsigned char*>(jpeg.data()));
    if (image.w() <= 0 || image.count() < 1)
        return decoded;
    decoded.width = image.w();
    decoded.height = image.h();
    decoded.depth = image.d();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(image.data()[0]);
    // The pixels are copied because the image frees its own when the function returns.
    decoded.pixels.assign(data, data + static_cast<size_t>(image.w()) * image.h() * image.d());
    return decoded;
}

// A width x height picture of red-green-blue pixels whose left half is one colour and right half another.
Bytes HalfAndHalf(int width, int height, uint32_t left, uint32_t right)
{
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // An odd width gives the extra column to the right: for 33 the left half has 16
            // columns and the right 17.
            uint32_t c = x < width / 2 ? left : right;
            pixels.push_back(static_cast<uint8_t>(c >> 16));
            pixels.push_back(static_cast<uint8_t>(c >> 8));
            pixels.push_back(static_cast<uint8_t>(c));
        }
    return pixels;
}

// True when the decoded pixel is within a JPEG's tolerance of the colour.
bool Near(const Decoded& image, int x, int y, uint32_t color)
{
    // The point must lie inside the picture and the depth must be at least 3, as neither is
    // checked here.
    const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * image.depth;
    int expected[3] = {int(color >> 16 & 0xFF), int(color >> 8 & 0xFF), int(color & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - expected[i]) > 24)
            return false;
    return true;
}

} // namespace

TEST(MirrorAndSwap, ReordersPixelsInPlace)
{
    struct Row {
        const char* name;
        int width, height, bits;
        bool mirror;
        Bytes before, after;
    };
    // Mirroring reverses the pixels of each row, and 24-bit data also has its first and third
    // bytes exchanged, mirrored or not. So 1 2 3 | 4 5 6 | 7 8 9 becomes 7 8 9 | 4 5 6 | 1 2 3 and
    // then 9 8 7 | 6 5 4 | 3 2 1. With 32 bits the fourth byte stays in its place: 4 and 8 do not
    // move.
    const Row rows[] = {
        {"24-bit swap only", 2, 1, 24, false, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {"24-bit mirror then swap", 3, 1, 24, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"24-bit rows mirror separately", 2, 2, 24, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}},
        {"16-bit unchanged without mirror", 3, 1, 16, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"16-bit mirror moves whole pixels", 3, 1, 16, true, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
        {"32-bit mirror moves first three bytes", 2, 1, 32, true, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 4, 1, 2, 3, 8}},
        {"8-bit mirror", 3, 1, 8, true, {1, 2, 3}, {3, 2, 1}},
    };
    for (const Row& row : rows) {
        // The function works in place, so it gets a copy and the table stays constant.
        Bytes pixels = row.before;
        CImageUtil::MirrorAndSwap(row.width, row.height, row.bits, pixels.data(), row.mirror);
        EXPECT_EQ(pixels, row.after) << row.name;
    }
}

TEST(JpegOutput, BytesAndFilesDecodeToTheSamePicture)
{
    CTempFolder folder;
    // Odd sizes on purpose: a row is 99 bytes, not a multiple of 4, and neither side is a multiple
    // of the 8-pixel JPEG block. A mistake in row length would shift the colours.
    const int width = 33, height = 17;
    Bytes rgb = HalfAndHalf(width, height, 0xFF0000, 0x0000FF);

    std::string jpeg = CImageUtil::GetInstance().RgbToJpegBytes(3, width, height, rgb.data());
    Decoded fromBytes = DecodeJpeg(jpeg);
    // Near indexes the pixels without a range check, so a wrong width has to end the test first.
    ASSERT_EQ(fromBytes.width, width);
    EXPECT_EQ(fromBytes.height, height);
    EXPECT_TRUE(Near(fromBytes, 2, 2, 0xFF0000));
    EXPECT_TRUE(Near(fromBytes, width - 3, height - 3, 0x0000FF));
    // No components, or no width, gives an empty string instead of a JPEG.
    EXPECT_TRUE(CImageUtil::GetInstance().RgbToJpegBytes(0, width, height, rgb.data()).empty());
    EXPECT_TRUE(CImageUtil::GetInstance().RgbToJpegBytes(3, 0, height, rgb.data()).empty());

    // The file encoder takes red first and leaves the buffer with red and blue exchanged.
    std::string path = folder.File("out.jpeg");
    Bytes buffer = rgb;
    testing::internal::CaptureStdout();
    ASSERT_EQ(CImageUtil::GetInstance().SaveRgbAsJpegFile(buffer.data(), width, height, 24, path), 0);
    // The message names fixed files whatever path was passed in.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Successfully converted input.bmp to output.jpg\n");
    // Exchanging red and blue in this picture is the same as exchanging its two halves' colours,
    // which gives an exact expected buffer.
    EXPECT_EQ(buffer, HalfAndHalf(width, height, 0x0000FF, 0xFF0000));
    EXPECT_EQ(Identify(path), "JPEG 33 17");
    Decoded fromFile = DecodeJpeg(CTempFolder::Read(path));
    ASSERT_EQ(fromFile.width, width);
    EXPECT_TRUE(Near(fromFile, 2, 2, 0xFF0000));
    EXPECT_TRUE(Near(fromFile, width - 3, 2, 0x0000FF));
}

TEST(JpegOutput, FileFailuresReturnOne)
{
    CTempFolder folder;
    Bytes rgb(4 * 4 * 3, 100);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CImageUtil::GetInstance().SaveRgbAsJpegFile(rgb.data(), 4, 4, 24, folder.File("missing/out.jpeg")), 1);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the status code open.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Failed to save output.jpg. Status code: ", 0), 0u);
    testing::internal::CaptureStderr();
    // A depth of 16 is refused before anything is written; the stat call below confirms that no
    // file appears.
    EXPECT_EQ(CImageUtil::GetInstance().SaveRgbAsJpegFile(rgb.data(), 4, 4, 16, folder.File("out.jpeg")), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to load input.bmp\n");
    struct stat info;
    EXPECT_NE(stat(folder.File("out.jpeg").c_str(), &info), 0);
}

TEST(BmpOutput, WritesPaddedBottomUpRows)
{
    CTempFolder folder;
    // 5 x 2 pixels: 15 bytes a row, padded to 16 in the file. Blue-green-red like a DIB.
    Bytes bgr;
    // Pixel i is (i, 100 + i, 200 + i), so each byte tells both its pixel and its channel.
    for (int i = 0; i < 10; ++i) {
        bgr.push_back(static_cast<uint8_t>(i));
        bgr.push_back(static_cast<uint8_t>(100 + i));
        bgr.push_back(static_cast<uint8_t>(200 + i));
    }
    CImageUtil& util = CImageUtil::GetInstance();
    CDeviceBitmap bitmap = util.CreateBitmapFromRgb(bgr.data(), 5, 2);
    std::string path = folder.File("out.bmp");
    ASSERT_EQ(util.SaveBitmapAsBmpFile(path, bitmap), 0);
    std::string file = CTempFolder::Read(path);
    // 14 bytes of file header, 40 of information header and two rows of 16 make 86.
    ASSERT_EQ(file.size(), 54u + 2 * 16);
    // Reads a little-endian number. Each char goes through uint8_t first, since a signed char of
    // 0x80 or more would otherwise spread its sign into the upper bytes.
    auto u32 = [&file](size_t at) {
        return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
               uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
    };
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 86u);    // file size
    EXPECT_EQ(u32(10), 54u);   // pixel offset
    EXPECT_EQ(u32(14), 40u);   // information header
    EXPECT_EQ(u32(18), 5u);    // width
    EXPECT_EQ(u32(22), 2u);    // height, positive: bottom-up
    EXPECT_EQ(uint8_t(file[28]), 24);
    // The first stored row is the bottom one (pixels 5..9), then a zero pad byte.
    EXPECT_EQ(uint8_t(file[54]), 5);
    EXPECT_EQ(uint8_t(file[54 + 15]), 0);
    // Byte 70 begins the second stored row, which is the top of the picture; its first pixel has
    // blue 0.
    EXPECT_EQ(uint8_t(file[54 + 16]), 0);
    EXPECT_EQ(Identify(path), "BMP3 5 2");

    // Read back through the DIB decoder: the same pixels, red first, top row first.
    Bytes rgb;
    int w = 0, h = 0;
    // A DIB is a BMP without the 14-byte file header, hence the offset.
    ASSERT_TRUE(imaging::DecodeDib(reinterpret_cast<const uint8_t*>(file.data()) + 14, file.size() - 14, rgb, w, h));
    ASSERT_EQ(rgb.size(), bgr.size());
    for (size_t i = 0; i < rgb.size(); i += 3)
        EXPECT_EQ((Bytes{rgb[i], rgb[i + 1], rgb[i + 2]}), (Bytes{bgr[i + 2], bgr[i + 1], bgr[i]}));

    // An empty bitmap and a folder that does not exist both give 1.
    EXPECT_EQ(util.SaveBitmapAsBmpFile(folder.File("empty.bmp"), CDeviceBitmap{}), 1);
    EXPECT_EQ(util.SaveBitmapAsBmpFile(folder.File("missing/out.bmp"), bitmap), 1);
}

namespace {

void Put32(Bytes& out, uint32_t v)
{
    // Lowest byte first, as DIB headers need: 0xF800 becomes 00 F8 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An information header of the given size (40, or 124 for version 5) with masks inside when present.
Bytes DibHeader(uint32_t size, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                const uint32_t* masks = nullptr)
{
    Bytes h;
    Put32(h, size);
    Put32(h, static_cast<uint32_t>(width));
    // A negative height marks rows stored top first. The cast keeps its two's complement form, so
    // -2 is written as FE FF FF FF.
    Put32(h, static_cast<uint32_t>(height));
    h.push_back(1), h.push_back(0);
    h.push_back(static_cast<uint8_t>(bits)), h.push_back(0);
    Put32(h, compression);
    // Twenty bytes are written so far; the remaining fields of the basic header stay zero.
    h.resize(40, 0);
    // In a longer header the masks occupy bytes 40 to 51. A 40-byte header has no room for them,
    // so a test that needs them joins them on behind it.
    if (size > 40) {
        for (int i = 0; i < 3; ++i)
            Put32(h, masks ? masks[i] : 0);
        h.resize(size, 0);
    }
    return h;
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(DibConversion, DecodesPlainRgbAndBitFieldsAndRefusesTheRest)
{
    const uint32_t bgrxMasks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    const uint32_t rgb565Masks[3] = {0xF800, 0x07E0, 0x001F};
    // Two rows of three pixels; expected top row first: (10,20,30) (40,50,60) (70,80,90), then (1,2,3) x 3.
    const Bytes expected = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    // Three 24-bit pixels take 9 bytes and are padded to 12. The bottom row comes first, so
    // (1,2,3) precedes the top row, each pixel in blue-green-red order.
    const Bytes rows24BottomUp = {3, 2, 1, 3, 2, 1, 3, 2, 1, 0, 0, 0, 30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0};
    // Four bytes a pixel need no row padding; the fourth byte is unused.
    const Bytes rows32TopDown = {30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0};
    Bytes masksAfter;
    for (uint32_t m : bgrxMasks)
        Put32(masksAfter, m);
    // RGB565 of white and black, two pixels, one row padded to 4 bytes.
    const Bytes white565 = {0xFF, 0xFF, 0x00, 0x00};

    struct Row {
        const char* name;
        Bytes dib;
        bool ok;
        Bytes rgb;
    };
    // Compression 0 is plain RGB, 1 is 8-bit run-length coding and 3 is bit fields. The refused
    // rows also cover data that ends early: 3 x 2 at 24 bits needs 24 bytes of pixels but gets 12,
    // and the cut-off masks row has nothing at all behind its header.
    const std::vector<Row> rows = {
        {"24-bit bottom-up, rows padded", Join(DibHeader(40, 3, 2, 24, 0), rows24BottomUp), true, expected},
        {"32-bit top-down", Join(DibHeader(40, 3, -2, 32, 0), rows32TopDown), true, expected},
        {"32-bit bit fields after a 40-byte header", Join(Join(DibHeader(40, 3, -2, 32, 3), masksAfter), rows32TopDown),
         true, expected},
        {"32-bit bit fields inside a version-5 header", Join(DibHeader(124, 3, -2, 32, 3, bgrxMasks), rows32TopDown),
         true, expected},
        {"16-bit bit fields 5-6-5", Join(DibHeader(124, 2, 1, 16, 3, rgb565Masks), white565), true,
         {255, 255, 255, 0, 0, 0}},
        {"run-length compression refused", Join(DibHeader(40, 3, 2, 8, 1), Bytes(64, 0)), false, {}},
        {"8-bit palette refused", Join(DibHeader(40, 3, 2, 8, 0), Bytes(64, 0)), false, {}},
        {"pixels shorter than the header says", Join(DibHeader(40, 3, 2, 24, 0), Bytes(12, 0)), false, {}},
        {"masks cut off", DibHeader(40, 3, 2, 32, 3), false, {}},
        {"header only", Bytes(20, 0), false, {}},
        {"zero width", Join(DibHeader(40, 0, 2, 24, 0), rows24BottomUp), false, {}},
    };
    for (const Row& row : rows) {
        Bytes rgb;
        int w = 0, h = 0;
        bool ok = imaging::DecodeDib(row.dib.data(), row.dib.size(), rgb, w, h);
        ASSERT_EQ(ok, row.ok) << row.name;
        if (ok) {
            EXPECT_EQ(rgb, row.rgb) << row.name;
        }

        // A marker value shows that a refused DIB leaves the caller's string alone.
        std::string jpeg = "unchanged";
        EXPECT_EQ(imaging::DibToJpeg(row.dib.data(), row.dib.size(), jpeg), row.ok) << row.name;
        if (row.ok) {
            // Only the size is compared, because JPEG would not return these tiny pictures'
            // colours exactly.
            Decoded decoded = DecodeJpeg(jpeg);
            EXPECT_EQ(decoded.width, w) << row.name;
            EXPECT_EQ(decoded.height, h) << row.name;
        } else {
            EXPECT_EQ(jpeg, "unchanged") << row.name;
        }
    }
}

TEST(OpenWithShell, HandsTheTargetOverAsOneArgumentWithoutAShell)
{
    CTempFolder folder;
    std::string record = folder.File("args.txt");
    // A stand-in opener on PATH that records each argument on a line of its own.
    std::string opener = folder.Write("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                      record + ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n");
    chmod(opener.c_str(), 0755);
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder goes in front so that this xdg-open is found first; the old entries stay because
    // the script itself needs mv.
    setenv("PATH", (folder.Path() + ":" + oldPath).c_str(), 1);

    const std::string pwned = folder.File("pwned");
    // Spaces, a semicolon and $(id) would each change the outcome if a shell parsed the target,
    // and é checks the conversion from wide characters.
    const std::wstring target = L"/tmp/a folder; touch " + std::wstring(pwned.begin(), pwned.end()) + L" $(id) é";
    EXPECT_TRUE(CImageUtil::GetInstance().OpenWithShell(target));
    std::string recorded;
    // The call may return before the opener has finished, so the record is polled every 10 ms for
    // up to about two seconds.
    for (int i = 0; i < 200 && recorded.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        recorded = CTempFolder::Read(record);
    }
    setenv("PATH", oldPath.c_str(), 1);
    // The script prints one line per argument, so a split target would add line breaks. The é
    // arrives as the UTF-8 bytes C3 A9.
    EXPECT_EQ(recorded, "/tmp/a folder; touch " + folder.File("pwned") + " $(id) \xC3\xA9\n");
    struct stat info;
    // Had a shell run the touch command, this file would exist.
    EXPECT_NE(stat(folder.File("pwned").c_str(), &info), 0);
}

TEST(OpenWithShell, ReportsAnOpenerThatCannotBeStarted)
{
    CTempFolder folder;
    // A folder with an xdg-open that may not be run, and one with none at all.
    ASSERT_EQ(mkdir(folder.File("locked").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.File("empty").c_str(), 0755), 0);
    std::string notRunnable = folder.Write("locked/xdg-open", "#!/bin/sh\nexit 0\n");
    // Without an execute bit the file can be found but not started.
    chmod(notRunnable.c_str(), 0644);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const char* sub : {"locked", "empty"}) {
        // PATH is replaced, not extended, so an xdg-open installed on the machine cannot be picked
        // up instead.
        setenv("PATH", folder.File(sub).c_str(), 1);
        // The narrow and the wide overload must both report the failure.
        EXPECT_FALSE(CImageUtil::GetInstance().OpenWithShell(std::string("https://example.org/"))) << sub;
        EXPECT_FALSE(CImageUtil::GetInstance().OpenWithShell(std::wstring(L"/tmp/é"))) << sub;
    }
    setenv("PATH", oldPath.c_str(), 1);
}
