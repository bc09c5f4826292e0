#pragma once

#include <string>
#include <vector>

// A window that lists entries (versions of a contact, deleted contacts), one a line, and lets the
// user restore one: returns the chosen entry's index, or -1 when the window was closed. Modal: the
// toolkit keeps drawing other windows meanwhile.
namespace versionlist {

struct Texts {
    std::string title;
    std::string heading;
    std::string restore;
    std::string close;
    std::string empty; // the line shown when there is no entry
};

int Choose(const Texts& texts, const std::vector<std::string>& lines, int preselected = -1);

} // namespace versionlist
