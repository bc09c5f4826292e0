#pragma once

#include "contacts/RowBlocks.h"
#include "remotedb/CCurl_Web_Interface.h"

#include <FL/Fl_Table_Row.H>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The contact grid: one page of contacts, a running number in front, one column per shown column;
// or, for "All", every row of the list, drawn from the blocks of rows its holder keeps near the view
// (a row whose block is not there yet shows its number only).
// It tells its holder what the user chose through its callback (do_callback): a click on a row or
// a column header, or a row the keyboard chose; the callback reads Chosen().
class Ctallowpine_addressbookTabView : public Fl_Table_Row {
public:
    Ctallowpine_addressbookTabView(int X, int Y, int W, int H, const std::string& tableName,
                                   const std::string& languageCode);
    ~Ctallowpine_addressbookTabView() override;

    void SetHeaders(const IntTextMap& headers);
    // The rows are numbered from firstNumber (the page's first row in the whole list). The grid
    // keeps the rows (a page of "All" is large: it is not copied).
    void SetData(const IntTextMap& headers, RowTextMap rows, uint32_t firstNumber = 1);
    const RowTextMap& Rows() const { return m_rows; }
    // Shows the list the blocks hold (they stay the holder's), from the top unless keepView.
    void ShowBlocks(const IntTextMap& headers, const CRowBlocks* blocks, bool keepView);
    // The blocks took rows or the list's length changed: draws them.
    void BlocksChanged();
    bool ShowsBlocks() const { return m_blocks != nullptr; }
    // The row's text is there to draw (always on a page; in "All" when its block is held).
    bool RowLoaded(int row) const;
    // The row of the contact among the rows held; -1 when none holds it.
    int FindRow(const std::string& clsid) const;
    // The first and last row in view; false without rows.
    bool ViewRows(int& first, int& last);
    // Called after every drawing while the grid shows blocks, with the rows in view.
    void SetViewHook(std::function<void(int first, int last)> hook) { m_viewHook = std::move(hook); }
    // Marks the header of the column the page is sorted on (-1: none).
    void SetSortMark(int column, bool ascending);
    // Selects the row, scrolls it into view and tells the holder, as a click does.
    void ChooseRow(int row);
    // What the user chose, read in the grid's callback: a row (its contact's CLSID) on the release
    // of the left button over it or when the keyboard chose it, a column header on the release over
    // it; nothing for any other event of the table.
    struct Choice {
        enum class Kind { None, Row, Header };
        Kind kind = Kind::None;
        std::string clsid;
        int column = -1;
    };
    Choice Chosen() const;
    int SelectedRow() const;

    int handle(int event) override;

    // The text cell (row, column) shows: its piece of the row text, line breaks removed.
    std::string CellText(int row, int column) const;
    // The part of the row's key after the first underscore (the contact's CLSID).
    std::string RowClsid(int row) const;
    const IntTextMap& HeaderMap() const { return m_headers; }
    const std::string& LanguageCode() const { return m_languageCode; }

protected:
    void draw() override;
    void draw_cell(TableContext context, int R = 0, int C = 0, int X = 0, int Y = 0, int W = 0, int H = 0) override;

private:
    void UseHeaders(const IntTextMap& headers);
    const RowTextMap::value_type* RowAt(int row) const;
    int RowCount() const { return const_cast<Ctallowpine_addressbookTabView*>(this)->rows(); }

    std::string m_tableName;
    std::string m_languageCode;
    IntTextMap m_headers;
    RowTextMap m_rows;
    std::vector<const RowTextMap::value_type*> m_order; // the rows in key order, by position
    uint32_t m_firstNumber = 1;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    int m_keyboardRow = -1; // the row the keyboard chose while the callback runs
    const CRowBlocks* m_blocks = nullptr;
    std::function<void(int, int)> m_viewHook;
};
