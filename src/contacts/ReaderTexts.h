#pragma once

#include <string>

// The contact file readers (shared with the endpoint, which has no catalogue) say why in English;
// the client shows their texts in the language in force. A text the catalogue does not know is
// shown as it is.
std::string ShownReaderText(const std::string& english);
