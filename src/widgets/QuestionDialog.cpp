#include "widgets/QuestionDialog.h"

#include "config/UiText.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <vector>

namespace questiondialog {

namespace {

constexpr int kWidth = 420;
constexpr int kMargin = 15;
constexpr int kButtonW = 90;
constexpr int kButtonH = 28;

} // namespace

namespace {

// Shows the question with the answers from right to left, the first one the default: Enter,
// Escape and the close box give it. The index of the answer given.
size_t AskWithDefault(const std::string& question, const std::vector<std::string>& answers)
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

    struct Answer {
        bool given = false;
        size_t index = 0;
    } answer;
    struct Choice {
        Answer* answer;
        size_t index;
    };
    std::vector<Choice> choices;
    choices.reserve(answers.size());
    Fl_Button* defaultButton = nullptr;
    for (size_t i = 0; i < answers.size(); ++i) {
        const int x = kWidth - static_cast<int>(i + 1) * (kButtonW + kMargin);
        Fl_Button* button = i == 0 ? new Fl_Return_Button(x, buttonY, kButtonW, kButtonH)
                                   : new Fl_Button(x, buttonY, kButtonW, kButtonH);
        button->copy_label(answers[i].c_str());
        choices.push_back({&answer, i});
        button->callback(
            [](Fl_Widget*, void* data) {
                const Choice& choice = *static_cast<Choice*>(data);
                *choice.answer = {true, choice.index};
            },
            &choices.back());
        if (i == 0)
            defaultButton = button;
    }
    window.end();
    window.set_modal();
    // The close box, and Escape (the toolkit closes a window on Escape), give the default answer.
    window.callback([](Fl_Widget*, void* data) { *static_cast<Answer*>(data) = {true, 0}; }, &answer);
    window.show();
    Fl::focus(defaultButton);
    // With a time limit: an answer given from a timer sends no event that would end a plain wait.
    while (!answer.given && window.shown())
        Fl::wait(0.1);
    window.hide();
    return answer.index;
}

} // namespace

bool AskYesNoDefaultNo(const std::string& question)
{
    return AskWithDefault(question, {uitext::Tr("Button_No", "No"), uitext::Tr("Button_Yes", "Yes")}) == 1;
}

SaveAnswer AskSaveDiscardCancel(const std::string& question)
{
    switch (AskWithDefault(question, {uitext::Tr("Button_Cancel", "Cancel"), uitext::Tr("Button_Discard", "Discard"),
                                      uitext::Tr("Button_Save", "Save")})) {
    case 1:
        return SaveAnswer::Discard;
    case 2:
        return SaveAnswer::Save;
    default:
        return SaveAnswer::Cancel;
    }
}

} // namespace questiondialog
