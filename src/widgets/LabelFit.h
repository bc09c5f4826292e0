#pragma once

class Fl_Choice;
class Fl_Widget;

// Measuring and fitting the texts of widgets, so that no caption is cut at the window's size in
// any language.
namespace labelfit {

// Width in pixels of the widget's label as the toolkit draws it (0 without a label).
int LabelWidth(const Fl_Widget& widget);
// Width of the widest entry of the choice in its text font and size.
int WidestItem(const Fl_Choice& choice);
// Room a choice needs around its text: the frame and the drop-down mark.
constexpr int kChoiceChrome = 28;

// Makes the label's size smaller, down to minSize, until the label is at most width wide.
void ShrinkLabel(Fl_Widget& widget, int width, int minSize = 10);
// Makes the choice's text smaller (down to minSize) until its widest entry fits; when even that
// is too wide the choice grows, up to maxWidth.
void FitChoice(Fl_Choice& choice, int maxWidth, int minSize = 9);
// Fits a label drawn inside its widget (a button): a smaller font, then two lines (wrapped).
void FitInside(Fl_Widget& widget, int minSize = 10);
// True when the label drawn inside the widget fits it.
bool FitsInside(const Fl_Widget& widget);

} // namespace labelfit
