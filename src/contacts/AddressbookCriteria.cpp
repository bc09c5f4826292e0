#include "contacts/AddressbookCriteria.h"

#include "config/UiText.h"
#include "contacts/Ctallowpine_addressbookTable.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <uuid/uuid.h>

namespace addressbook {

uint32_t PrevPageStart(uint32_t pageStart, uint16_t pageSize)
{
    // The comparison keeps the unsigned subtraction from wrapping below zero: start 20 with size
    // 10 gives 10, start 0 stays 0.
    return pageStart >= pageSize ? pageStart - pageSize : pageStart;
}

bool NextPageStart(uint32_t pageStart, uint16_t pageSize, uint32_t total, uint32_t& next)
{
    // The sum is taken in 64 bits, as it could wrap in 32 and seem to lie below the total. With 20
    // rows and size 10, start 10 has no next page because 10 + 10 reaches the total.
    if (pageSize == 0 || static_cast<uint64_t>(pageStart) + pageSize >= total)
        return false;
    next = pageStart + pageSize;
    return true;
}

uint32_t LastPageStart(uint32_t total, uint16_t pageSize)
{
    if (pageSize == 0 || total == 0)
        return 0;
    // With 23 rows and size 10 the rest is 3 and the last page starts at 20. With 20 rows there is
    // no rest, so a full page is taken off, giving 10; 20 would show an empty page.
    const uint32_t rest = total % pageSize;
    if (rest != 0)
        return total - rest;
    return total - pageSize;
}

uint16_t PageSizeFromText(const std::string& text)
{
    // strtol returns 0 without leading digits and the limit of long on overflow, so the checks
    // below cover both cases.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value <= 0)
        return 0;
    return static_cast<uint16_t>(value > 65535 ? 65535 : value);
}

uint16_t PageSizeFromChoiceText(const std::string& text)
{
    if (text == "All")
        return 0;
    // Searching from the end finds the last run of digits: in "Items 010" it spans positions 6 to
    // 8 and gives 10. A translated "All" without digits ends up at 0 as well.
    const size_t end = text.find_last_of("0123456789");
    if (end == std::string::npos)
        return 0;
    const size_t before = text.find_last_not_of("0123456789", end);
    const size_t begin = before == std::string::npos ? 0 : before + 1;
    return PageSizeFromText(text.substr(begin, end + 1 - begin));
}

std::vector<std::string> PageSizeChoiceItems(uint32_t total, uint16_t pageSize, const std::string& allText,
                                             const std::string& itemsText)
{
    std::vector<std::string> items;
    if (pageSize == 0)
        return items;
    items.push_back(allText);
    // With 23 rows and size 10 the starts 0, 10 and 20 give the entries 005, 015 and 025. The
    // second condition stops the list at kLargestPageSizeItem, which also keeps the number within
    // the small buffer.
    for (uint64_t start = 0; start < total && start + 5 <= kLargestPageSizeItem; start += pageSize) {
        char number[16];
        std::snprintf(number, sizeof(number), "%.3d", static_cast<int>(start + 5));
        items.push_back(uitext::Format(itemsText, {number}));
    }
    return items;
}

std::string FindOperatorFor(int comparisonIndex, const std::string& previous)
{
    // "Select", "=", "<>", ">", "<", "<=", "=>", "LIKE"
    static const char* const kOperators[] = {nullptr, "=", "<>", ">", "<", "<=", ">=", " LIKE "};
    // Keeps the index inside the table and off its null first entry, from which no string can be
    // built. An index of -1 also keeps the previous operator.
    if (comparisonIndex <= 0 || comparisonIndex >= 8)
        return previous;
    return kOperators[comparisonIndex];
}

std::string SortDirectionFor(int sortOrderIndex, const std::string& previous)
{
    // "None", "Ascending", "Descending" in the language of the panel
    if (sortOrderIndex == 1)
        return "ASC";
    if (sortOrderIndex == 2)
        return "DESC";
    return previous;
}

bool IsCriterionSet(const std::string& criterion)
{
    return !criterion.empty() && criterion != "None";
}

bool FindReadsEveryRow(const std::string& findOperator, const std::string& findValue)
{
    const std::string op = Trimmed(findOperator);
    if (op == "<>")
        return true;
    return strcasecmp(op.c_str(), "LIKE") == 0 && (findValue.empty() || findValue[0] == '%' || findValue[0] == '_');
}

const char* ContactFieldOf(const std::string& lowerColumn)
{
    // Case is ignored, and the result has the list's spelling, not the caller's. The pointer leads
    // into the list's own string, so it is valid only while that list is.
    for (const std::string& field : SavedContactColumns())
        if (strcasecmp(field.c_str(), lowerColumn.c_str()) == 0)
            return field.c_str();
    return nullptr;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

namespace {

// Length of a leading URI scheme ("http" in "http://x"); 0 when the text starts with none.
size_t SchemeLength(const std::string& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    size_t i = 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    // The scan must stop exactly at a colon: "example.com/a:b" stops at the slash and so counts as
    // having no scheme.
    if (i >= text.size() || text[i] != ':')
        return 0;
    // "example.com:8080" is a host and port, not a scheme.
    if (text.compare(i, 3, "://") != 0 && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
        return 0;
    return i;
}

} // namespace

bool WebAddressToOpen(const std::string& address, std::string& url, std::string& message)
{
    const std::string text = Trimmed(address);
    // The outer blanks are already trimmed, so only those inside the address are refused.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == ' ') {
            message = "The company web address \"" + text + "\" contains blanks or control characters and cannot be opened.";
            return false;
        }
    const size_t scheme = SchemeLength(text);
    if (scheme == 0) {
        url = "http://" + text;
        return true;
    }
    std::string name = text.substr(0, scheme);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((name == "http" || name == "https") && text.compare(scheme, 3, "://") == 0 && text.size() > scheme + 3) {
        url = text;
        return true;
    }
    message = "Only web addresses (http or https) are opened; \"" + text + "\" is not one. Please update the web address.";
    return false;
}

std::string FolderOfFile(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string CsvHeaderLine(const FieldPairList& pairs, const std::string& delimiter)
{
    return CsvLine(pairs, delimiter);
}

std::string NewUuidText()
{
    uuid_t id;
    uuid_generate(id);
    // The text form takes 36 characters and a terminating null, which fits.
    char text[40];
    uuid_unparse_lower(id, text);
    return text;
}

} // namespace addressbook
