/*
 * Checks how photo files are sorted into kept, converted and refused, and how JPEG headers and
 * cut-short JPEG data are judged. The samples are made at run time in a temporary folder, partly
 * by ImageMagick's convert command and partly from hand-built bytes, so that command must be
 * installed. ReadPhotoFile is then given each path, and the JPEG it returns is decoded again
 * through FLTK to compare its size and centre colour. Colours are compared with a tolerance
 * because JPEG compression is lossy.
 */
#include "imaging/ImageCodec.h"
#include "imaging/PhotoFile.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <FL/Fl_JPEG_Image.H>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using imaging::PhotoFileOutcome;

// The pixel at the centre of a JPEG, as red-green-blue; 0xFFFFFFFF when it does not decode.
uint32_t CentreOf(const std::string& jpeg, int& width, int& height)
{
    // The null name keeps the image out of FLTK's shared image list. No length is passed with the
    // data.
    Fl_JPEG_Image image(nullptr, reinterpret_cast<const unsigned char*>(jpeg.data()));
    width = image.w(), height = image.h();
    // A grey JPEG has a single channel, so it also ends here instead of being read past its pixel.
    if (image.w() <= 0 || image.count() < 1 || image.d() < 3)
        return 0xFFFFFFFF;
    // Rows are taken as unpadded: for 40x30 with three channels the offset is (15 * 40 + 20) * 3 =
    // 1860.
    const auto* p = reinterpret_cast<const uint8_t*>(image.data()[0]) +
                    (static_cast<size_t>(image.h() / 2) * image.w() + image.w() / 2) * image.d();
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

bool Near(uint32_t a, uint32_t b)
{
    // The shift binds tighter than the mask, so one channel is isolated at a time. The int casts
    // let the difference go negative; 0x80 against 0x98 differs by 24 and still passes.
    for (int shift : {16, 8, 0})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 24)
            return false;
    return true;
}

// A PNG signature and IHDR chunk that claim a picture of width x height, and nothing more.
std::string PngHeader(uint32_t width, uint32_t height)
{
    // The explicit length of 16 keeps the zero bytes, at which a plain C string would end. The
    // 0x0D is the length of the IHDR data: 4 + 4 + 5 = 13 bytes.
    std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    // PNG stores numbers with the high byte first, so 100000 becomes 00 01 86 A0.
    for (uint32_t value : {width, height})
        for (int shift : {24, 16, 8, 0})
            bytes += static_cast<char>(value >> shift & 0xFF);
    // Eight bits per channel, truecolour, then default compression, filter and no interlacing. The
    // result is 29 bytes long, without the chunk's checksum.
    return bytes + std::string("\x08\x02\0\0\0", 5);
}

} // namespace

// Every kind of photo file the user may choose: JPEG kept as it is, PNG and BMP of the usual
// kinds converted to JPEG (transparency over white), anything else refused with the reason.
TEST(PhotoFile, KeepsJpegConvertsPngAndBmpAndRefusesTheRest)
{
    CTempFolder folder;
    struct Made {
        const char* file;
        const char* convert; // ImageMagick's arguments before the output
    };
    const Made made[] = {
        {"photo.jpg", "-size 40x30 xc:'rgb(200,30,10)' jpg:"},
        {"truecolor.png", "-size 40x30 xc:'rgb(10,30,200)' png24:"},
        {"palette.png", "-size 40x30 xc:'rgb(10,30,200)' png8:"},
        {"grey.png", "-size 40x30 xc:'gray(50%)' -type Grayscale png:"},
        {"transparent.png", "-size 40x30 xc:'rgba(10,30,200,0)' png32:"},
        {"truecolor.bmp", "-size 40x30 xc:'rgb(30,200,10)' -type truecolor bmp3:"},
        {"palette.bmp", "-size 40x30 xc:'rgb(30,200,10)' -type palette bmp3:"},
        {"version5.bmp", "-size 40x30 xc:'rgb(30,200,10)' bmp:"},
    };
    // A shell is needed to strip the quotes inside the argument strings. The output path lands
    // directly behind the format prefix, as in png24:'path', so that prefix and not the extension
    // decides what is written.
    for (const Made& m : made)
        ASSERT_EQ(RunCommand({"sh", "-c", std::string("convert ") + m.convert + "'" + folder.File(m.file) + "'"}), 0)
            << m.file;
    const std::string jpeg = CTempFolder::Read(folder.File("photo.jpg"));
    // The extension contradicts the content, so the expected Jpeg outcome shows that the bytes
    // decide.
    folder.Write("jpeg-named.png", jpeg);
    folder.Write("cut-short.jpg", jpeg.substr(0, jpeg.size() / 2));
    const std::string png = CTempFolder::Read(folder.File("truecolor.png"));
    // Sixty bytes cover the signature and the complete 25-byte IHDR chunk, which end at byte 33,
    // but not the whole picture.
    folder.Write("cut-short.png", png.substr(0, 60));
    folder.Write("note.txt", "not a picture");
    folder.Write("empty.jpg", "");
    // The file is tiny, so TooLarge can only come from the claimed dimensions; their product,
    // 10,000,000,000 pixels, does not fit in 32 bits.
    folder.Write("huge.png", PngHeader(100000, 100000));
    folder.Write("zero-width.png", PngHeader(0, 30));
    folder.Write("header-only.bmp", std::string("BM\0\0\0\0", 6));

    struct Row {
        const char* file;
        PhotoFileOutcome outcome;
        const char* format;
        // Written as 0xRRGGBB, so rgb(200,30,10) becomes 0xC81E0A.
        uint32_t centre; // of the JPEG given, when there is one
    };
    const Row rows[] = {
        {"photo.jpg", PhotoFileOutcome::Jpeg, "JPEG", 0xC81E0A},
        {"jpeg-named.png", PhotoFileOutcome::Jpeg, "JPEG", 0xC81E0A},
        {"truecolor.png", PhotoFileOutcome::Converted, "PNG", 0x0A1EC8},
        {"palette.png", PhotoFileOutcome::Converted, "PNG", 0x0A1EC8},
        {"grey.png", PhotoFileOutcome::Converted, "PNG", 0x808080},
        {"transparent.png", PhotoFileOutcome::Converted, "PNG", 0xFFFFFF},
        {"truecolor.bmp", PhotoFileOutcome::Converted, "BMP", 0x1EC80A},
        {"palette.bmp", PhotoFileOutcome::Converted, "BMP", 0x1EC80A},
        {"version5.bmp", PhotoFileOutcome::Converted, "BMP", 0x1EC80A},
        {"cut-short.jpg", PhotoFileOutcome::Damaged, "JPEG", 0},
        {"cut-short.png", PhotoFileOutcome::Damaged, "PNG", 0},
        {"zero-width.png", PhotoFileOutcome::Damaged, "PNG", 0},
        {"header-only.bmp", PhotoFileOutcome::Damaged, "BMP", 0},
        {"huge.png", PhotoFileOutcome::TooLarge, "PNG", 0},
        {"note.txt", PhotoFileOutcome::NotAPicture, "", 0},
        {"empty.jpg", PhotoFileOutcome::NotAPicture, "", 0},
        {"missing.jpg", PhotoFileOutcome::Unreadable, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const imaging::PhotoFile photo = imaging::ReadPhotoFile(folder.File(row.file));
        EXPECT_EQ(photo.outcome, row.outcome);
        EXPECT_EQ(photo.format, row.format);
        const bool given = row.outcome == PhotoFileOutcome::Jpeg || row.outcome == PhotoFileOutcome::Converted;
        // A refused file must carry no JPEG bytes, and there is nothing to decode for the checks
        // below.
        if (!given) {
            EXPECT_TRUE(photo.jpeg.empty());
            continue;
        }
        if (row.outcome == PhotoFileOutcome::Jpeg) {
            EXPECT_EQ(photo.jpeg, jpeg) << "a JPEG is kept byte for byte";
        }
        int width = 0, height = 0;
        const uint32_t centre = CentreOf(photo.jpeg, width, height);
        EXPECT_TRUE(Near(centre, row.centre)) << std::hex << centre;
        EXPECT_EQ(width, 40);
        EXPECT_EQ(height, 30);
    }
}

// A file larger than a photo may be is refused before it is read.
TEST(PhotoFile, RefusesAFileLargerThanTheLimit)
{
    CTempFolder folder;
    const std::string path = folder.Write("large.png", PngHeader(40, 30));
    // Extending the file pads it with zeros to one byte over the limit. The header claims just
    // 40x30, so the dimensions cannot be the cause of the refusal.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(imaging::kMaxPhotoFileBytes) + 1), 0);
    EXPECT_EQ(imaging::ReadPhotoFile(path).outcome, PhotoFileOutcome::TooLarge);
}

TEST(JpegHeader, GivesTheSizeWithoutDecodingAndTellsAJpegCutShort)
{
    CTempFolder folder;
    ASSERT_EQ(RunCommand({"convert", "-size", "64x48", "plasma:", "jpg:" + folder.File("a.jpg")}), 0);
    const std::string jpeg = CTempFolder::Read(folder.File("a.jpg"));
    const auto* data = reinterpret_cast<const uint8_t*>(jpeg.data());
    int width = 0, height = 0;
    ASSERT_TRUE(imaging::JpegSize(data, jpeg.size(), width, height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_TRUE(imaging::JpegDecodesWhole(data, jpeg.size()));
    // Dropping the tail removes the end marker and the last of the compressed data while the
    // header stays intact.
    EXPECT_FALSE(imaging::JpegDecodesWhole(data, jpeg.size() - 200));
    // Ten bytes cannot hold the start marker and a frame header up to its width, which takes at
    // least eleven.
    EXPECT_FALSE(imaging::JpegSize(data, 10, width, height));
    EXPECT_FALSE(imaging::JpegSize(reinterpret_cast<const uint8_t*>("text"), 4, width, height));
}
