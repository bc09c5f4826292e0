#pragma once

#include <string>
#include <vector>

class Fl_Choice;
class Fl_Widget;

// Fitting captions into windows of a fixed size. Every caption comes from the language in force,
// so the windows measure theirs when they are built: a widget whose caption does not fit is given
// room where its neighbours leave some, and only then is the caption broken into lines or drawn
// smaller. Captions that fit leave the layout as designed.
namespace captionfit {

// Smallest label size a caption is made when it has to shrink.
constexpr int kMinSize = 9;
// Blank space kept on each side of a caption inside a widget that is widened for it.
constexpr int kPadding = 6;
// Blank space kept between the window's edge and a label column that moves for its labels.
constexpr int kEdgeMargin = 4;

// Width and height of the widget's label in its font and size; a label that wraps inside the
// widget is measured at the width it wraps at. Explicit line breaks count as lines.
void Measure(const Fl_Widget& widget, int& width, int& height);

// Width of the widget's caption (Measure's width).
int LabelWidth(const Fl_Widget& widget);
// Width a widget needs for its caption drawn inside it, with kPadding on either side.
int NeededWidth(const Fl_Widget& widget);

// Room inside the widget's frame for a caption drawn inside it.
int InnerWidth(const Fl_Widget& widget);
int InnerHeight(const Fl_Widget& widget);
bool FitsInside(const Fl_Widget& widget);

// Room for a label drawn outside to the left of the widget: from the left edge of its window (or
// of its group) to the widget.
int LeftRoom(const Fl_Widget& widget);

// The text broken at blanks into lines of at most width pixels in the current font; empty when a
// single word is wider than that.
std::string BreakLines(const std::string& text, int width);

// Makes the label fit a room of width × height: the largest size (down to minSize) at which it
// fits on one line or broken into lines. At minSize it is left broken as well as it can be.
void FitInto(Fl_Widget& widget, int width, int height, int minSize = kMinSize);
// FitInto with the room inside the widget's frame.
void FitInside(Fl_Widget& widget, int minSize = kMinSize);

// Gives the widgets of a row (left to right, same line) room for their captions inside [left,
// right]: a widget whose caption does not fit grows; the row keeps its left edge while it can and
// moves left when it reaches right. Gaps shrink to minGap, and when even then the row is too long
// the room is shared in proportion to the needs and the captions are fitted inside. A row whose
// captions all fit is not touched.
void FitRow(const std::vector<Fl_Widget*>& row, int left, int right, int minGap = 10);

// Widgets with labels to their left (FL_ALIGN_LEFT) that share one left edge: moves that edge right,
// up to maxX, until the widest label fits (with kEdgeMargin to spare), keeping each widget's right
// edge. Labels that still do not fit are fitted into the room they have. Returns the new left edge.
int AlignLabelColumn(const std::vector<Fl_Widget*>& widgets, int maxX);

// Makes the label's size smaller, down to minSize, until the label is at most width wide.
void ShrinkLabel(Fl_Widget& widget, int width, int minSize = kMinSize);

// Width of the widest entry of the choice in its text font and size.
int WidestItem(const Fl_Choice& choice);
// Room a choice needs around its text: the frame and the drop-down mark.
constexpr int kChoiceChrome = 28;
// Makes the choice's text smaller (down to minSize) until its widest entry fits; when even that
// is too wide the choice grows, up to maxWidth.
void FitChoice(Fl_Choice& choice, int maxWidth, int minSize = kMinSize);

} // namespace captionfit
