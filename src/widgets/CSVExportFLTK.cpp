#include "widgets/CSVExportFLTK.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

namespace {

template <void (CSVExportFLTK::*Action)()>
void Forward(Fl_Widget*, void* data)
{
    (static_cast<CSVExportFLTK*>(data)->*Action)();
}

} // namespace

CSVExportFLTK::CSVExportFLTK(int W, int H, const char* title, FieldPairList& fields)
    : Fl_Double_Window(W, H, title), m_fields(fields)
{
    m_notSelected = new Fl_Hold_Browser(10, 10, 155, 200, "Not Selected");
    // Captions are data: "@" at their start is not a format code.
    m_notSelected->format_char(0);
    for (const FieldPair& pair : m_fields)
        m_notSelected->add(ShownCaption(pair).c_str());
    m_add = new Fl_Button(200, 30, 80, 35, "Add");
    m_add->callback(Forward<&CSVExportFLTK::OnAdd>, this);
    m_addAll = new Fl_Button(200, 70, 80, 35, "Add All");
    m_addAll->callback(Forward<&CSVExportFLTK::OnAddAll>, this);
    m_remove = new Fl_Button(200, 110, 80, 35, "Remove");
    m_remove->callback(Forward<&CSVExportFLTK::OnRemove>, this);
    m_removeAll = new Fl_Button(200, 155, 80, 35, "Remove All");
    m_removeAll->callback(Forward<&CSVExportFLTK::OnRemoveAll>, this);
    m_selected = new Fl_Hold_Browser(300, 10, 155, 200, "Selected");
    m_selected->format_char(0);
    m_exit = new Fl_Button(420, 220, 55, 35, "Exit");
    m_exit->callback(Forward<&CSVExportFLTK::OnExit>, this);
    end();
    for (Fl_Button* button : {m_add, m_addAll, m_remove, m_removeAll, m_exit})
        FitLabel(button);
    // The close box and Escape call the window's callback.
    callback(Forward<&CSVExportFLTK::OnClose>, this);
    size_range(W, H, W, H);
    set_modal();
    show();
}

CSVExportFLTK::~CSVExportFLTK() = default;

// Makes the label size small enough for the label to fit inside the button's frame with a few
// pixels to spare, so that no button shows a clipped label whatever font the system supplies.
void CSVExportFLTK::FitLabel(Fl_Button* button)
{
    constexpr int kMargin = 4;
    constexpr int kSmallestSize = 8;
    fl_open_display(); // text is measured with the display's fonts
    const int room = button->w() - Fl::box_dw(button->box()) - kMargin;
    for (int size = button->labelsize(); size >= kSmallestSize; --size) {
        fl_font(button->labelfont(), size);
        int width = 0, height = 0;
        fl_measure(button->label(), width, height);
        button->labelsize(size);
        if (width <= room)
            break;
    }
}

// Moves the selected line (line 1 when none is selected) to the end of the other list.
void CSVExportFLTK::Move(Fl_Hold_Browser* from, Fl_Hold_Browser* to)
{
    const int line = from->value();
    const char* text = line > 0 ? from->text(line) : nullptr;
    to->add(text ? text : "");
    if (line > 0)
        from->remove(line);
    from->redraw();
    to->redraw();
}

void CSVExportFLTK::MoveAll(Fl_Hold_Browser* from, Fl_Hold_Browser* to)
{
    for (int line = 1; line <= from->size(); ++line)
        to->add(from->text(line));
    from->clear();
    from->redraw();
    to->redraw();
}

void CSVExportFLTK::OnAdd()
{
    Move(m_notSelected, m_selected);
}

void CSVExportFLTK::OnAddAll()
{
    MoveAll(m_notSelected, m_selected);
}

void CSVExportFLTK::OnRemove()
{
    Move(m_selected, m_notSelected);
}

void CSVExportFLTK::OnRemoveAll()
{
    MoveAll(m_selected, m_notSelected);
}

void CSVExportFLTK::OnExit()
{
    std::vector<std::string> lines;
    for (int line = 1; line <= m_selected->size(); ++line)
        lines.emplace_back(m_selected->text(line) ? m_selected->text(line) : "");
    const FieldPairList copy = m_fields;
    m_fields = SelectPairsByCaptions(copy, lines);
    m_accepted = true;
    hide();
}

void CSVExportFLTK::OnClose()
{
    m_accepted = false;
    hide();
}
