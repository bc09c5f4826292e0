#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

// A key press delivered to the window as the toolkit delivers one from the X server: first to the
// widget with the keyboard focus and its parents, then as a shortcut.
inline void PressKey(Fl_Window& window, int key)
{
    static char enter[] = "\r";
    static char none[] = "";
    Fl::e_keysym = key;
    Fl::e_text = key == FL_Enter ? enter : none;
    Fl::e_length = key == FL_Enter ? 1 : 0;
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, &window);
}

// A key pressed with Ctrl held, or a character typed (its text as the X server gives it).
inline void PressControlKey(Fl_Window& window, int key)
{
    static char none[] = "";
    Fl::e_keysym = key;
    Fl::e_text = none;
    Fl::e_length = 0;
    Fl::e_state = FL_CTRL;
    Fl::handle(FL_KEYBOARD, &window);
    Fl::e_state = 0;
}

inline void TypeText(Fl_Window& window, const char* text)
{
    static char typed[2];
    for (const char* c = text; *c; ++c) {
        typed[0] = *c;
        Fl::e_keysym = static_cast<unsigned char>(*c);
        Fl::e_text = typed;
        Fl::e_length = 1;
        Fl::e_state = 0;
        Fl::handle(FL_KEYBOARD, &window);
    }
}
