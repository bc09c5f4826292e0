#include "imaging/CImageUtil.h"

#include "imaging/ImageCodec.h"
#include "imaging/PhotoFile.h"
#include "log/CFileLogMsg.h"
#include "platform/ShellOpen.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

// Receives the FL_PASTE of a clipboard picture and keeps it as JPEG bytes.
class CPasteReceiver : public Fl_Widget {
public:
    CPasteReceiver() : Fl_Widget(0, 0, 1, 1) {}
    void draw() override {}
    int handle(int event) override
    {
        if (event != FL_PASTE)
            return Fl_Widget::handle(event);
        m_arrived = true;
        if (Fl::event_clipboard_type() == Fl::clipboard_image && Fl::event_clipboard() != nullptr) {
            // The receiver owns the pasted image.
            std::unique_ptr<Fl_RGB_Image> image(static_cast<Fl_RGB_Image*>(Fl::event_clipboard()));
            m_jpeg = imaging::ToolkitImageToJpeg(*image);
        }
        return 1;
    }
    bool m_arrived = false;
    std::string m_jpeg;
};

// Bytes from one pixel to the next for a bit depth; 0 below 8 bits.
size_t PixelBytes(int bitsPerPixel)
{
    return bitsPerPixel > 0 ? static_cast<size_t>(bitsPerPixel / 8) : 0;
}

} // namespace

CImageUtil& CImageUtil::GetInstance()
{
    static CImageUtil* instance = new CImageUtil();
    return *instance;
}

// True when the clipboard held a picture (PNG or BMP as X11 offers it); bytes then holds it as
// JPEG. Otherwise false and bytes is left as it was. Needs the display.
bool CImageUtil::ReadClipboardImage(std::string& bytes)
{
    fl_open_display();
    fl_register_images();
    // Asking the clipboard owner needs a shown window of ours as the requestor.
    std::unique_ptr<Fl_Window> requestor;
    if (Fl::first_window() == nullptr) {
        Fl_Group* openGroup = Fl_Group::current();
        Fl_Group::current(nullptr);
        requestor = std::make_unique<Fl_Window>(-100, -100, 1, 1);
        requestor->end();
        requestor->border(0);
        requestor->show();
        Fl_Group::current(openGroup);
    }
    if (!Fl::clipboard_contains(Fl::clipboard_image))
        return false;
    std::fputs("[*] BITMAPINFO format is available\n", stdout);

    Fl_Group* openGroup = Fl_Group::current();
    Fl_Group::current(nullptr);
    CPasteReceiver receiver;
    Fl_Group::current(openGroup);
    Fl::paste(receiver, 1, Fl::clipboard_image);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPasteWaitSeconds);
    while (!receiver.m_arrived && std::chrono::steady_clock::now() < deadline)
        Fl::wait(0.02);
    if (!receiver.m_arrived) {
        std::printf("[!] GetClipboardData failed (err %d)\n", ETIMEDOUT);
        return false;
    }
    if (receiver.m_jpeg.empty())
        return false;
    bytes = receiver.m_jpeg;
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CImageUtil::ReadClipboardImage::%zu JPEG bytes",
                                           bytes.size());
    return true;
}

// JPEG bytes of width x height pixels of three bytes each (red, green, blue); empty on failure. The
// bytes per pixel only name the depth of the intermediate picture; the buffer always holds 3 bytes
// per pixel.
std::string CImageUtil::RgbToJpegBytes(int bytesPerPixel, int width, int height, const uint8_t* pixels)
{
    if (bytesPerPixel <= 0)
        return std::string();
    return imaging::EncodeJpeg(pixels, width, height, imaging::PixelLayout{});
}

// Encodes red-green-blue pixels of 24 (or 32) bits into a JPEG file; 0 on success, 1 on failure.
// Like the encoder it stands for, it exchanges red and blue in the buffer itself first, so the buffer
// holds blue-green-red pixels afterwards.
int CImageUtil::SaveRgbAsJpegFile(uint8_t* pixels, int width, int height, int bitsPerPixel,
                                  const std::string& path)
{
    MirrorAndSwap(width, height, bitsPerPixel, pixels, false);
    size_t step = PixelBytes(bitsPerPixel);
    if (pixels == nullptr || width <= 0 || height <= 0 || step < 3) {
        std::cerr << "Failed to load input.bmp" << std::endl;
        return 1;
    }
    imaging::PixelLayout layout;
    layout.pixelStep = step;
    layout.blueFirst = true;
    std::string jpeg = imaging::EncodeJpeg(pixels, width, height, layout);
    int status = 0;
    if (jpeg.empty()) {
        status = EINVAL;
    } else {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
        out.close();
        if (!out)
            status = errno ? errno : EIO;
    }
    if (status != 0) {
        std::cerr << "Failed to save output.jpg. Status code: " << status << std::endl;
        return 1;
    }
    std::cout << "Successfully converted input.bmp to output.jpg" << std::endl;
    return 0;
}

// With mirror, reverses the pixels of every row; then, for 3-byte pixels only, exchanges the first
// and third byte of every pixel. The buffer holds width x height pixels of bits / 8 bytes, unpadded.
void CImageUtil::MirrorAndSwap(int width, int height, int bitsPerPixel, uint8_t* pixels, bool mirror)
{
    size_t step = PixelBytes(bitsPerPixel);
    if (pixels == nullptr || width <= 0 || height <= 0 || step == 0)
        return;
    size_t rowBytes = static_cast<size_t>(width) * step;
    // Pixels of 3 bytes or more exchange their first three bytes; narrower pixels exchange whole, so
    // that no byte of a neighbour is touched.
    size_t moved = step >= 3 ? 3 : step;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes;
        if (mirror) {
            for (int j = 0; j < width / 2; ++j) {
                uint8_t* left = row + static_cast<size_t>(j) * step;
                uint8_t* right = row + static_cast<size_t>(width - 1 - j) * step;
                for (size_t k = 0; k < moved; ++k)
                    std::swap(left[k], right[k]);
            }
        }
        if (step == 3) {
            for (int x = 0; x < width; ++x)
                std::swap(row[3 * x], row[3 * x + 2]);
        }
    }
}

// A bitmap of width x height pixels taken from unpadded, top-down rows of three bytes per pixel,
// read as blue, green, red like a 24-bit DIB.
CDeviceBitmap CImageUtil::CreateBitmapFromRgb(const uint8_t* pixels, int width, int height)
{
    CDeviceBitmap bitmap;
    if (pixels == nullptr || width <= 0 || height <= 0)
        return bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bits.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
    return bitmap;
}

// Writes the bitmap as a 24-bit BMP file; 0 on success, 1 when the bitmap is empty or the file
// cannot be written.
int CImageUtil::SaveBitmapAsBmpFile(const std::string& path, const CDeviceBitmap& bitmap)
{
    if (bitmap.IsEmpty() || bitmap.bits.size() < static_cast<size_t>(bitmap.width) * bitmap.height * 3)
        return 1;
    std::string file = imaging::BuildBmpFile(bitmap.bits.data(), bitmap.width, bitmap.height);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CImageUtil::SaveBitmapAsBmpFile::cannot write %s",
                                               path.c_str());
        return 1;
    }
    return 0;
}

// Puts the bitmap on the clipboard; other programs read it as image/bmp for as long as this
// process runs its event loop and owns the selection.
void CImageUtil::CopyBitmapToClipboard(const CDeviceBitmap& bitmap)
{
    if (bitmap.IsEmpty() || bitmap.bits.size() < static_cast<size_t>(bitmap.width) * bitmap.height * 3)
        return;
    std::vector<uint8_t> rgb(bitmap.bits.begin(), bitmap.bits.begin() + static_cast<std::ptrdiff_t>(
                                                                             static_cast<size_t>(bitmap.width) *
                                                                             bitmap.height * 3));
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        std::swap(rgb[i], rgb[i + 2]);
    fl_open_display();
    // The toolkit claims the clipboard with the time of the last event that this process saw. When
    // another program took the clipboard after that (nothing here was clicked or typed since), the
    // X server ignores the older claim and the picture never reaches the clipboard; a claim at the
    // server's present time always holds.
    const ulong lastEventTime = fl_event_time;
    fl_event_time = CurrentTime;
    Fl::copy_image(rgb.data(), bitmap.width, bitmap.height, 1);
    fl_event_time = lastEventTime;
}

// Opens the path or address with the desktop's opener.
bool CImageUtil::OpenWithShell(const std::wstring& target)
{
    std::string utf8;
    for (wchar_t wide : target) {
        auto code = static_cast<uint32_t>(wide);
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return OpenWithShell(utf8);
}

bool CImageUtil::OpenWithShell(const std::string& utf8Target)
{
    if (platform::ShellOpen(utf8Target))
        return true;
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CImageUtil::OpenWithShell::cannot start xdg-open for %s",
                                           utf8Target.c_str());
    return false;
}
