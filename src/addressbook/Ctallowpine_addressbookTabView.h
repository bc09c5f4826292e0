#pragma once

#include "remotedb/CCurl_Web_Interface.h"

#include <FL/Fl_Table_Row.H>
#include <cstdint>
#include <string>
#include <vector>

// The contact grid: one page of contacts, a running number in front, one column per shown column.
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
    void draw_cell(TableContext context, int R = 0, int C = 0, int X = 0, int Y = 0, int W = 0, int H = 0) override;

private:

    std::string m_tableName;
    std::string m_languageCode;
    IntTextMap m_headers;
    RowTextMap m_rows;
    std::vector<const RowTextMap::value_type*> m_order; // the rows in key order, by position
    uint32_t m_firstNumber = 1;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    int m_keyboardRow = -1; // the row the keyboard chose while the callback runs
};
