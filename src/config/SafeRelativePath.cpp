#include "config/SafeRelativePath.h"

#include <algorithm>
#include <cctype>

namespace config {

bool CheckRelativePath(const std::string& relative, std::string& error)
{
    if (relative.empty()) {
        error = "Refused path '': a folder or file name is required";
        return false;
    }
    // A line break would split a settings line or a log record, other control characters are never
    // part of a name that this program uses; the message leaves the name out so as not to pass them on.
    for (const char c : relative) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error = "Refused path: it holds a control character";
            return false;
        }
    }
    const bool drive = relative.size() >= 2 && std::isalpha(static_cast<unsigned char>(relative[0])) && relative[1] == ':';
    if (relative[0] == '/' || relative[0] == '\\' || drive) {
        error = "Refused path '" + relative + "': it must be relative to the program folder";
        return false;
    }
    size_t start = 0;
    while (true) {
        size_t end = relative.find_first_of("\\/", start);
        if (relative.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) {
            error = "Refused path '" + relative + "': it leads outside the program folder";
            return false;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

std::string ToLocalSeparators(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace config
