#include "contacts/ColumnDescriptor.h"

#include "config/CIniFileAccess.h"
#include "config/CUiTextCatalog.h"

#include <cctype>
#include <cstdio>

namespace textutil {

std::string ToLower(std::string text)
{
    // tolower is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsOneOf(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (text == name)
            return true;
    return false;
}

} // namespace textutil

namespace {

} // namespace

std::string ColumnDescriptorList::Element(size_t index, size_t element) const
{
    if (index >= m_descriptors.size())
        return std::string();
    // Empty pieces are dropped in the split, so an empty element would move every later one down
    // by one position.
    const auto pieces = CIniFileAccess::SplitByAnyOf(m_descriptors[index], ";");
    auto found = pieces.find(static_cast<int>(element));
    return found == pieces.end() ? std::string() : found->second;
}

std::string ColumnDescriptorList::GetColumnName(size_t index) const
{
    return textutil::ToLower(Element(index, 0));
}

std::string ColumnDescriptorList::GetColumnType(size_t index) const
{
    return Element(index, 1);
}

bool ColumnDescriptorList::IsNullable(size_t index) const
{
    return Element(index, 3) == "1";
}

bool ColumnDescriptorList::IsAutoIncrement(size_t index) const
{
    return Element(index, 4) == "1";
}

bool ColumnDescriptorList::IsVisible(size_t index) const
{
    return Element(index, 5) == "1";
}

// False for "None"; otherwise the items of the choices element, split at "," (empty items dropped).
bool ColumnDescriptorList::GetChoices(size_t index, std::vector<std::string>& items) const
{
    const std::string choices = Element(index, 6);
    // "None" leaves items as the caller passed it; the list is cleared only when choices are read.
    if (choices == "None")
        return false;
    items.clear();
    for (const auto& piece : CIniFileAccess::SplitByAnyOf(choices, ","))
        items.push_back(piece.second);
    return true;
}

std::string ColumnDescriptorList::GetCaption(size_t index) const
{
    size_t decoded = 0;
    return CUiTextCatalog::DecodeText(Element(index, 7), decoded);
}

// Both sides are lowered, the descriptor's name inside GetColumnName, so "City" finds "CITY".
int ColumnDescriptorList::FindColumn(const std::string& name) const
{
    const std::string wanted = textutil::ToLower(name);
    for (size_t i = 0; i < m_descriptors.size(); ++i)
        if (GetColumnName(i) == wanted)
            return static_cast<int>(i);
    return -1;
}

void MakeColumnDescriptor(ColumnDescriptorList& list, const std::string& languageFile, const std::string& name,
                          const std::string& type, int maxLength, bool nullable, bool autoIncrement)
{
    // Spaces inside the type go too, so the blob test and the descriptor see one spelling:
    // "varchar (256)" becomes "varchar(256)".
    std::string compact;
    for (char c : type)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    if (compact == "longblob" || compact == "blob")
        return;

    char length[16];
    std::snprintf(length, sizeof(length), "%d", maxLength);
    ColumnDescriptor descriptor = name + ";" + compact + ";" + length;

    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const char* section = CUiTextCatalog::kDbSection;
    const std::string caption = ini.ReadValue(languageFile, section, name);
    // On first sight of a column its defaults are written, so the next call takes the other
    // branch. A nullable "City" of type varchar(256) and length 256 gives
    // "City;varchar(256);256;1;0;1;None;City".
    if (IsIniFailure(caption)) {
        const std::string nullableFlag = nullable ? "1" : "0";
        const std::string autoFlag = autoIncrement ? "1" : "0";
        ini.WriteValue(languageFile, section, name, name);
        ini.WriteValue(languageFile, section, name + "_IsVisible", "1");
        ini.WriteValue(languageFile, section, name + "_COMBOData", "None");
        ini.WriteValue(languageFile, section, name + "_Nullable", nullableFlag);
        ini.WriteValue(languageFile, section, name + "_AutoIncrement", autoFlag);
        descriptor += ";" + nullableFlag + ";" + autoFlag + ";1;None;" + name;
    } else {
        descriptor += ";" + ini.ReadValue(languageFile, section, name + "_Nullable");
        // Auto-increment follows the server's argument even when the file has a key for it,
        // whereas nullable, visibility, choices and caption come from the file.
        descriptor += autoIncrement ? ";1" : ";0";
        descriptor += ";" + ini.ReadValue(languageFile, section, name + "_IsVisible");
        descriptor += ";" + ini.ReadValue(languageFile, section, name + "_COMBOData");
        descriptor += ";" + ini.ReadValue(languageFile, section, name);
    }
    list.Append(descriptor);
}
