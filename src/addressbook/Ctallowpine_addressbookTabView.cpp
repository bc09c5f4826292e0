#include "addressbook/Ctallowpine_addressbookTabView.h"

#include "config/CUiTextCatalog.h"
#include "remotedb/SqlText.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kHeaderFontSize = 16;
// Room beside a caption: its margin and the sort mark.
constexpr int kHeaderRoom = 22;
constexpr int kMinColumnWidth = 80;
constexpr int kCellFontSize = 16;
// Room beside a cell's text: its left margin and a little air before the next column.
constexpr int kCellMargin = 8;

} // namespace

Ctallowpine_addressbookTabView::Ctallowpine_addressbookTabView(int X, int Y, int W, int H,
                                                               const std::string& tableName,
                                                               const std::string& languageCode)
    : Fl_Table_Row(X, Y, W, H), m_tableName(tableName), m_languageCode(languageCode)
{
    type(SELECT_SINGLE);
    rows(0);
    cols(0);
}

Ctallowpine_addressbookTabView::~Ctallowpine_addressbookTabView() = default;

// Copies the captions in map order under the indices 0, 1, 2 ... and sets the column count.
void Ctallowpine_addressbookTabView::SetHeaders(const IntTextMap& headers)
{
    m_headers.clear();
    int index = 0;
    for (const auto& entry : headers)
        m_headers[index++] = entry.second;
    cols(index);
    // Each column is at least as wide as its caption (and the sort mark beside it).
    fl_open_display();
    fl_font(FL_HELVETICA_BOLD, kHeaderFontSize);
    for (const auto& caption : m_headers) {
        size_t decoded = 0;
        const int needed = static_cast<int>(fl_width(CUiTextCatalog::DecodeText(caption.second, decoded).c_str())) +
                           kHeaderRoom;
        col_width(caption.first, std::max(kMinColumnWidth, needed));
    }
    // The running number has eight digits, drawn in the cells' font.
    if (!m_headers.empty()) {
        fl_font(FL_HELVETICA, kCellFontSize);
        col_width(0, std::max(col_width(0), static_cast<int>(fl_width("00000000")) + kCellMargin));
    }
}

// Another page of the same columns keeps them as they are, with the widths the user gave them
// (measuring every caption again took as long as reading the page).
void Ctallowpine_addressbookTabView::UseHeaders(const IntTextMap& headers)
{
    const bool sameHeaders = headers.size() == m_headers.size() &&
                             std::equal(headers.begin(), headers.end(), m_headers.begin(),
                                        [](const auto& given, const auto& shown) { return given.second == shown.second; });
    if (!sameHeaders || cols() != static_cast<int>(m_headers.size()))
        SetHeaders(headers);
}

// Replaces the rows: each keeps its key and shows its running number in front, counted from the
// page's first row in the whole list.
void Ctallowpine_addressbookTabView::SetData(const IntTextMap& headers, RowTextMap rows, uint32_t firstNumber)
{
    UseHeaders(headers);
    m_blocks = nullptr;
    m_rows = std::move(rows);
    m_firstNumber = firstNumber;
    m_order.clear();
    m_order.reserve(m_rows.size());
    for (const auto& entry : m_rows)
        m_order.push_back(&entry);
    select_all_rows(0);
    this->rows(static_cast<int>(m_order.size()));
    table_resized();
    redraw();
}

void Ctallowpine_addressbookTabView::ShowBlocks(const IntTextMap& headers, const CRowBlocks* blocks, bool keepView)
{
    UseHeaders(headers);
    m_rows.clear();
    m_order.clear();
    m_firstNumber = 1;
    m_blocks = blocks;
    select_all_rows(0);
    BlocksChanged();
    if (!keepView)
        row_position(0);
}

void Ctallowpine_addressbookTabView::BlocksChanged()
{
    if (!m_blocks)
        return;
    const int total = static_cast<int>(m_blocks->Total());
    if (rows() != total) {
        rows(total);
        table_resized();
    }
    redraw();
}

const RowTextMap::value_type* Ctallowpine_addressbookTabView::RowAt(int row) const
{
    if (row < 0)
        return nullptr;
    if (m_blocks)
        return row < RowCount() ? m_blocks->At(static_cast<uint32_t>(row)) : nullptr;
    return static_cast<size_t>(row) < m_order.size() ? m_order[static_cast<size_t>(row)] : nullptr;
}

bool Ctallowpine_addressbookTabView::RowLoaded(int row) const
{
    return RowAt(row) != nullptr;
}

int Ctallowpine_addressbookTabView::FindRow(const std::string& clsid) const
{
    if (m_blocks) {
        uint32_t index = 0;
        return m_blocks->Find(clsid, index) && static_cast<int>(index) < RowCount() ? static_cast<int>(index) : -1;
    }
    for (int row = 0; row < static_cast<int>(m_order.size()); ++row)
        if (RowClsid(row) == clsid)
            return row;
    return -1;
}

bool Ctallowpine_addressbookTabView::ViewRows(int& first, int& last)
{
    if (rows() == 0)
        return false;
    int left = 0, right = 0;
    visible_cells(first, last, left, right);
    first = std::max(0, std::min(first, rows() - 1));
    last = std::max(first, std::min(last, rows() - 1));
    return true;
}

void Ctallowpine_addressbookTabView::draw()
{
    Fl_Table_Row::draw();
    int first = 0, last = 0;
    if (m_blocks && m_viewHook && ViewRows(first, last))
        m_viewHook(first, last);
}

std::string Ctallowpine_addressbookTabView::CellText(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0)
        return std::string();
    if (column == 0) {
        char number[16];
        std::snprintf(number, sizeof(number), "%08u", m_firstNumber + static_cast<uint32_t>(row));
        return number;
    }
    const RowTextMap::value_type* shown = RowAt(row);
    if (!shown)
        return std::string();
    // The piece of the row text after the column's "$" (cells are drawn often: no split into a map).
    const std::string& values = shown->second;
    size_t start = 0;
    for (int i = 1; i < column; ++i) {
        const size_t separator = values.find('$', start);
        if (separator == std::string::npos)
            return std::string();
        start = separator + 1;
    }
    const size_t end = values.find('$', start);
    std::string text;
    for (char c : rowtext::CellText(values.substr(start, end == std::string::npos ? std::string::npos : end - start)))
        if (c != '\r' && c != '\n')
            text += c;
    return text;
}

std::string Ctallowpine_addressbookTabView::RowClsid(int row) const
{
    const RowTextMap::value_type* shown = RowAt(row);
    if (!shown)
        return std::string();
    const std::string& key = shown->first;
    const size_t underscore = key.find('_');
    return underscore == std::string::npos ? std::string() : key.substr(underscore + 1);
}

void Ctallowpine_addressbookTabView::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H)
{
    switch (context) {
    case CONTEXT_COL_HEADER: {
        fl_push_clip(X, Y, W, H);
        fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, FL_BACKGROUND_COLOR);
        auto caption = m_headers.find(C);
        if (caption != m_headers.end()) {
            fl_font(FL_HELVETICA_BOLD, kHeaderFontSize);
            fl_color(FL_BLACK);
            size_t decoded = 0;
            const std::string text = CUiTextCatalog::DecodeText(caption->second, decoded);
            fl_draw(text.c_str(), X + 2, Y, W, H, FL_ALIGN_LEFT, nullptr, 0);
            if (C == m_sortColumn) {
                // A small triangle at the right end: up for ascending, down for descending.
                const int cx = X + W - 10;
                const int cy = Y + H / 2;
                if (m_sortAscending)
                    fl_polygon(cx - 4, cy + 3, cx + 4, cy + 3, cx, cy - 3);
                else
                    fl_polygon(cx - 4, cy - 3, cx + 4, cy - 3, cx, cy + 3);
            }
        }
        fl_pop_clip();
        break;
    }
    case CONTEXT_CELL: {
        fl_push_clip(X, Y, W, H);
        fl_color(row_selected(R) ? selection_color() : FL_WHITE);
        fl_rectf(X, Y, W, H);
        fl_font(FL_HELVETICA, kCellFontSize);
        fl_color(FL_BLACK);
        // Values are data: "@" in an e-mail address must not be read as a symbol.
        fl_draw(CellText(R, C).c_str(), X + 2, Y, W, H, FL_ALIGN_LEFT, nullptr, 0);
        fl_color(52);
        fl_rect(X, Y, W, H);
        fl_pop_clip();
        break;
    }
    default:
        break;
    }
}

Ctallowpine_addressbookTabView::Choice Ctallowpine_addressbookTabView::Chosen() const
{
    auto* self = const_cast<Ctallowpine_addressbookTabView*>(this);
    Choice choice;
    if (m_keyboardRow >= 0) {
        choice.kind = Choice::Kind::Row;
        choice.clsid = RowClsid(m_keyboardRow);
        return choice;
    }
    if (Fl::event() != FL_RELEASE || Fl::event_button() != FL_LEFT_MOUSE)
        return choice;
    if (self->callback_context() == CONTEXT_COL_HEADER) {
        if (self->callback_col() >= 0) {
            choice.kind = Choice::Kind::Header;
            choice.column = self->callback_col();
        }
        return choice;
    }
    const int row = self->callback_row();
    if (row >= 0 && self->callback_context() == CONTEXT_CELL) {
        choice.kind = Choice::Kind::Row;
        choice.clsid = RowClsid(row);
    }
    return choice;
}

void Ctallowpine_addressbookTabView::SetSortMark(int column, bool ascending)
{
    if (m_sortColumn == column && m_sortAscending == ascending)
        return;
    m_sortColumn = column;
    m_sortAscending = ascending;
    redraw();
}

int Ctallowpine_addressbookTabView::SelectedRow() const
{
    auto* self = const_cast<Ctallowpine_addressbookTabView*>(this);
    for (int r = 0; r < self->rows(); ++r)
        if (self->row_selected(r) == 1)
            return r;
    return -1;
}

void Ctallowpine_addressbookTabView::ChooseRow(int row)
{
    if (row < 0 || row >= rows())
        return;
    select_all_rows(0);
    select_row(row, 1);
    // Scrolls just enough to show the row.
    int top = 0, bottom = 0, left = 0, right = 0;
    visible_cells(top, bottom, left, right);
    if (row < top)
        row_position(row);
    else if (row >= bottom)
        row_position(row - (bottom - top) + 1 > 0 ? row - (bottom - top) + 1 : 0);
    m_keyboardRow = row;
    do_callback(CONTEXT_CELL, row, 0);
    m_keyboardRow = -1;
    redraw();
}

// Up and Down move the selection by one row and select that contact (from no selection, Down
// takes the first row and Up the last).
int Ctallowpine_addressbookTabView::handle(int event)
{
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Up || Fl::event_key() == FL_Down) && rows() > 0) {
        const int selected = SelectedRow();
        const bool down = Fl::event_key() == FL_Down;
        int row = selected < 0 ? (down ? 0 : rows() - 1) : selected + (down ? 1 : -1);
        if (row < 0 || row >= rows())
            return 1;
        ChooseRow(row);
        return 1;
    }
    // Page Up and Page Down, Home and End page through the contacts, and Delete deletes the selected
    // one: the panel holding the grid does that.
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Page_Up || Fl::event_key() == FL_Page_Down ||
                                 Fl::event_key() == FL_Home || Fl::event_key() == FL_End ||
                                 Fl::event_key() == FL_Delete))
        return 0;
    if (event == FL_FOCUS || event == FL_UNFOCUS)
        return 1;
    // A click gives the grid the keyboard, so that the arrow keys move through the rows.
    if (event == FL_PUSH && Fl::focus() != this)
        Fl::focus(this);
    return Fl_Table_Row::handle(event);
}
