/*
 * Lets the user pick table columns for a CSV export by moving lines between two lists.
 * OrderExportColumns puts the columns in the order they are offered; the window keeps its own
 * copy, and each list line carries a number that leads back to it, so a line can move or be marked
 * without losing its column. Nothing reaches the caller's list until OnExit replaces it with the
 * pairs of the right-hand list. FitCaptions adapts the fixed layout to the length of the
 * translated captions before the window is shown.
 */
#include "widgets/CSVExportFLTK.h"

#include "config/UiText.h"
#include "widgets/CaptionFit.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <algorithm>
#include <cstdint>
#include <strings.h>

namespace {

// The column of move buttons between the two lists: its centre as designed, the narrowest a button
// is made, and the space kept to the lists.
constexpr int kMoveCentre = 240;
constexpr int kMoveMinWidth = 80;
constexpr int kListGap = 5;
constexpr int kExitRight = 475;
constexpr int kWindowMargin = 3;

template <void (CSVExportFLTK::*Action)()>
void Forward(Fl_Widget*, void* data)
{
    (static_cast<CSVExportFLTK*>(data)->*Action)();
}

// Smallest size a caption of the dialog is drawn at.
constexpr int kSmallestSize = 8;

CsvExportColumnList EveryPair(const FieldPairList& fields)
{
    CsvExportColumnList columns;
    for (const FieldPair& pair : fields)
        columns.push_back({pair, true, false});
    return columns;
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The number travels as a pointer value and is never dereferenced; column 0 becomes 1, which keeps
// null for a line without a column.
void* LineData(size_t column)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(column + 1));
}

size_t ColumnOfLine(const Fl_Hold_Browser& list, int line)
{
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(list.data(line)));
}

} // namespace

// Two passes fill the result, and placed keeps a table column from entering twice. With editor
// columns B, X, CLSID and table columns CLSID, A, B, the first pass takes B, finds no X and skips
// CLSID as the program's own; the second adds A, then CLSID with inAddAll off. The result is B, A,
// CLSID.
CsvExportColumnList OrderExportColumns(const std::vector<std::string>& editorColumns,
                                       const FieldPairList& tableColumns, const std::string& ownerColumn)
{
    const auto programOwn = [&](const std::string& name) {
        for (const char* own : {"CLSID", "user_id", "gui_attribute", "server_cfg_file"})
            if (SameName(name, own))
                return true;
        return !ownerColumn.empty() && SameName(name, ownerColumn);
    };
    const auto offered = [](const FieldPair& pair, bool inAddAll) {
        // The password rule wins over the caller's wish, so the column stays out of Add All even
        // when the editor shows it.
        const bool password = SameName(pair.first, "comp_web_LogPwd");
        return CsvExportColumn{pair, inAddAll && !password, password};
    };
    CsvExportColumnList columns;
    std::vector<bool> placed(tableColumns.size(), false);
    for (const std::string& name : editorColumns)
        for (size_t i = 0; i < tableColumns.size(); ++i)
            if (!placed[i] && !programOwn(tableColumns[i].first) && SameName(tableColumns[i].first, name)) {
                columns.push_back(offered(tableColumns[i], true));
                placed[i] = true;
                break;
            }
    for (const bool own : {false, true})
        for (size_t i = 0; i < tableColumns.size(); ++i)
            if (!placed[i] && programOwn(tableColumns[i].first) == own) {
                columns.push_back(offered(tableColumns[i], !own));
                placed[i] = true;
            }
    return columns;
}

CSVExportFLTK::CSVExportFLTK(int W, int H, const char* title, FieldPairList& fields)
    : CSVExportFLTK(W, H, title, fields, EveryPair(fields))
{
}

// fields is held by reference and written in OnExit, so it has to live until then. columns is
// copied, because the line numbers refer to positions in it.
CSVExportFLTK::CSVExportFLTK(int W, int H, const char* title, FieldPairList& fields,
                             const CsvExportColumnList& columns)
    : Fl_Double_Window(W, H), m_fields(fields), m_columns(columns)
{
    copy_label(title);
    m_notSelected = new Fl_Hold_Browser(10, 10, 155, 200);
    m_notSelected->copy_label(uitext::Tr("Export_NotSelected", "Not Selected").c_str());
    // Captions are data: "@" at their start is not a format code.
    m_notSelected->format_char(0);
    // The mark is short: the lists are narrow. The tooltip says what it means.
    const std::string passwordMark = uitext::Tr("Export_PasswordMark", "{1} ***");
    m_notSelected->copy_tooltip(uitext::Tr("Export_ListTip", "*** marks a password. Add All takes the contact's "
                                                             "fields; passwords and the program's own columns "
                                                             "(identifier, owner, configuration) are chosen one by "
                                                             "one with Add.")
                                    .c_str());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        // The password mark goes into the line's text alone; the exported pair comes from
        // m_columns and stays unmarked.
        const std::string caption = ShownCaption(m_columns[i].pair);
        m_notSelected->add((m_columns[i].password ? uitext::Format(passwordMark, {caption}) : caption).c_str(),
                           LineData(i));
    }
    m_add = new Fl_Button(200, 30, 80, 35);
    m_add->copy_label(uitext::Tr("Export_Add", "Add").c_str());
    m_add->callback(Forward<&CSVExportFLTK::OnAdd>, this);
    m_addAll = new Fl_Button(200, 70, 80, 35);
    m_addAll->copy_label(uitext::Tr("Export_AddAll", "Add All").c_str());
    m_addAll->callback(Forward<&CSVExportFLTK::OnAddAll>, this);
    m_remove = new Fl_Button(200, 110, 80, 35);
    m_remove->copy_label(uitext::Tr("Export_Remove", "Remove").c_str());
    m_remove->callback(Forward<&CSVExportFLTK::OnRemove>, this);
    m_removeAll = new Fl_Button(200, 155, 80, 35);
    m_removeAll->copy_label(uitext::Tr("Export_RemoveAll", "Remove All").c_str());
    m_removeAll->callback(Forward<&CSVExportFLTK::OnRemoveAll>, this);
    m_selected = new Fl_Hold_Browser(300, 10, 155, 200);
    m_selected->copy_label(uitext::Tr("Export_Selected", "Selected").c_str());
    m_selected->format_char(0);
    m_exit = new Fl_Button(420, 220, 55, 35);
    m_exit->copy_label(uitext::Tr("Export_Exit", "Exit").c_str());
    m_exit->callback(Forward<&CSVExportFLTK::OnExit>, this);
    end();
    FitCaptions();
    // The close box and Escape call the window's callback.
    callback(Forward<&CSVExportFLTK::OnClose>, this);
    // Equal minimum and maximum fix the size, so the captions need fitting just once.
    size_range(W, H, W, H);
    set_modal();
    show();
}

CSVExportFLTK::~CSVExportFLTK() = default;

// Gives every caption room at the dialog's fixed size: the move buttons share one width, as wide as
// the longest caption needs within the gap between the lists; Exit widens to its left and moves
// below the "Selected" caption when that reaches it; a caption that still does not fit is broken
// into two lines or drawn smaller. Captions that fit keep the buttons as they are.
void CSVExportFLTK::FitCaptions()
{
    const std::vector<Fl_Button*> moves = {m_add, m_addAll, m_remove, m_removeAll};
    // As laid out the gap runs from 10 + 155 + 5 = 170 to 300 - 5 = 295, so a button gets at most
    // 125 pixels.
    const int left = m_notSelected->x() + m_notSelected->w() + kListGap;
    const int right = m_selected->x() - kListGap;
    int width = kMoveMinWidth;
    for (Fl_Button* button : moves)
        width = std::max(width, captionfit::NeededWidth(*button));
    width = std::min(width, right - left);
    if (width > kMoveMinWidth) {
        // Centred on kMoveCentre, then pushed back into the gap: a width of 125 would start at 240
        // - 62 = 178 and end past 295, so it starts at 170.
        const int x = std::min(std::max(kMoveCentre - width / 2, left), right - width);
        for (Fl_Button* button : moves)
            button->resize(x, button->y(), width, button->h());
    }

    // Below the chosen fields' list the caption leaves room for Exit.
    const int below = h() - (m_notSelected->y() + m_notSelected->h());
    captionfit::FitInto(*m_notSelected, m_notSelected->w(), below, kSmallestSize);
    captionfit::FitInto(*m_selected, m_selected->w(), below - m_exit->h() - 2 * kWindowMargin, kSmallestSize);

    int exitWidth = m_exit->w();
    if (captionfit::NeededWidth(*m_exit) > exitWidth)
        exitWidth = std::min(captionfit::NeededWidth(*m_exit), kExitRight - m_selected->x());
    int labelWidth = 0, labelHeight = 0;
    captionfit::Measure(*m_selected, labelWidth, labelHeight);
    // Right edge of a caption centred under the list: 60 pixels wide, it ends at 300 + (155 + 60)
    // / 2 = 407. Exit starts at 420 and stays beside it; widened to 80 it would start at 395 and
    // has to go below.
    const int labelRight = m_selected->x() + (m_selected->w() + labelWidth) / 2;
    const int labelBottom = m_selected->y() + m_selected->h() + labelHeight;
    int exitY = m_exit->y();
    if (kExitRight - exitWidth <= labelRight && exitY <= labelBottom)
        exitY = std::min(labelBottom + 2, h() - kWindowMargin - m_exit->h());
    m_exit->resize(kExitRight - exitWidth, exitY, exitWidth, m_exit->h());

    for (Fl_Button* button : {m_add, m_addAll, m_remove, m_removeAll, m_exit})
        captionfit::FitInto(*button, button->w() - Fl::box_dw(button->box()), button->h() - Fl::box_dh(button->box()),
                            kSmallestSize);
}

// Moves the selected line to the end of the other list; with none selected an empty line is added.
void CSVExportFLTK::Move(Fl_Hold_Browser* from, Fl_Hold_Browser* to)
{
    const int line = from->value();
    const char* text = line > 0 ? from->text(line) : nullptr;
    // add copies the text, so it has to run before remove frees the line that text points into.
    to->add(text ? text : "", line > 0 ? from->data(line) : nullptr);
    if (line > 0)
        from->remove(line);
    from->redraw();
    to->redraw();
}

void CSVExportFLTK::MoveAll(Fl_Hold_Browser* from, Fl_Hold_Browser* to, bool addAllOnly)
{
    for (int line = 1; line <= from->size();) {
        const size_t column = ColumnOfLine(*from, line);
        // Empty lines have number 0 and move too; testing that first keeps column - 1 from
        // wrapping.
        if (addAllOnly && column > 0 && !m_columns[column - 1].inAddAll) {
            ++line;
            continue;
        }
        to->add(from->text(line), from->data(line));
        from->remove(line);
    }
    from->deselect();
    from->redraw();
    to->redraw();
}

void CSVExportFLTK::OnAdd()
{
    Move(m_notSelected, m_selected);
}

void CSVExportFLTK::OnAddAll()
{
    MoveAll(m_notSelected, m_selected, true);
}

void CSVExportFLTK::OnRemove()
{
    Move(m_selected, m_notSelected);
}

void CSVExportFLTK::OnRemoveAll()
{
    // Unlike Add All this takes every line, and the lines land at the end of the other list in
    // their present order, not at their old places.
    MoveAll(m_selected, m_notSelected, false);
}

void CSVExportFLTK::OnExit()
{
    // An empty right-hand list is accepted too and leaves the caller with no columns; Accepted()
    // tells this apart from a closed window.
    FieldPairList chosen;
    for (int line = 1; line <= m_selected->size(); ++line) {
        const size_t column = ColumnOfLine(*m_selected, line);
        if (column > 0 && column <= m_columns.size())
            chosen.push_back(m_columns[column - 1].pair);
    }
    m_fields = std::move(chosen);
    m_accepted = true;
    hide();
}

void CSVExportFLTK::OnClose()
{
    m_accepted = false;
    hide();
}
