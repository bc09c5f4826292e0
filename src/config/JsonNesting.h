#pragma once

#include <cstddef>
#include <string>

namespace config {

// Deepest nesting of arrays and objects accepted in a JSON text that comes from outside the program
// (server answers, downloaded lists, account documents); theirs is a handful of levels.
inline constexpr size_t kMaxJsonNesting = 64;

// Checks, in one pass and without recursion, that no array or object of the JSON text lies deeper
// than maxNesting (the outermost level is 1). The JSON readers recurse once per level, so a deeper
// text would overflow the stack: call this before handing any outside text to them. Brackets inside
// strings do not count; an escaped quote does not end a string. False with a message otherwise. A
// text that is not JSON passes as long as it is not too deep: refusing it is the reader's work.
[[nodiscard]] inline bool CheckJsonNesting(const std::string& text, std::string& error,
                                           size_t maxNesting = kMaxJsonNesting)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character, whatever it is, stays inside the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxNesting) {
                error = "The JSON text nests arrays and objects deeper than " + std::to_string(maxNesting) +
                        " levels (at character " + std::to_string(i + 1) + ")";
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace config
