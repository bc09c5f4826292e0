#include "vcard/VCard.h"

#include "platform/Hex.h"

#include <algorithm>
#include <cctype>

namespace vcard {

namespace {

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool ValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

namespace {

std::string DecodeQuotedPrintable(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '=' && i + 2 < value.size()) {
            const int high = hex::DigitValue(value[i + 1]);
            const int low = hex::DigitValue(value[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// Whether a logical line's parameters (before its first colon) ask for quoted-printable.
bool QuotedPrintableLine(std::string_view line)
{
    const size_t colon = line.find(':');
    const std::string head = Upper(line.substr(0, colon));
    return head.find("QUOTED-PRINTABLE") != std::string::npos;
}

// Parses one unfolded content line; false when it is not a property.
bool ParseProperty(std::string_view line, Property& property)
{
    size_t i = 0;
    const auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    while (i < line.size() && nameChar(line[i]))
        ++i;
    if (i == 0)
        return false;
    std::string_view name = line.substr(0, i);
    if (i < line.size() && line[i] == '.') {
        property.group = std::string(name);
        const size_t start = ++i;
        while (i < line.size() && nameChar(line[i]))
            ++i;
        if (i == start)
            return false;
        name = line.substr(start, i - start);
    }
    property.name = Upper(name);
    while (i < line.size() && line[i] == ';') {
        ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != '=' && line[i] != ';' && line[i] != ':')
            ++i;
        Parameter parameter;
        const std::string_view paramName = Trim(line.substr(start, i - start));
        if (i < line.size() && line[i] == '=') {
            parameter.name = Upper(paramName);
            ++i;
            // Values: a comma-separated list, each quoted or not.
            for (;;) {
                std::string value;
                if (i < line.size() && line[i] == '"') {
                    const size_t close = line.find('"', i + 1);
                    if (close == std::string_view::npos)
                        return false;
                    value = std::string(line.substr(i + 1, close - i - 1));
                    i = close + 1;
                } else {
                    const size_t begin = i;
                    while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != ':')
                        ++i;
                    value = std::string(line.substr(begin, i - begin));
                }
                parameter.values.push_back(std::move(value));
                if (i < line.size() && line[i] == ',') {
                    ++i;
                    continue;
                }
                break;
            }
        } else {
            // A 2.1 bare parameter: "TEL;HOME;VOICE:..." names types, and "BASE64" an encoding.
            if (paramName.empty())
                continue;
            const std::string bare = Upper(paramName);
            if (bare == "BASE64" || bare == "QUOTED-PRINTABLE" || bare == "8BIT" || bare == "7BIT")
                parameter.name = "ENCODING";
            else
                parameter.name = "TYPE";
            parameter.values.push_back(std::string(paramName));
        }
        property.parameters.push_back(std::move(parameter));
    }
    if (i >= line.size() || line[i] != ':')
        return false;
    property.value = std::string(line.substr(i + 1));
    return true;
}

struct CardInProgress {
    Card card;
    std::string refusal;  // set once the card is known to be refused
    bool open = false;
};

class CReader {
public:
    CReader(std::string_view text, const Limits& limits) : m_text(text), m_limits(limits) {}

    ReadResult Run()
    {
        if (m_text.size() > m_limits.fileBytes) {
            m_result.failure = "The file is larger than " + std::to_string(m_limits.fileBytes >> 20) +
                               " MB and was not read.";
            return m_result;
        }
        if (!LooksLikeVCard(m_text)) {
            m_result.failure = "The file holds no vCard (it does not start with BEGIN:VCARD).";
            return m_result;
        }
        if (m_text.size() >= 3 && m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_text.remove_prefix(3);
        std::string logical;
        size_t logicalLine = 0;
        bool tooLong = false;
        size_t number = 0;
        size_t position = 0;
        while (position <= m_text.size()) {
            size_t end = m_text.find('\n', position);
            const bool last = end == std::string_view::npos;
            if (last)
                end = m_text.size();
            std::string_view physical = m_text.substr(position, end - position);
            position = end + 1;
            ++number;
            if (!physical.empty() && physical.back() == '\r')
                physical.remove_suffix(1);
            const bool folded = !physical.empty() && (physical.front() == ' ' || physical.front() == '\t');
            const bool softBreak = !folded && !logical.empty() && logical.back() == '=' && QuotedPrintableLine(logical);
            if (logicalLine != 0 && (folded || softBreak)) {
                if (folded)
                    physical.remove_prefix(1);
                else
                    logical.pop_back();
                if (!tooLong && logical.size() + physical.size() > m_limits.lineBytes)
                    tooLong = true;
                if (!tooLong)
                    logical.append(physical);
            } else {
                if (logicalLine != 0)
                    Take(logical, logicalLine, tooLong);
                tooLong = physical.size() > m_limits.lineBytes;
                logical.assign(tooLong ? std::string_view() : physical);
                logicalLine = number;
            }
            if (last)
                break;
        }
        if (logicalLine != 0)
            Take(logical, logicalLine, tooLong);
        if (m_card.open)
            Refuse(m_card, "the card has no END:VCARD");
        return std::move(m_result);
    }

private:
    void Refuse(CardInProgress& card, const std::string& reason)
    {
        m_result.refused.push_back({card.card.line, card.refusal.empty() ? reason : card.refusal});
        card = CardInProgress();
    }

    void Take(const std::string& line, size_t number, bool tooLong)
    {
        const std::string_view trimmed = Trim(line);
        if (SameText(trimmed, "BEGIN:VCARD")) {
            if (m_card.open)
                Refuse(m_card, "the card has no END:VCARD before the next card");
            m_card.open = true;
            m_card.card.line = number;
            return;
        }
        if (!m_card.open) {
            if (!trimmed.empty())
                m_result.refused.push_back({number, "line " + std::to_string(number) + " is outside any card"});
            return;
        }
        if (SameText(trimmed, "END:VCARD")) {
            if (!m_card.refusal.empty()) {
                Refuse(m_card, m_card.refusal);
                return;
            }
            if (m_card.card.version.empty())
                m_card.card.version = "3.0";
            m_result.cards.push_back(std::move(m_card.card));
            m_card = CardInProgress();
            return;
        }
        if (!m_card.refusal.empty() || trimmed.empty())
            return;
        if (tooLong) {
            m_card.refusal = "line " + std::to_string(number) + " is longer than " +
                             std::to_string(m_limits.lineBytes >> 20) + " MB";
            return;
        }
        if (line.find('\0') != std::string::npos) {
            m_card.refusal = "line " + std::to_string(number) + " holds a NUL byte";
            return;
        }
        Property property;
        if (!ParseProperty(line, property)) {
            m_card.refusal = "line " + std::to_string(number) + " is not a vCard property";
            return;
        }
        property.line = number;
        const std::string encoding = Upper(property.Param("ENCODING"));
        if (encoding == "QUOTED-PRINTABLE") {
            property.value = DecodeQuotedPrintable(property.value);
            const std::string charset = Upper(property.Param("CHARSET"));
            if (charset == "ISO-8859-1" || charset == "WINDOWS-1252" || charset == "LATIN1")
                property.value = Latin1ToUtf8(property.value);
            // "=00" decodes to the NUL byte a raw line may not hold either.
            if (property.value.find('\0') != std::string::npos) {
                m_card.refusal = "line " + std::to_string(number) + " holds a NUL byte";
                return;
            }
        }
        if (!ValidUtf8(property.value) || !ValidUtf8(line)) {
            m_card.refusal = "line " + std::to_string(number) + " is not UTF-8 text";
            return;
        }
        if (property.name == "VERSION") {
            m_card.card.version = std::string(Trim(property.value));
            return;
        }
        if (m_card.card.properties.size() >= m_limits.propertiesPerCard) {
            m_card.refusal = "the card has more than " + std::to_string(m_limits.propertiesPerCard) + " properties";
            return;
        }
        m_card.card.properties.push_back(std::move(property));
    }

    std::string_view m_text;
    const Limits& m_limits;
    ReadResult m_result;
    CardInProgress m_card;
};

bool NeedsQuotes(std::string_view value)
{
    return value.find_first_of(":;,") != std::string_view::npos;
}

} // namespace

bool Property::HasType(std::string_view type) const
{
    for (const Parameter& parameter : parameters) {
        if (parameter.name != "TYPE")
            continue;
        for (const std::string& value : parameter.values) {
            // 3.0 writers also put several types in one quoted value: TYPE="work,voice".
            size_t start = 0;
            while (start <= value.size()) {
                size_t end = value.find(',', start);
                if (end == std::string::npos)
                    end = value.size();
                if (SameText(Trim(std::string_view(value).substr(start, end - start)), type))
                    return true;
                start = end + 1;
            }
        }
    }
    return false;
}

std::string Property::Param(std::string_view name) const
{
    for (const Parameter& parameter : parameters)
        if (parameter.name == name && !parameter.values.empty())
            return parameter.values.front();
    return std::string();
}

bool Property::HasParam(std::string_view name) const
{
    return std::any_of(parameters.begin(), parameters.end(),
                       [&](const Parameter& parameter) { return parameter.name == name; });
}

std::vector<const Property*> Card::All(std::string_view name) const
{
    std::vector<const Property*> found;
    for (const Property& property : properties)
        if (property.name == name)
            found.push_back(&property);
    return found;
}

const Property* Card::First(std::string_view name) const
{
    for (const Property& property : properties)
        if (property.name == name)
            return &property;
    return nullptr;
}

ReadResult Read(std::string_view text, const Limits& limits)
{
    return CReader(text, limits).Run();
}

bool LooksLikeVCard(std::string_view text)
{
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text.size() >= 11 && SameText(text.substr(0, 11), "BEGIN:VCARD");
}

std::string Unescape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += (next == 'n' || next == 'N') ? '\n' : next;
    }
    return out;
}

namespace {

std::vector<std::string> SplitUnescaped(std::string_view value, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] == '\\') {
            ++i;
            continue;
        }
        if (i >= value.size() || value[i] == separator) {
            parts.push_back(Unescape(value.substr(start, std::min(i, value.size()) - start)));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

std::vector<std::string> Components(std::string_view value)
{
    return SplitUnescaped(value, ';');
}

std::vector<std::string> ListItems(std::string_view value)
{
    return SplitUnescaped(value, ',');
}

std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ',': out += "\\,"; break;
        case ';': out += "\\;"; break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\\n";
            break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

void AppendLine(std::string& out, std::string_view name, const std::vector<Parameter>& parameters,
                std::string_view value)
{
    std::string line(name);
    for (const Parameter& parameter : parameters) {
        line += ';';
        line += parameter.name;
        line += '=';
        for (size_t i = 0; i < parameter.values.size(); ++i) {
            std::string v = parameter.values[i];
            // A parameter value cannot hold a double quote or a line break.
            v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '"' || c == '\r' || c == '\n'; }),
                    v.end());
            if (i)
                line += ',';
            line += NeedsQuotes(v) ? '"' + v + '"' : v;
        }
    }
    line += ':';
    line += value;
    // Lines of at most 75 octets; a continuation line starts with a space, which counts.
    constexpr size_t kOctets = 75;
    size_t start = 0;
    bool first = true;
    while (start < line.size()) {
        const size_t room = first ? kOctets : kOctets - 1;
        size_t end = std::min(line.size(), start + room);
        // Never inside a UTF-8 character.
        while (end < line.size() && end > start + 1 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        if (!first)
            out += ' ';
        out.append(line, start, end - start);
        out += "\r\n";
        start = end;
        first = false;
    }
    if (line.empty())
        out += "\r\n";
}

std::string Write(const Card& card)
{
    std::string out = "BEGIN:VCARD\r\nVERSION:" + (card.version.empty() ? std::string("4.0") : card.version) + "\r\n";
    for (const Property& property : card.properties) {
        std::string name = property.group.empty() ? property.name : property.group + "." + property.name;
        AppendLine(out, name, property.parameters, property.value);
    }
    out += "END:VCARD\r\n";
    return out;
}

} // namespace vcard
