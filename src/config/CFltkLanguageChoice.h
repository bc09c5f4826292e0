#pragma once

#include "config/CLanguageList.h"

#include <FL/Fl_Choice.H>
#include <string>

// Shows the language list in the toolkit's choice control. Header only, so that the config library
// itself does not depend on the toolkit; users link orrindale_fltk.
class CFltkLanguageChoice : public ILanguageChoice {
public:
    explicit CFltkLanguageChoice(Fl_Choice& choice) : m_choice(choice) {}

    void Clear() override { m_choice.clear(); }
    // Menu texts treat "/" as a submenu and "\" as an escape, and "&" marks a shortcut: all are
    // escaped so that the name shows as written.
    void Add(const std::string& name) override
    {
        std::string label;
        for (char c : name) {
            if (c == '/' || c == '\\')
                label += '\\';
            else if (c == '&')
                label += '&';
            label += c;
        }
        m_choice.add(label.c_str());
    }
    void Select(int index) override { m_choice.value(index); }

private:
    Fl_Choice& m_choice;
};
