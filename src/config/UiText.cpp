/*
 * Looks up interface texts in one catalogue, created on first use, and fills in numbered arguments
 * and digit grouping. Tr, LanguageFile and UseLanguageInForce reach the shared catalogue under one
 * mutex, and LanguageCode goes through LanguageFile. Format and Grouped work on their arguments
 * alone.
 */
#include "config/UiText.h"

#include "config/CUiTextCatalog.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace uitext {

namespace {

std::mutex g_mutex;
std::unique_ptr<CUiTextCatalog> g_catalog;

// The caller must hold g_mutex: nothing here guards the creation, and UseLanguageInForce destroys
// the object the reference names.
const CUiTextCatalog& Catalog()
{
    if (!g_catalog)
        g_catalog = std::make_unique<CUiTextCatalog>();
    return *g_catalog;
}

} // namespace

std::string Tr(const char* key, const char* english)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string text = Catalog().GetText(CUiTextCatalog::kGuiSection, key, english);
    return text.empty() ? std::string(english) : text;
}

std::string Format(const std::string& text, std::initializer_list<std::string> args)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            const size_t close = text.find('}', i);
            // One or two characters fit between the braces, as in "{12}", where close - i is 3. A
            // non-digit spoils number, but digits then rejects the mark, which is copied as plain
            // text.
            if (close != std::string::npos && close > i + 1 && close - i <= 3) {
                size_t number = 0;
                bool digits = true;
                for (size_t d = i + 1; d < close; ++d) {
                    digits = digits && text[d] >= '0' && text[d] <= '9';
                    number = number * 10 + static_cast<size_t>(text[d] - '0');
                }
                if (digits && number >= 1 && number <= args.size()) {
                    // Appended without being scanned again, so a "{2}" inside an argument stays
                    // literal.
                    out += *(args.begin() + (number - 1));
                    i = close;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

void UseLanguageInForce()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_catalog = std::make_unique<CUiTextCatalog>();
}

std::string LanguageFile()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return Catalog().LanguageFilePath();
}

std::string LanguageCode()
{
    // LanguageFile takes g_mutex itself; locking it here as well would deadlock.
    std::vector<std::string> parts;
    std::stringstream path(LanguageFile());
    for (std::string part; std::getline(path, part, '/');)
        if (!part.empty())
            parts.push_back(part);
    return parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
}

std::string Grouped(uint64_t number, const std::string& separator)
{
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // For 1234567 this holds at i = 1 and i = 4, with 6 and 3 digits left: "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += separator;
        grouped += digits[i];
    }
    return grouped;
}

} // namespace uitext
