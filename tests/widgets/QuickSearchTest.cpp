#include "widgets/CQuickSearch.h"

#include <gtest/gtest.h>
// After gtest: the X11 headers define None.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include "support/KeyEvents.h"
#include <string>
#include <vector>

namespace {

// A shown window with the search box focused; every callback notes the box's text.
struct SearchFixture {
    Fl_Window window{300, 60, "Search"};
    CQuickSearch* box = nullptr;
    std::vector<std::string> calls;

    SearchFixture()
    {
        box = new CQuickSearch(10, 10, 280, 25);
        window.end();
        box->callback(
            [](Fl_Widget* w, void* data) {
                static_cast<SearchFixture*>(data)->calls.push_back(static_cast<CQuickSearch*>(w)->value());
            },
            this);
        window.show();
        Fl::focus(box);
        while (!window.visible())
            Fl::wait(0.01);
    }

    // Runs the event loop until the waiting callback has run (or, bounded, never does).
    void WaitForPause()
    {
        for (int i = 0; i < 500 && box->Pending(); ++i)
            Fl::wait(0.02);
    }

    // Runs the event loop for a while longer than a pause: any callback still to come runs.
    void RunPastAPause()
    {
        for (double waited = 0; waited < 3 * CQuickSearch::kPause; waited += 0.02)
            Fl::wait(0.02);
    }
};

} // namespace

// Keys typed in a row ask once, after the typing pauses, for the whole text.
TEST(QuickSearch, TypingAsksOnceAfterThePause)
{
    SearchFixture f;
    TypeText(f.window, "ann");
    EXPECT_TRUE(f.calls.empty()) << "nothing is asked while the keys come";
    EXPECT_TRUE(f.box->Pending());
    f.WaitForPause();
    f.RunPastAPause();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"ann"}));

    // A text the program sets asks nothing.
    f.box->value("bob");
    f.RunPastAPause();
    EXPECT_EQ(f.calls.size(), 1u);
}

// Emptying the box and Enter ask at once, and what was waiting is not asked afterwards.
TEST(QuickSearch, ClearingAndEnterAskAtOnce)
{
    SearchFixture f;
    TypeText(f.window, "ab");
    PressKey(f.window, FL_BackSpace);
    EXPECT_TRUE(f.calls.empty());
    PressKey(f.window, FL_BackSpace);
    EXPECT_EQ(f.calls, (std::vector<std::string>{""})) << "an emptied box asks at once";
    EXPECT_FALSE(f.box->Pending());

    TypeText(f.window, "cy");
    PressKey(f.window, FL_Enter);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"", "cy"})) << "Enter asks at once";
    PressKey(f.window, FL_Enter);
    EXPECT_EQ(f.calls.size(), 3u) << "also for a text asked for before";
    f.RunPastAPause();
    EXPECT_EQ(f.calls.size(), 3u) << "the typing before Enter asks nothing more";
}
