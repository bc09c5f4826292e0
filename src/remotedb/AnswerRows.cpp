#include "remotedb/AnswerRows.h"

#include "config/JsonNesting.h"
#include "platform/Hex.h"

#include <algorithm>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace answerrows {
namespace {

// Events of the SAX reader, followed by depth. Depth 1 is the top object; the "AUTOCODE" value
// sits at depth 2 when it is an array or object, its elements' members at depth 3.
class RowHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RowHandler> {
public:
    explicit RowHandler(const std::function<void(const Row&)>& onRow) : m_onRow(onRow) {}

    bool Found() const { return m_state == State::Done || m_state == State::InRows; }

    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        m_key = std::string_view(text, length);
        if (m_depth == 1 && m_state == State::Looking && m_key == "AUTOCODE")
            m_state = State::AtValue;
        return true;
    }

    bool StartObject() { return Open(false); }
    bool StartArray() { return Open(true); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    bool String(const char* text, rapidjson::SizeType length, bool) { return Scalar({text, length}); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return Scalar({text, length}); }
    bool Null() { return Scalar("null"); }
    bool Bool(bool value) { return Scalar(value ? "true" : "false"); }

private:
    enum class State { Looking, AtValue, InRows, Done };

    bool Open(bool array)
    {
        if (++m_depth > config::kMaxJsonNesting)
            return false;
        if (m_state == State::AtValue) {
            m_state = State::InRows;
        } else if (m_state == State::InRows && m_depth == 3) {
            m_row.clear();
            m_rowIsArray = array; // the members of an array have no names
        } else if (m_state == State::InRows && m_depth == 4) {
            m_row.push_back({Name(), std::string_view()}); // a nested value reads as an empty text
        }
        return true;
    }

    bool Close()
    {
        if (m_state == State::InRows && m_depth == 3)
            m_onRow(m_row);
        else if (m_state == State::InRows && m_depth == 2)
            m_state = State::Done;
        --m_depth;
        return true;
    }

    bool Scalar(std::string_view value)
    {
        if (m_state == State::AtValue && m_depth == 1) {
            // "AUTOCODE" holds a single value: rows of nothing, as an empty list would be.
            m_state = State::Done;
        } else if (m_state == State::InRows && m_depth == 2) {
            m_row.clear();
            m_onRow(m_row);
        } else if (m_state == State::InRows && m_depth == 3) {
            m_row.push_back({Name(), value});
        }
        return true;
    }

    std::string_view Name() const { return m_rowIsArray ? std::string_view() : m_key; }

    const std::function<void(const Row&)>& m_onRow;
    size_t m_depth = 0;
    State m_state = State::Looking;
    std::string_view m_key;
    bool m_rowIsArray = false;
    Row m_row;
};

// The strings' bytes and escapes are what the property tree's reader takes: a lead byte followed
// by as many continuation bytes as it announces (a lead of five or six bytes is refused, longer
// forms of a character are not), and no escaped low surrogate without the high one before it.
bool TextsReadAsBefore(const std::string& text, size_t start)
{
    const auto fourDigits = [&text](size_t at, unsigned& value) {
        value = 0;
        for (size_t i = at; i < at + 4; ++i) {
            const int digit = i < text.size() ? hex::DigitValue(text[i]) : -1;
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return true;
    };
    bool inString = false;
    bool afterHighSurrogate = false;
    for (size_t i = start; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
        } else if (c == '\\') {
            unsigned code = 0;
            if (i + 1 < text.size() && text[i + 1] == 'u' && fourDigits(i + 2, code)) {
                if (code >= 0xDC00 && code <= 0xDFFF && !afterHighSurrogate)
                    return false;
                afterHighSurrogate = code >= 0xD800 && code <= 0xDBFF;
                i += 5;
                continue;
            }
            ++i; // the escaped character; the reader judges it
        } else if (c >= 0x80) {
            const int trailing = c < 0xC0 ? -1 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : -1;
            if (trailing < 0)
                return false;
            for (int t = 0; t < trailing; ++t)
                if (++i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                    return false;
        }
        afterHighSurrogate = false;
    }
    return true;
}

} // namespace

Outcome Read(std::string& answer, const std::function<void(const Row&)>& onRow, std::string* reason)
{
    // A text that begins with the byte EF begins with a byte order mark: its three bytes are passed
    // over unread, as the property tree's reader passes them over.
    const size_t start =
        !answer.empty() && static_cast<unsigned char>(answer[0]) == 0xEF ? std::min<size_t>(3, answer.size()) : 0;
    if (!TextsReadAsBefore(answer, start)) {
        if (reason)
            *reason = "Invalid encoding in string.";
        return Outcome::NotJson;
    }
    RowHandler handler(onRow);
    rapidjson::InsituStringStream stream(answer.data() + start);
    rapidjson::Reader reader;
    // In place: strings are unescaped where they stand and end in a written terminator, so the views
    // stay valid; numbers are kept as written. The reader recurses once per level, but the handler
    // stops it past kMaxJsonNesting levels, before it descends further.
    constexpr unsigned kFlags =
        rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    if (!result) {
        if (reason)
            *reason = rapidjson::GetParseError_En(result.Code());
        return Outcome::NotJson;
    }
    // Only white space may follow the top value (the reader stops at a zero byte, which is none).
    for (size_t i = start + stream.Tell(); i < answer.size(); ++i)
        if (answer[i] != ' ' && answer[i] != '\t' && answer[i] != '\n' && answer[i] != '\r') {
            if (reason)
                *reason = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
            return Outcome::NotJson;
        }
    return handler.Found() ? Outcome::Rows : Outcome::NoRows;
}

} // namespace answerrows
