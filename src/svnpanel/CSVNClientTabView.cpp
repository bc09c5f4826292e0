/*
 * Shows rows of "$"-separated text as a table and reports which row was clicked by its key.
 * SetData copies titles and rows into the members, sizes the columns and redraws; draw_cell then
 * cuts each cell's value out of its row text whenever the table asks for it. Keys and texts are
 * parallel lists, so one row number finds both when drawing and when a click is handed on.
 */
#include "svnpanel/CSVNClientTabView.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <algorithm>

namespace {

constexpr int kFontSize = 16;

// The piece of a "$"-separated row text at the index, without carriage returns and line feeds.
std::string Piece(const std::string& text, int index)
{
    size_t start = 0;
    // For "1$57$ann" and index 2, start moves from 0 to 2 to 5 and the piece is "ann"; a text with
    // too few separators gives an empty piece.
    for (int i = 0; i < index; ++i) {
        start = text.find('$', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    const size_t end = text.find('$', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    piece.erase(std::remove_if(piece.begin(), piece.end(), [](char c) { return c == '\r' || c == '\n'; }),
                piece.end());
    return piece;
}

} // namespace

CSVNClientTabView::CSVNClientTabView(int X, int Y, int W, int H, const char* L) : Fl_Table_Row(X, Y, W, H, L)
{
    selection_color(FL_YELLOW);
    col_header(1);
    col_resize(1);
    when(FL_WHEN_RELEASE);
    callback(ClickCallback, this);
    // The table is a group that collects new widgets while open; without this, widgets created
    // after it would become its children.
    end();
}

void CSVNClientTabView::SetData(const std::map<uint16_t, std::string>& titles,
                                const std::map<std::string, std::string>& rowTexts)
{
    m_titles = titles;
    m_keys.clear();
    m_texts.clear();
    // The map's order becomes the row order, so the caller sorts rows through their keys.
    for (const auto& [key, text] : rowTexts) {
        m_keys.push_back(key);
        m_texts.push_back(text);
    }
    cols(static_cast<int>(m_titles.size()));
    rows(static_cast<int>(m_keys.size()));
    col_header_height(kFontSize + 10);
    row_height_all(kFontSize + 8);
    // Each column as wide as its widest text (the title in the header's bold font), within reason.
    for (int c = 0; c < cols(); ++c) {
        // fl_width measures in the current font, so each font is set before its texts are
        // measured.
        fl_font(FL_HELVETICA_BOLD, kFontSize);
        int width = static_cast<int>(fl_width(ColumnTitle(c).c_str())) + 16;
        fl_font(FL_HELVETICA, kFontSize);
        for (int r = 0; r < RowCount(); ++r)
            width = std::max(width, static_cast<int>(fl_width(CellText(r, c).c_str())) + 12);
        // A title of 90 pixels asks for 106 and a cell of 120 for 132, so the column gets 132; 400
        // is the limit.
        col_width(c, std::min(width, 400));
    }
    // Clears the highlight, which would otherwise stay on row numbers that now hold other data.
    select_all_rows(0);
    redraw();
}

std::string CSVNClientTabView::CellText(int row, int column) const
{
    if (row < 0 || row >= RowCount())
        return std::string();
    return Piece(m_texts[static_cast<size_t>(row)], column);
}

std::string CSVNClientTabView::ColumnTitle(int column) const
{
    auto found = m_titles.find(static_cast<uint16_t>(column));
    return found == m_titles.end() ? std::string() : found->second;
}

void CSVNClientTabView::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H)
{
    switch (context) {
    case CONTEXT_STARTPAGE:
        fl_font(FL_HELVETICA, kFontSize);
        return;
    case CONTEXT_COL_HEADER:
        fl_push_clip(X, Y, W, H);
        fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, FL_BACKGROUND_COLOR);
        fl_color(FL_BLACK);
        fl_font(FL_HELVETICA_BOLD, kFontSize);
        fl_draw(ColumnTitle(C).c_str(), X + 2, Y, W, H, FL_ALIGN_LEFT);
        fl_pop_clip();
        return;
    case CONTEXT_CELL:
        fl_push_clip(X, Y, W, H);
        fl_color(row_selected(R) ? selection_color() : FL_WHITE);
        fl_rectf(X, Y, W, H);
        fl_font(FL_HELVETICA, kFontSize);
        fl_color(FL_BLACK);
        fl_draw(CellText(R, C).c_str(), X + 2, Y, W, H, FL_ALIGN_LEFT);
        fl_color(FL_LIGHT2);
        fl_rect(X, Y, W, H);
        fl_pop_clip();
        return;
    default:
        return;
    }
}

void CSVNClientTabView::ClickCallback(Fl_Widget* widget, void* data)
{
    auto* grid = static_cast<CSVNClientTabView*>(data);
    (void)widget;
    // Headers also trigger the callback, so other contexts and buttons are dropped here.
    if (grid->callback_context() != CONTEXT_CELL || Fl::event_button() != FL_LEFT_MOUSE)
        return;
    const int row = grid->callback_row();
    if (row >= 0 && row < grid->RowCount() && grid->m_rowClicked)
        grid->m_rowClicked(grid->RowKey(row));
}
