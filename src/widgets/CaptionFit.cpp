/*
 * Measures widget labels with the toolkit's fonts and changes label text, label size or widget
 * geometry until they fit. Measure is the base: it selects the widget's font, and the width and
 * fit tests are built on its result. FitInto tries sizes from large to small and uses BreakLines
 * for extra lines; FitRow and AlignLabelColumn first move and widen widgets and fall back on it
 * for what is still too large. The current font is shared drawing state, so BreakLines depends on
 * its caller having selected one.
 */
#include "widgets/CaptionFit.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <algorithm>

namespace captionfit {

namespace {

// The low four bits hold top, bottom, left and right. With none of them set the label is centered,
// which the toolkit draws inside even without the inside flag.
bool InsideLabel(const Fl_Widget& widget)
{
    const Fl_Align align = widget.align();
    return (align & FL_ALIGN_INSIDE) != 0 || (align & 15) == 0;
}

// The toolkit keeps 3 pixels free on either side of an inside label aligned left or right.
int SideInset(const Fl_Widget& widget)
{
    return InsideLabel(widget) && (widget.align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT)) != 0 ? 6 : 0;
}

// On entry width is the wrap width, with 0 for no wrapping; on return it is the measured width.
// The font must be selected before.
void MeasureText(const std::string& text, int& width, int& height)
{
    height = 0;
    fl_measure(text.c_str(), width, height);
}

void Apply(Fl_Widget& widget, const std::string& text, int size)
{
    // An unchanged text is not copied again; only the size is set.
    if (!widget.label() || text != widget.label())
        widget.copy_label(text.c_str());
    widget.labelsize(size);
}

} // namespace

int NeededWidth(const Fl_Widget& widget)
{
    int width = 0, height = 0;
    Measure(widget, width, height);
    // A left-aligned inside label 80 wide in a frame that takes 4 needs 80 + 4 + 6 + 12 = 102.
    return width + Fl::box_dw(widget.box()) + SideInset(widget) + 2 * kPadding;
}

int LabelWidth(const Fl_Widget& widget)
{
    int width = 0, height = 0;
    Measure(widget, width, height);
    return width;
}

void Measure(const Fl_Widget& widget, int& width, int& height)
{
    width = height = 0;
    if (!widget.label() || !*widget.label())
        return;
    fl_open_display(); // text is measured with the display's fonts
    fl_font(widget.labelfont(), widget.labelsize());
    // Only a label that wraps inside its widget has a known wrap width; others are measured
    // without wrapping.
    width = (widget.align() & FL_ALIGN_WRAP) != 0 && InsideLabel(widget) ? InnerWidth(widget) : 0;
    MeasureText(widget.label(), width, height);
}

int InnerWidth(const Fl_Widget& widget)
{
    return widget.w() - Fl::box_dw(widget.box()) - SideInset(widget);
}

int InnerHeight(const Fl_Widget& widget)
{
    return widget.h() - Fl::box_dh(widget.box());
}

bool FitsInside(const Fl_Widget& widget)
{
    int width = 0, height = 0;
    Measure(widget, width, height);
    return width <= InnerWidth(widget) && height <= InnerHeight(widget);
}

int LeftRoom(const Fl_Widget& widget)
{
    const Fl_Group* parent = widget.parent();
    // Children of a window have coordinates relative to it, so its own position must not be
    // subtracted; children of a plain group share the window's coordinates. The 3 is the gap the
    // toolkit leaves before an outside label: a widget at 120 in a group at 20 has 97 pixels.
    const int origin = parent == nullptr || parent == widget.window() ? 0 : parent->x();
    return widget.x() - 3 - origin;
}

// Fills each line with as many words as fit before starting the next, and keeps line breaks
// already in the text. If "Save all" fits but "Save all files" does not, the result is "Save
// all\nfiles".
std::string BreakLines(const std::string& text, int width)
{
    std::string out;
    std::string line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::string joined = line.empty() ? word : line + " " + word;
        if (line.empty() || fl_width(joined.c_str()) <= width) {
            line = joined;
        } else {
            out += line + "\n";
            line = word;
        }
        // A joined line was accepted only if it fits, so a line too wide here is a word standing
        // alone, and no break can help.
        if (fl_width(line.c_str()) > width)
            return std::string();
        if (end < text.size() && text[end] == '\n') {
            out += line + "\n";
            line.clear();
        }
        start = end + 1;
    }
    return out + line;
}

void FitInto(Fl_Widget& widget, int width, int height, int minSize)
{
    if (!widget.label() || !*widget.label())
        return;
    fl_open_display();
    // Copied first because Apply replaces the label this text is read from.
    const std::string text = widget.label();
    const bool wraps = (widget.align() & FL_ALIGN_WRAP) != 0;
    std::string smallest = text;
    for (int size = widget.labelsize(); size >= minSize; --size) {
        fl_font(widget.labelfont(), size);
        int w = wraps ? width : 0, h = 0;
        MeasureText(text, w, h);
        if (w <= width && h <= height) {
            Apply(widget, text, size);
            return;
        }
        // The toolkit breaks a wrapping label by itself, so only its size is varied.
        if (wraps)
            continue;
        const std::string broken = BreakLines(text, width);
        if (broken.empty() || broken == text)
            continue;
        // Remembers the breaks of the smallest size tried so far, for use when no size fits.
        // Breaks are stored in the label, so a later call starts from the broken text.
        smallest = broken;
        w = 0;
        MeasureText(broken, w, h);
        if (w <= width && h <= height) {
            Apply(widget, broken, size);
            return;
        }
    }
    // A label that was already smaller than minSize keeps its size instead of being enlarged.
    Apply(widget, smallest, std::min(minSize, static_cast<int>(widget.labelsize())));
}

void FitInside(Fl_Widget& widget, int minSize)
{
    FitInto(widget, InnerWidth(widget), InnerHeight(widget), minSize);
}

// The pointers must not be null here, unlike in AlignLabelColumn. Widths and gaps are settled
// first and the widgets moved last, because the gaps are read from the old positions.
void FitRow(const std::vector<Fl_Widget*>& row, int left, int right, int minGap)
{
    if (row.empty() || std::all_of(row.begin(), row.end(), [](const Fl_Widget* w) { return FitsInside(*w); }))
        return;
    const size_t count = row.size();
    std::vector<int> widths(count), gaps(count, 0);
    int total = 0;
    for (size_t i = 0; i < count; ++i) {
        widths[i] = FitsInside(*row[i]) ? row[i]->w() : std::max(row[i]->w(), NeededWidth(*row[i]));
        // Overlapping widgets count as a gap of 0, and nothing is added after the last one.
        if (i + 1 < count)
            gaps[i] = std::max(0, row[i + 1]->x() - (row[i]->x() + row[i]->w()));
        total += widths[i] + gaps[i];
    }
    const int room = right - left;
    if (total > room) {
        total = 0;
        for (size_t i = 0; i < count; ++i) {
            gaps[i] = std::min(gaps[i], minGap);
            total += widths[i] + gaps[i];
        }
    }
    if (total > room) {
        int gapSum = 0, widthSum = 0;
        for (size_t i = 0; i < count; ++i) {
            gapSum += gaps[i];
            widthSum += widths[i];
        }
        const int share = std::max(0, room - gapSum);
        total = gapSum;
        for (size_t i = 0; i < count; ++i) {
            // With room 300, widths 200 and 160 and a gap of 10, share is 290 and the widths
            // become 161 and 128. Rounding down keeps the sum within share; the wider type keeps
            // the product from overflowing.
            widths[i] = static_cast<int>(static_cast<long long>(widths[i]) * share / std::max(widthSum, 1));
            total += widths[i];
        }
    }
    int x = row.front()->x();
    // Continuing that case with left 10, right 310 and the row starting at 50: 50 + 299 passes
    // 310, so x becomes 11.
    if (x + total > right)
        x = right - total;
    x = std::max(x, left);
    for (size_t i = 0; i < count; ++i) {
        row[i]->resize(x, row[i]->y(), widths[i], row[i]->h());
        // Sharing the room can also narrow a widget whose caption fitted before, so each is tested
        // again at its new width.
        if (!FitsInside(*row[i]))
            FitInside(*row[i]);
        x += widths[i] + gaps[i];
    }
}

int AlignLabelColumn(const std::vector<Fl_Widget*>& widgets, int maxX)
{
    int x = 0;
    int needed = 0;
    for (const Fl_Widget* widget : widgets) {
        if (!widget)
            continue;
        x = std::max(x, widget->x());
        int width = 0, height = 0;
        Measure(*widget, width, height);
        // The x at which this label would just fit: the left limit, the 3 pixel gap and the
        // label's width. A label of 130 directly in a window needs 133.
        needed = std::max(needed, widget->x() - LeftRoom(*widget) + width);
    }
    // A column that has to move keeps its labels a little off the window's edge.
    if (needed > x)
        x = std::min(needed + kEdgeMargin, maxX);
    for (Fl_Widget* widget : widgets) {
        if (!widget)
            continue;
        const int rightEdge = widget->x() + widget->w();
        // Comes before the fit test, because LeftRoom depends on the new x. Even when no label
        // needs more room, the widgets are aligned to the rightmost left edge.
        widget->resize(x, widget->y(), rightEdge - x, widget->h());
        int width = 0, height = 0;
        Measure(*widget, width, height);
        if (width > LeftRoom(*widget) || height > widget->h())
            FitInto(*widget, LeftRoom(*widget), widget->h());
    }
    return x;
}

// Lowers the size one step at a time and measures again; at minSize the label may still be too
// wide.
void ShrinkLabel(Fl_Widget& widget, int width, int minSize)
{
    while (widget.labelsize() > minSize && LabelWidth(widget) > width)
        widget.labelsize(widget.labelsize() - 1);
}

int WidestItem(const Fl_Choice& choice)
{
    fl_open_display();
    fl_font(choice.textfont(), choice.textsize());
    int widest = 0;
    // The menu's size counts its closing entry, hence the - 1; a menu without entries gives 0 and
    // the loop does not run.
    for (int i = 0; i < choice.size() - 1; ++i) {
        const char* text = choice.text(i);
        if (!text)
            continue;
        int w = 0;
        int h = 0;
        // The last argument turns off symbol drawing, so an "@" in an entry is measured as plain
        // text.
        fl_measure(text, w, h, 0);
        widest = std::max(widest, w);
    }
    return widest;
}

void FitChoice(Fl_Choice& choice, int maxWidth, int minSize)
{
    // Shrinking comes first, so the widget's width changes only once minSize is reached. A choice
    // 120 wide has 92 for text; if the widest entry is still 100 at minSize, it grows to 128 or
    // maxWidth, whichever is less.
    while (choice.textsize() > minSize && WidestItem(choice) + kChoiceChrome > choice.w())
        choice.textsize(choice.textsize() - 1);
    const int needed = WidestItem(choice) + kChoiceChrome;
    if (needed > choice.w())
        choice.size(std::min(needed, maxWidth), choice.h());
}

} // namespace captionfit
