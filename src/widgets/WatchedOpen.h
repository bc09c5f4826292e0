#pragma once

#include <FL/Fl_Widget.H>
#include <functional>
#include <string>

// Opens a file, a folder or an address with the desktop's opener (xdg-open) and watches how it
// ends: the opener is started at once and only then looks for a program (a browser, a file
// manager), so a missing one shows as its error exit, later. failed then runs on the toolkit's
// thread, unless the owner widget has been deleted meanwhile; it runs at once when the opener
// cannot be started at all.
namespace watchedopen {

void Open(Fl_Widget& owner, const std::string& target, std::function<void()> failed);

} // namespace watchedopen
