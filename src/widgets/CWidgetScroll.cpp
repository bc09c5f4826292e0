/*
 * Shows a record as a scrolling form with one captioned input row per column, and reads the values
 * back as text. BuildRecordForm picks a row kind from each column's type and calls AddRow, which
 * creates a ScrollItem and stacks it below the earlier ones; rows are then reached by index, which
 * FindRow gets from a column name. A row remembers both the value it was given and how its input
 * showed it, so an untouched value comes back exact. FitCaptions belongs after the last AddRow,
 * because new rows start with kCaptionWidth.
 */
#include "widgets/CWidgetScroll.h"

#include "config/UiText.h"
#include "widgets/CaptionFit.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Int_Input.H>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

std::string NowText()
{
    std::time_t now = std::time(nullptr);
    std::tm parts;
    localtime_r(&now, &parts);
    char text[64];
    std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace

// The menu reads a slash as a submenu, a backslash as an escape, a leading underscore as a divider
// and an ampersand as a shortcut mark, so each is escaped: _A/B&C becomes \_A\/B&&C. An unescaped
// slash would also add an entry of its own and shift the item numbers that ScrollItem matches with
// m_choices. A null choice is ignored.
void AddChoiceItem(Fl_Choice* choice, const std::string& text)
{
    if (!choice)
        return;
    std::string escaped;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' || c == '\\' || (c == '_' && i == 0))
            escaped += '\\';
        escaped += c;
        if (c == '&')
            escaped += '&';
    }
    choice->add(escaped.c_str(), 0, nullptr, nullptr, 0);
}

// The group is open from its base constructor until end(), so the caption and input created here
// become its children. A Choice row without items gets no input, which is why later code tests
// m_input before using it for that kind.
ScrollItem::ScrollItem(int X, int Y, int W, int H, const std::string& columnName, const std::string& caption,
                       RowKind kind, Fl_Color captionColor, bool editable, const std::vector<std::string>* choices)
    : Fl_Group(X, Y, W, H), m_columnName(columnName), m_kind(kind)
{
    m_caption = new Fl_Box(X, Y, CWidgetScroll::kCaptionWidth, H);
    m_caption->box(FL_UP_FRAME);
    m_caption->copy_label(caption.c_str());
    m_caption->labelcolor(captionColor);
    m_caption->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);

    // The input fills the rest of the row, which ends left of the form's scrollbar.
    const int inputX = X + CWidgetScroll::kCaptionWidth;
    const int inputW = W - CWidgetScroll::kCaptionWidth;
    switch (kind) {
    case RowKind::Text:
    case RowKind::DateTime:
        m_input = new Fl_Input(inputX, Y, inputW, H);
        break;
    case RowKind::MultiLine:
        m_input = new Fl_Multiline_Input(inputX, Y, inputW, H);
        break;
    case RowKind::Integer:
        m_input = new Fl_Int_Input(inputX, Y, inputW, H);
        break;
    case RowKind::Float:
        m_input = new Fl_Float_Input(inputX, Y, inputW, H);
        break;
    case RowKind::Check:
        m_input = new Fl_Check_Button(inputX, Y, inputW, H);
        break;
    case RowKind::Choice:
        if (choices && !choices->empty()) {
            auto* choice = new Fl_Choice(inputX, Y, inputW, H);
            m_choices = *choices;
            for (const std::string& item : m_choices)
                AddChoiceItem(choice, item);
            choice->value(0);
            m_input = choice;
        }
        break;
    }
    if (m_input) {
        m_input->box(FL_UP_BOX);
        if (!editable && kind != RowKind::Choice)
            m_input->deactivate();
        resizable(m_input);
    }
    if (kind == RowKind::DateTime)
        static_cast<Fl_Input*>(m_input)->value(NowText().c_str());
    end();
}

void ScrollItem::SetCaptionWidth(int width)
{
    m_caption->resize(x(), y(), width, h());
    if (m_input)
        m_input->resize(x() + width, y(), w() - width, h());
}

// A row whose input still shows what SetValue put there gives back the value it was given, exactly
// (a single-line input cannot show line breaks, a choice cannot show a value that is none of its
// items). Otherwise, and for a row never given a value, by kind: the input's text; the selected
// item, or "0" when none is selected or the row has no items; "true" or "false" for a check.
std::string ScrollItem::Value() const
{
    // A Text row given a, line feed, b shows ab; as long as it shows ab the original with its line
    // feed is returned, also after an edit that was undone. Once it shows abc, abc is returned.
    if (m_hasGiven && Shown() == m_shownForGiven)
        return m_given;
    switch (m_kind) {
    case RowKind::Choice: {
        auto* choice = static_cast<Fl_Choice*>(m_input);
        if (!choice || m_choices.empty())
            return "0";
        const int selected = choice->value();
        return selected >= 0 && static_cast<size_t>(selected) < m_choices.size() ? m_choices[selected] : "0";
    }
    case RowKind::Check:
        return static_cast<Fl_Check_Button*>(m_input)->value() ? "true" : "false";
    default:
        return static_cast<Fl_Input*>(m_input)->value();
    }
}

// A snapshot for comparison, not for the caller: a choice gives its item number, so a value that
// matches no item is remembered as -1. A row without an input gives an empty text each time, so
// Value() returns what it was given.
std::string ScrollItem::Shown() const
{
    if (!m_input)
        return std::string();
    switch (m_kind) {
    case RowKind::Choice:
        return std::to_string(static_cast<Fl_Choice*>(m_input)->value());
    case RowKind::Check:
        return static_cast<Fl_Check_Button*>(m_input)->value() ? "1" : "0";
    default:
        return static_cast<Fl_Input*>(m_input)->value();
    }
}

// Shows the value and remembers it for Value(). Text and date-time inputs show a value holding a
// line feed without its carriage returns and line feeds; a choice selects the first item equal to
// the value, or none; a check is set exactly when the value is "true".
void ScrollItem::SetValue(const std::string& value, Fl_Color background)
{
    switch (m_kind) {
    case RowKind::Text:
    case RowKind::DateTime: {
        std::string shown = value;
        if (shown.find('\n') != std::string::npos) {
            std::string joined;
            for (char c : shown)
                if (c != '\r' && c != '\n')
                    joined += c;
            shown = joined;
        }
        static_cast<Fl_Input*>(m_input)->value(shown.c_str());
        break;
    }
    case RowKind::MultiLine: {
        // Each line on a line of its own; carriage returns are not shown.
        std::string shown;
        for (char c : value)
            if (c != '\r')
                shown += c;
        static_cast<Fl_Input*>(m_input)->value(shown.c_str());
        break;
    }
    case RowKind::Integer:
    case RowKind::Float:
        static_cast<Fl_Input*>(m_input)->value(value.c_str());
        break;
    case RowKind::Choice: {
        int selected = -1;
        for (size_t i = 0; i < m_choices.size() && selected < 0; ++i)
            if (m_choices[i] == value)
                selected = static_cast<int>(i);
        if (m_input)
            static_cast<Fl_Choice*>(m_input)->value(selected);
        break;
    }
    case RowKind::Check:
        static_cast<Fl_Check_Button*>(m_input)->value(value == "true" ? 1 : 0);
        break;
    }
    m_hasGiven = true;
    m_given = value;
    // Read back after the input was set, since the input may show less than the value; taken
    // earlier, Value() could treat an untouched row as edited.
    m_shownForGiven = Shown();
    color(background);
    if (m_input)
        m_input->color(background);
    redraw();
}

CWidgetScroll::CWidgetScroll(int X, int Y, int W, int H, const char* L) : Fl_Scroll(X, Y, W, H, L) {}

// Rows keep their place and height and follow the new width; then the group scrolls as before.
void CWidgetScroll::resize(int X, int Y, int W, int H)
{
    // The 20 pixels leave room for the vertical scrollbar: W of 500 gives rows of 480. Resizing a
    // row also moves its children by the group's own rules; SetCaptionWidth then sets the exact
    // split again.
    for (ScrollItem* row : m_rows) {
        row->resize(row->x(), row->y(), W - 20, row->h());
        row->SetCaptionWidth(m_captionWidth);
    }
    Fl_Scroll::resize(X, Y, W, H);
}

int CWidgetScroll::handle(int event)
{
    // The base class comes first: it may move the focus to another field, and that field is the
    // one to bring into view.
    const int used = Fl_Scroll::handle(event);
    if (event == FL_KEYBOARD || event == FL_FOCUS)
        ScrollToFocus();
    return used;
}

void CWidgetScroll::ScrollToFocus()
{
    const Fl_Widget* focus = Fl::focus();
    if (!focus || !contains(focus) || focus == this)
        return;
    const int top = y() + Fl::box_dy(box());
    const int bottom = y() + h() - Fl::box_dy(box()) - (hscrollbar.visible() ? hscrollbar.h() : 0);
    // Widget positions already include the scrolling, so the distance outside the view is the
    // distance to scroll. With the bottom at 400, a field at 390 of height 25 ends at 415 and the
    // target grows by 15.
    int target = yposition();
    if (focus->y() < top)
        target -= top - focus->y();
    else if (focus->y() + focus->h() > bottom)
        target += focus->y() + focus->h() - bottom;
    if (target != yposition())
        scroll_to(xposition(), target < 0 ? 0 : target);
}

void CWidgetScroll::FitCaptions()
{
    int widest = 0;
    for (ScrollItem* row : m_rows)
        widest = std::max(widest, captionfit::LabelWidth(*row->CaptionBox()) + 2 * kCaptionPadding);
    // The shared width is the widest caption's, but at most a third of the row unless
    // kCaptionWidth is larger. With w() at 620 the third is 200, so a caption needing 260 has to
    // shrink.
    const int limit = std::max(kCaptionWidth, (w() - 20) / 3);
    m_captionWidth = std::min(std::max(kCaptionWidth, widest), limit);
    for (ScrollItem* row : m_rows) {
        captionfit::ShrinkLabel(*row->CaptionBox(), m_captionWidth - 2 * kCaptionPadding);
        row->SetCaptionWidth(m_captionWidth);
    }
    redraw();
}

ScrollItem* CWidgetScroll::AddRow(const std::string& columnName, const std::string& caption, RowKind kind,
                                  Fl_Color captionColor, bool editable, const std::vector<std::string>* choices)
{
    // With no group open the new row is not added to whatever group the caller is building. add()
    // below puts it into this form, which then owns it; m_rows just points to it.
    Fl_Group* open = Fl_Group::current();
    Fl_Group::current(nullptr);
    const int height = kind == RowKind::MultiLine ? kMultiLineRows * kRowHeight : kRowHeight;
    // The scroll offset is taken off so that a row added to a scrolled form follows the last one:
    // y() 50, rows of 75 and an offset of 40 put it at 50 + 75 - 40 + 1 = 86.
    auto* row = new ScrollItem(x() + 1, y() + m_rowsHeight - yposition() + 1, w() - 20, height, columnName, caption,
                               kind, captionColor, editable, choices);
    m_rowsHeight += height;
    Fl_Group::current(open);
    add(row);
    m_rows.push_back(row);
    redraw();
    ++m_rowCount;
    return row;
}

ScrollItem* CWidgetScroll::Row(int index) const
{
    if (index < 0 || index >= m_rowCount)
        return nullptr;
    return m_rows[static_cast<size_t>(index)];
}

std::string CWidgetScroll::GetRowName(int index) const
{
    const ScrollItem* row = Row(index);
    return row ? row->ColumnName() : "None";
}

std::string CWidgetScroll::GetRowValue(int index) const
{
    const ScrollItem* row = Row(index);
    return row ? row->Value() : "None";
}

bool CWidgetScroll::SetRowValue(int index, const std::string& value, Fl_Color background)
{
    ScrollItem* row = Row(index);
    if (!row)
        return false;
    row->SetValue(value, background);
    return true;
}

// Names are compared without regard to case; the first match wins, and -1 means no such row.
int CWidgetScroll::FindRow(const std::string& columnName) const
{
    const std::string wanted = textutil::ToLower(columnName);
    for (int i = 0; i < m_rowCount; ++i)
        if (textutil::ToLower(m_rows[static_cast<size_t>(i)]->ColumnName()) == wanted)
            return i;
    return -1;
}

// The two choices and offeredColumns may each be null. The menus begin with the None entry and
// offeredColumns does not, so with an empty list passed in and distinct captions, menu item 1
// belongs to offeredColumns[0].
void BuildRecordForm(const ColumnDescriptorList& descriptors, CWidgetScroll& form, const std::string& ownerColumn,
                     Fl_Choice* sortField, Fl_Choice* findField, std::vector<std::string>* offeredColumns)
{
    const std::string none = uitext::Tr("Field_None", "None");
    AddChoiceItem(sortField, none);
    AddChoiceItem(findField, none);
    auto offer = [&](const std::string& caption, const std::string& name) {
        AddChoiceItem(sortField, caption);
        AddChoiceItem(findField, caption);
        if (offeredColumns)
            offeredColumns->push_back(name);
    };
    for (size_t i = 0; i < descriptors.Count(); ++i) {
        if (!descriptors.IsVisible(i))
            continue;
        const std::string caption = descriptors.GetCaption(i);
        const std::string type = textutil::ToLower(descriptors.GetColumnType(i));
        const std::string name = descriptors.GetColumnName(i);
        const Fl_Color captionColor = descriptors.IsNullable(i) ? FL_FOREGROUND_COLOR : FL_RED;

        RowKind kind;
        // bool and tinyint columns get a number input; bit alone gets a check button. A type in
        // none of the lists, such as blob, gets no row and is not offered.
        if (textutil::IsOneOf(type, {"long", "integer", "int", "mediumint", "smallint", "boolean", "bool", "tinyint"}))
            kind = RowKind::Integer;
        else if (type == "bit")
            kind = RowKind::Check;
        else if (textutil::IsOneOf(type, {"float", "fixed", "numeric", "dec", "decimal", "real", "double", "double_precision"}))
            kind = RowKind::Float;
        else if (type == "datetime")
            kind = RowKind::DateTime;
        else if (type == "text" || type == "varchar")
            kind = RowKind::Text;
        else
            continue;

        if (kind != RowKind::Text) {
            if (kind != RowKind::Check)
                offer(caption, name);
            form.AddRow(name, caption, kind, captionColor, true, nullptr);
            continue;
        }
        // Placed before offer(), so the owner column gets neither a row nor a menu entry.
        if (caption == ownerColumn)
            continue;
        offer(caption, name);
        std::vector<std::string> items;
        // The order of the tests decides: a column with choices gets a choice row even when
        // nullable, and the auto-increment test is reached just by columns that are not nullable.
        // items may be local because the row copies it.
        if (caption == "CLSID" || caption == "clsid")
            form.AddRow(name, caption, RowKind::Text, FL_RED, false, nullptr);
        else if (descriptors.GetChoices(i, items))
            form.AddRow(name, caption, RowKind::Choice, FL_FOREGROUND_COLOR, true, &items);
        else if (descriptors.IsNullable(i))
            form.AddRow(name, caption, textutil::ToLower(name) == "notes" ? RowKind::MultiLine : RowKind::Text,
                        FL_FOREGROUND_COLOR, true, nullptr);
        else if (descriptors.IsAutoIncrement(i))
            form.AddRow(name, caption, RowKind::Text, FL_RED, false, nullptr);
        else
            form.AddRow(name, caption, RowKind::Text, FL_RED, true, nullptr);
    }
}
