#include "widgets/CQuickSearch.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

CQuickSearch::CQuickSearch(int X, int Y, int W, int H, const char* L) : Fl_Input(X, Y, W, H, L)
{
    // The box decides when its callback runs; the input's own occasions (release, Enter) are not used.
    when(FL_WHEN_NEVER);
}

CQuickSearch::~CQuickSearch()
{
    Fl::remove_timeout(PauseEnded, this);
}

void CQuickSearch::Placeholder(const std::string& text)
{
    m_placeholder = text;
    redraw();
}

void CQuickSearch::PauseEnded(void* data)
{
    static_cast<CQuickSearch*>(data)->CallBackNow();
}

void CQuickSearch::CallBackNow()
{
    Fl::remove_timeout(PauseEnded, this);
    m_pending = false;
    do_callback();
}

// Enter asks at once, also for an unchanged text; a change of the text asks after the pause, or
// at once when it leaves the box empty.
int CQuickSearch::handle(int event)
{
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
        CallBackNow();
        return 1;
    }
    if (event == FL_FOCUS || event == FL_UNFOCUS)
        redraw(); // the placeholder comes and goes with the focus
    clear_changed();
    const int used = Fl_Input::handle(event);
    if (!changed())
        return used;
    clear_changed();
    if (size() == 0) {
        CallBackNow();
    } else {
        Fl::remove_timeout(PauseEnded, this);
        Fl::add_timeout(kPause, PauseEnded, this);
        m_pending = true;
    }
    return used;
}

void CQuickSearch::draw()
{
    Fl_Input::draw();
    if (size() != 0 || m_placeholder.empty() || Fl::focus() == this)
        return;
    const int dx = Fl::box_dx(box()) + 3;
    const int dy = Fl::box_dy(box());
    fl_push_clip(x() + dx, y() + dy, w() - 2 * dx, h() - 2 * dy);
    fl_font(textfont(), textsize());
    fl_color(fl_inactive(textcolor()));
    fl_draw(m_placeholder.c_str(), x() + dx, y() + dy, w() - 2 * dx, h() - 2 * dy, FL_ALIGN_LEFT);
    fl_pop_clip();
}
