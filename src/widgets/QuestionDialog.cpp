#include "widgets/QuestionDialog.h"

#include "config/UiText.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <vector>

namespace questiondialog {

namespace {

constexpr int kWidth = 420;
// A longer text wraps at this width instead of running off a small screen.
constexpr int kWidestText = 600;
constexpr int kMargin = 15;
constexpr int kButtonW = 90;
constexpr int kButtonH = 28;

} // namespace

namespace {

// Shows the question with the answers from right to left, the first one the default: Enter,
// Escape and the close box give it. The index of the answer given.
size_t AskWithDefault(const std::string& question, const std::vector<std::string>& answers)
{
    // The toolkit draws what follows an "@" as a symbol (an e-mail address would lose its domain);
    // "@@" is drawn as "@".
    std::string shown;
    for (char c : question)
        shown += c == '@' ? std::string("@@") : std::string(1, c);
    // The text's own width up to kWidestText, where it wraps; the window is as tall as it needs.
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textW = 0;
    int textH = 0;
    fl_measure(shown.c_str(), textW, textH, 0);
    textW = std::min(std::max(textW, kWidth - 2 * kMargin), kWidestText);
    // The height at that width (the measure also gives back the widest line, kept out of textW).
    int wrappedW = textW;
    textH = 0;
    fl_measure(shown.c_str(), wrappedW, textH, 0);
    const int width = textW + 2 * kMargin;
    const int height = kMargin + textH + kMargin + kButtonH + kMargin;

    // The title of the program's other message windows.
    Fl_Window window(width, height, "Velmora");
    auto* text = new Fl_Box(kMargin, kMargin, textW, textH);
    text->copy_label(shown.c_str());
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
        const int x = width - static_cast<int>(i + 1) * (kButtonW + kMargin);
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
    // Over the middle of the window it answers for (the screen's without one), and on the screen
    // whole: without a window manager nothing else would keep it there.
    int centreX = Fl::w() / 2, centreY = Fl::h() / 2;
    if (Fl_Window* over = Fl::first_window()) {
        centreX = over->x() + over->w() / 2;
        centreY = over->y() + over->h() / 2;
    }
    window.position(std::min(std::max(0, centreX - width / 2), std::max(0, Fl::w() - width)),
                    std::min(std::max(0, centreY - height / 2), std::max(0, Fl::h() - height)));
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

void ShowAlert(const std::string& text)
{
    AskWithDefault(text, {uitext::Tr("Button_Close", "Close")});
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
