/*
 * Fits texts by measuring them with FLTK at the current font size and lowering that size one step
 * at a time until they fit or the minimum is reached. Since a measurement holds only for the size
 * it was taken at, the loops measure again after each step.
 */
#include "widgets/LabelFit.h"

#include <FL/Fl_Choice.H>
#include <FL/fl_draw.H>

namespace labelfit {

int LabelWidth(const Fl_Widget& widget)
{
    if (!widget.label() || !*widget.label())
        return 0;
    int w = 0;
    int h = 0;
    widget.measure_label(w, h);
    return w;
}

int WidestItem(const Fl_Choice& choice)
{
    fl_font(choice.textfont(), choice.textsize());
    int widest = 0;
    // FLTK counts the menu's terminating item in size(), so the last index is left out.
    for (int i = 0; i < choice.size() - 1; ++i) {
        const char* text = choice.text(i);
        if (!text)
            continue;
        int w = 0;
        int h = 0;
        fl_measure(text, w, h, 0);
        if (w > widest)
            widest = w;
    }
    return widest;
}

void ShrinkLabel(Fl_Widget& widget, int width, int minSize)
{
    while (widget.labelsize() > minSize && LabelWidth(widget) > width)
        widget.labelsize(widget.labelsize() - 1);
}

void FitChoice(Fl_Choice& choice, int maxWidth, int minSize)
{
    while (choice.textsize() > minSize && WidestItem(choice) + kChoiceChrome > choice.w())
        choice.textsize(choice.textsize() - 1);
    const int needed = WidestItem(choice) + kChoiceChrome;
    if (needed > choice.w())
        choice.size(needed < maxWidth ? needed : maxWidth, choice.h());
}

namespace {

// Room the frame of a button leaves for its label on each side.
constexpr int kInsideMargin = 3;

} // namespace

bool FitsInside(const Fl_Widget& widget)
{
    if (!widget.label() || !*widget.label())
        return true;
    const bool wrap = (widget.align() & FL_ALIGN_WRAP) != 0;
    // When wrapping, measure_label reads w as the wrap width: a button 80 wide wraps at 74. Zero
    // asks for the unwrapped width.
    int w = wrap ? widget.w() - 2 * kInsideMargin : 0;
    int h = 0;
    widget.measure_label(w, h);
    return w <= widget.w() - 2 * kInsideMargin && h <= widget.h() - 2;
}

void FitInside(Fl_Widget& widget, int minSize)
{
    const int original = widget.labelsize();
    while (!FitsInside(widget) && widget.labelsize() > minSize)
        widget.labelsize(widget.labelsize() - 1);
    if (FitsInside(widget))
        return;
    // Wrapping starts again from the original size, as two lines may fit without shrinking.
    widget.labelsize(original);
    widget.align(widget.align() | FL_ALIGN_WRAP);
    while (!FitsInside(widget) && widget.labelsize() > minSize)
        widget.labelsize(widget.labelsize() - 1);
}

} // namespace labelfit
