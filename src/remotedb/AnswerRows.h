#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace answerrows {

// One member of a row: its name and its value as a text. Strings are unescaped; numbers, true,
// false and null are given as they are written; an object or array inside a row gives an empty
// text. Both views point into the answer being read and last until the row's callback returns.
struct Member {
    std::string_view name;
    std::string_view value;
};

using Row = std::vector<Member>;

enum class Outcome {
    Rows,    // the answer is JSON and its first "AUTOCODE" member was read row by row
    NotJson, // not a JSON text, or nested deeper than the outside-text bound
    NoRows,  // JSON without an "AUTOCODE" member at the top
};

// Reads an answer {"AUTOCODE": [{...}, ...]} of the endpoint in one pass and calls onRow for every
// element of the "AUTOCODE" array (or member of an "AUTOCODE" object) with its members in the
// order written; an element that is no object gives a row without members. Rows are handed over
// while reading: on NotJson the callback may already have seen some, so callers keep what they
// build until the outcome is known. The text is unescaped in place (it is left changed); nothing
// is allocated per row once the longest row has been seen. A text nested deeper than the bound
// is refused before the reader goes deeper. Where the property tree's reader took a number of any
// size, this one refuses a number beyond the range of a double (kNumberTooLarge); the endpoint
// writes its values as strings. On NotJson the reader's reason goes to reason when one is given.
Outcome Read(std::string& answer, const std::function<void(const Row&)>& onRow, std::string* reason = nullptr);

inline constexpr const char* kNumberTooLarge = "Number too big to be stored in double.";

} // namespace answerrows
