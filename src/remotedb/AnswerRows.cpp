#include "remotedb/AnswerRows.h"

#include "config/JsonNesting.h"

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

} // namespace

Outcome Read(std::string& answer, const std::function<void(const Row&)>& onRow)
{
    RowHandler handler(onRow);
    rapidjson::InsituStringStream stream(answer.data());
    rapidjson::Reader reader;
    // In place: strings are unescaped where they stand and end in a written terminator, so the views
    // stay valid; iterative: a deep text cannot exhaust the stack; numbers are kept as written.
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                                rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    if (!result)
        return Outcome::NotJson;
    // Only white space may follow the top value (the reader stops at a zero byte, which is none).
    for (size_t i = stream.Tell(); i < answer.size(); ++i)
        if (answer[i] != ' ' && answer[i] != '\t' && answer[i] != '\n' && answer[i] != '\r')
            return Outcome::NotJson;
    return handler.Found() ? Outcome::Rows : Outcome::NoRows;
}

} // namespace answerrows
