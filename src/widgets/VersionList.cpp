/*
 * Builds a modal list window and runs a nested event loop until Restore accepts an entry or the
 * window is closed. The callbacks report through a shared Context that points at locals of Choose,
 * which the loop and the return value then read.
 */
#include "widgets/VersionList.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <memory>

namespace versionlist {

int Choose(const Texts& texts, const std::vector<std::string>& lines, int preselected)
{
    auto window = std::make_unique<Fl_Double_Window>(640, 400);
    window->copy_label(texts.title.c_str());
    window->set_modal();
    auto* heading = new Fl_Box(10, 6, 620, 40);
    heading->copy_label(texts.heading.c_str());
    heading->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    auto* list = new Fl_Hold_Browser(10, 50, 620, 296);
    list->format_char(0); // entries are data: no "@" formatting
    for (const std::string& line : lines)
        list->add(line.c_str());
    if (lines.empty())
        list->add(texts.empty.c_str());
    if (preselected >= 0 && preselected < static_cast<int>(lines.size()))
        list->value(preselected + 1);
    auto* restore = new Fl_Button(420, 356, 100, 32);
    restore->copy_label(texts.restore.c_str());
    auto* close = new Fl_Button(530, 356, 100, 32);
    close->copy_label(texts.close.c_str());
    window->end();
    int chosen = -1;
    bool done = false;
    struct Context {
        bool* done;
        int* chosen;
        Fl_Hold_Browser* list;
        size_t count;
    } context{&done, &chosen, list, lines.size()};
    restore->callback(
        [](Fl_Widget*, void* data) {
            auto* c = static_cast<Context*>(data);
            const int line = c->list->value();
            if (line < 1 || static_cast<size_t>(line) > c->count)
                return; // nothing chosen: the window stays
            *c->chosen = line - 1;
            *c->done = true;
        },
        &context);
    close->callback([](Fl_Widget*, void* data) { *static_cast<Context*>(data)->done = true; }, &context);
    window->callback([](Fl_Widget*, void* data) { *static_cast<Context*>(data)->done = true; }, &context);
    window->show();
    // Also ends when the window is hidden without a callback; chosen is then still -1.
    while (!done && window->shown())
        Fl::wait();
    return chosen;
}

} // namespace versionlist
