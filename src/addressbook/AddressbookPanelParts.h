#pragma once

#include "config/UiText.h"

#include <FL/Fl_JPEG_Image.H>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

// What the address book panel's files share: reading photo files, the file chooser's start, and
// the texts and limits of photos and the export.
namespace addressbookpanel {

inline std::string Narrow(const std::wstring& wide)
{
    std::string text;
    for (wchar_t c : wide)
        text += static_cast<char>(static_cast<uint32_t>(c) < 0x80 ? c : '?');
    return text;
}

inline bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

inline std::unique_ptr<Fl_JPEG_Image> DecodeJpeg(const std::string& bytes)
{
    if (bytes.empty())
        return nullptr;
    auto image =
        std::make_unique<Fl_JPEG_Image>(nullptr, reinterpret_cast<const unsigned char*>(bytes.data()));
    if (image->fail() || image->w() <= 0 || image->h() <= 0)
        return nullptr;
    return image;
}

// The folder the file choosers start in: HOME, else HOME_PATH, else the current folder.
inline std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (!home)
        home = std::getenv("HOME_PATH");
    return home ? home : ".";
}

// Two entries, each a name and its pattern: the pictures a photo may come from, and every file. The
// chooser starts with it; every photo choice sets PhotoFilter(), its names in the language in force.
inline const char kPhotoFilter[] =
    "Pictures (*.jpg, *.png, *.bmp)\t*.{jpg,jpeg,png,bmp,JPG,JPEG,PNG,BMP}\nAll Files (*)\t*";

inline std::string PhotoFilter()
{
    return uitext::Tr("Photo_FilterPictures", "Pictures (*.jpg, *.png, *.bmp)") +
           "\t*.{jpg,jpeg,png,bmp,JPG,JPEG,PNG,BMP}\n" + uitext::Tr("Photo_FilterAll", "All Files (*)") + "\t*";
}

inline const char kExportFileName[] = "contacts.csv";
// Rows fetched per export request: 10 per request made a round trip for every ten contacts.
inline constexpr long kExportChunkRows = 100;
inline constexpr std::chrono::milliseconds kStatusInterval{50};

inline std::string SelectFirstMessage()
{
    return uitext::Tr("Msg_SelectFirst", "Please select a contact first.");
}

// Room between a label and the control to its left.
inline constexpr int kLabelGap = 6;
// Height of the position line under the paging buttons.
inline constexpr int kPositionLineH = 14;
inline constexpr int kPositionLineSize = 11;
// Panel-relative lower edge of the grid and upper edge of the record editor at the built size.
inline constexpr int kGridBottom = 190;
inline constexpr int kEditorTop = 251;
// Controls from these panel-relative columns on follow the right edge when the panel grows.
inline constexpr int kPhotoControlsLeft = 460;
inline constexpr int kActionButtonsLeft = 670;

} // namespace addressbookpanel
