#pragma once

#include <string>

namespace base64 {

// Standard alphabet, "=" padding, no line breaks.
std::string Encode(const std::string& bytes);

// Decodes letters, digits, "+" and "/"; stops at the first "=" or any other character.
std::string Decode(const std::string& text);

} // namespace base64
