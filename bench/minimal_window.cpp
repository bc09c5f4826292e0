// The least a program of the toolkit does to show a window with a line of text (the toolkit's own
// "Hello, World!" program): the reference for the client's start, which is timed until the window
// is mapped. The font is opened before the window is shown, as the client opens its own, so that
// both have loaded what drawing their text needs by then.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

int main(int argc, char** argv)
{
    Fl_Window window(430, 480, "minimal window");
    Fl_Box box(20, 40, 390, 100, "Hello, World!");
    box.labelsize(24);
    window.end();
    fl_open_display();
    fl_font(box.labelfont(), box.labelsize());
    fl_width(box.label());
    window.show(argc, argv);
    return Fl::run();
}
