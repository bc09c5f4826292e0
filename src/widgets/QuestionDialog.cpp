#include "widgets/QuestionDialog.h"

#include "config/UiText.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

namespace questiondialog {

namespace {

constexpr int kWidth = 420;
constexpr int kMargin = 15;
constexpr int kButtonW = 90;
constexpr int kButtonH = 28;

} // namespace

bool AskYesNoDefaultNo(const std::string& question)
{
    // The text wraps at the window's width; the window is as tall as the text needs.
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textW = kWidth - 2 * kMargin;
    int textH = 0;
    fl_measure(question.c_str(), textW, textH, 0);
    const int height = kMargin + textH + kMargin + kButtonH + kMargin;

    // The title of the program's other message windows.
    Fl_Window window(kWidth, height, "Velmora");
    auto* text = new Fl_Box(kMargin, kMargin, kWidth - 2 * kMargin, textH);
    text->copy_label(question.c_str());
    text->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
    text->labeltype(FL_NORMAL_LABEL);
    const int buttonY = height - kMargin - kButtonH;
    auto* yes = new Fl_Button(kWidth - 2 * (kButtonW + kMargin), buttonY, kButtonW, kButtonH);
    yes->copy_label(uitext::Tr("Button_Yes", "Yes").c_str());
    auto* no = new Fl_Return_Button(kWidth - kButtonW - kMargin, buttonY, kButtonW, kButtonH);
    no->copy_label(uitext::Tr("Button_No", "No").c_str());
    window.end();
    window.set_modal();

    struct Answer {
        bool given = false;
        bool yes = false;
    } answer;
    const auto answerNo = [](Fl_Widget*, void* data) { static_cast<Answer*>(data)->given = true; };
    yes->callback([](Fl_Widget*, void* data) { *static_cast<Answer*>(data) = {true, true}; }, &answer);
    no->callback(answerNo, &answer);
    // The close box, and Escape (the toolkit closes a window on Escape), answer No.
    window.callback(answerNo, &answer);
    window.show();
    Fl::focus(no);
    // With a time limit: an answer given from a timer sends no event that would end a plain wait.
    while (!answer.given && window.shown())
        Fl::wait(0.1);
    window.hide();
    return answer.yes;
}

} // namespace questiondialog
