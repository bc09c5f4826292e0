#include "widgets/QuestionDialog.h"

#include <gtest/gtest.h>
// After gtest: the X11 headers define None.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include "support/KeyEvents.h"
#include <functional>
#include <string>

namespace {

// What the person does once the question is shown: done from a timer inside the dialog's loop.
std::function<void(Fl_Window&)> g_answer;

void AnswerShownQuestion(void*)
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->shown() && w->modal()) {
            g_answer(*w);
            return;
        }
    Fl::repeat_timeout(0.05, AnswerShownQuestion);
}

Fl_Button* ButtonLabelled(Fl_Window& window, const std::string& label)
{
    for (int i = 0; i < window.children(); ++i)
        if (auto* button = dynamic_cast<Fl_Button*>(window.child(i)))
            if (button->label() && label == button->label())
                return button;
    return nullptr;
}

} // namespace

// A question that guards a deletion: only a deliberate Yes answers yes; Enter and the close box
// (which Escape works) answer No.
TEST(QuestionDialog, NoIsTheDefaultAnswer)
{
    struct Case {
        const char* name;
        std::function<void(Fl_Window&)> act;
        bool expected;
    };
    const Case cases[] = {
        {"Enter", [](Fl_Window& w) { PressKey(w, FL_Enter); }, false},
        {"close box", [](Fl_Window& w) { w.do_callback(); }, false},
        {"a click on Yes", [](Fl_Window& w) { ButtonLabelled(w, "Yes")->do_callback(); }, true},
        {"a click on No", [](Fl_Window& w) { ButtonLabelled(w, "No")->do_callback(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = c.act;
        Fl::add_timeout(0.1, AnswerShownQuestion);
        EXPECT_EQ(questiondialog::AskYesNoDefaultNo("Do you really want to delete?\n\nAda Lovelace"), c.expected);
        Fl::remove_timeout(AnswerShownQuestion);
    }
}

// The question before leaving unsaved changes: Enter and the close box stay (Cancel); only a click
// saves or discards.
TEST(QuestionDialog, CancelIsTheDefaultAnswerBeforeLeavingUnsavedChanges)
{
    using questiondialog::SaveAnswer;
    struct Case {
        const char* name;
        std::function<void(Fl_Window&)> act;
        SaveAnswer expected;
    };
    const Case cases[] = {
        {"Enter", [](Fl_Window& w) { PressKey(w, FL_Enter); }, SaveAnswer::Cancel},
        {"close box", [](Fl_Window& w) { w.do_callback(); }, SaveAnswer::Cancel},
        {"a click on Save", [](Fl_Window& w) { ButtonLabelled(w, "Save")->do_callback(); }, SaveAnswer::Save},
        {"a click on Discard", [](Fl_Window& w) { ButtonLabelled(w, "Discard")->do_callback(); },
         SaveAnswer::Discard},
        {"a click on Cancel", [](Fl_Window& w) { ButtonLabelled(w, "Cancel")->do_callback(); }, SaveAnswer::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = [&c](Fl_Window& w) {
            // A short question still leaves room for every button.
            for (int i = 0; i < w.children(); ++i)
                if (dynamic_cast<Fl_Button*>(w.child(i))) {
                    EXPECT_GE(w.child(i)->x(), 0) << w.child(i)->label();
                    EXPECT_LE(w.child(i)->x() + w.child(i)->w(), w.w()) << w.child(i)->label();
                }
            c.act(w);
        };
        Fl::add_timeout(0.1, AnswerShownQuestion);
        EXPECT_EQ(questiondialog::AskSaveDiscardCancel("Save changes to Ada Lovelace?"), c.expected);
        Fl::remove_timeout(AnswerShownQuestion);
    }
}

// An alert shows its text whole: an "@" as itself, a long text wrapped within a width that fits a
// small screen, the window on the screen; Enter closes it.
TEST(QuestionDialog, AlertsWrapLongTextsAndShowAnAtSign)
{
    std::string text = "ada@example is not an e-mail address: write it as name@example.org.";
    for (int i = 0; i < 40; ++i)
        text += " a long translated sentence";
    static int width = 0, left = -1;
    static std::string label;
    g_answer = [](Fl_Window& w) {
        width = w.w();
        left = w.x();
        for (int i = 0; i < w.children(); ++i)
            if (!dynamic_cast<Fl_Button*>(w.child(i)) && w.child(i)->label())
                label = w.child(i)->label();
        EXPECT_NE(ButtonLabelled(w, "Close"), nullptr);
        PressKey(w, FL_Enter);
    };
    Fl::add_timeout(0.1, AnswerShownQuestion);
    questiondialog::ShowAlert(text);
    Fl::remove_timeout(AnswerShownQuestion);
    EXPECT_GE(width, 420);
    EXPECT_LE(width, 640) << "wrapped, not one line of the whole text";
    EXPECT_GE(left, 0) << "on the screen whole";
    EXPECT_LE(left + width, Fl::w());
    EXPECT_EQ(label.substr(0, 13), "ada@@example ") << "\"@@\" is drawn as \"@\"";
}
