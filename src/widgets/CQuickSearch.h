#pragma once

#include <FL/Fl_Input.H>
#include <string>

// A search box that asks for its search once the typing pauses: its callback runs kPause seconds
// after the last change of its text, at once when the text is emptied or Enter is pressed, and
// never for a text set by the program (value()). While it is empty and has no focus it shows a
// placeholder text in grey.
class CQuickSearch : public Fl_Input {
public:
    static constexpr double kPause = 0.25;

    CQuickSearch(int X, int Y, int W, int H, const char* L = nullptr);
    ~CQuickSearch() override;

    int handle(int event) override;
    void draw() override;

    // The grey text shown while the box is empty and has no focus.
    void Placeholder(const std::string& text);
    // True while a callback waits for the typing to pause.
    bool Pending() const { return m_pending; }

private:
    static void PauseEnded(void* data);
    void CallBackNow();

    bool m_pending = false;
    std::string m_placeholder;
};
