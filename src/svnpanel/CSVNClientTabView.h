#pragma once

#include <FL/Fl_Table_Row.H>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The history grid of the file versions panel: one row per revision, the row text's values
// separated by "$" under the column titles. A click on a row hands its key to the panel.
class CSVNClientTabView : public Fl_Table_Row {
public:
    CSVNClientTabView(int X, int Y, int W, int H, const char* L = nullptr);

    // Copies the titles and rows, sets the counts and redraws.
    void SetData(const std::map<uint16_t, std::string>& titles, const std::map<std::string, std::string>& rowTexts);
    // Called with the key of a row released under the left button.
    void OnRowClicked(std::function<void(const std::string&)> handler) { m_rowClicked = std::move(handler); }

    int RowCount() const { return static_cast<int>(m_keys.size()); }
    const std::string& RowKey(int row) const { return m_keys.at(static_cast<size_t>(row)); }
    // The text the cell shows: the column's value of the row, without line breaks.
    std::string CellText(int row, int column) const;
    std::string ColumnTitle(int column) const;

protected:
    void draw_cell(TableContext context, int R = 0, int C = 0, int X = 0, int Y = 0, int W = 0, int H = 0) override;

private:
    static void ClickCallback(Fl_Widget* widget, void* data);

    std::map<uint16_t, std::string> m_titles;
    std::vector<std::string> m_keys;
    std::vector<std::string> m_texts;
    std::function<void(const std::string&)> m_rowClicked;
};
