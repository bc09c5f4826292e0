#pragma once

#include "contacts/ColumnDescriptor.h"

#include <FL/Fl_Group.H>
#include <FL/Fl_Scroll.H>
#include <string>
#include <vector>

class Fl_Box;
class Fl_Choice;
class Fl_Widget;

// MultiLine: text of several lines (Enter adds a line), in a row of kMultiLineRows rows' height.
enum class RowKind { Text = 0, Integer = 1, Choice = 2, Float = 3, DateTime = 4, Check = 5, MultiLine = 6 };

// One row of the record editor: a caption box and the input that suits the column's kind.
class ScrollItem : public Fl_Group {
public:
    ScrollItem(int X, int Y, int W, int H, const std::string& columnName, const std::string& caption, RowKind kind,
               Fl_Color captionColor, bool editable, const std::vector<std::string>* choices);

    const std::string& ColumnName() const { return m_columnName; }
    RowKind Kind() const { return m_kind; }
    const std::vector<std::string>& Choices() const { return m_choices; }
    Fl_Box* CaptionBox() const { return m_caption; }
    // Moves the boundary between caption and input.
    void SetCaptionWidth(int width);
    // The input widget; null for a choice row without items.
    Fl_Widget* Input() const { return m_input; }

    std::string Value() const;
    void SetValue(const std::string& value, Fl_Color background);

private:
    // What the input shows now: its text, the selected item's index, or "1"/"0" for a check.
    std::string Shown() const;

    std::string m_columnName;
    std::vector<std::string> m_choices;
    RowKind m_kind;
    Fl_Box* m_caption = nullptr;
    Fl_Widget* m_input = nullptr;
    // The value last given by SetValue and what the input showed for it; while the input still
    // shows that, Value() gives the value back unchanged (line breaks, values outside the choices).
    bool m_hasGiven = false;
    std::string m_given;
    std::string m_shownForGiven;
};

// The record editor: a scrolling group of ScrollItem rows, 25 pixels high (a multi-line row three
// times that), one under the other.
class CWidgetScroll : public Fl_Scroll {
public:
    CWidgetScroll(int X, int Y, int W, int H, const char* L = nullptr);

    void resize(int X, int Y, int W, int H) override;
    // After the keyboard moved the focus to a row outside the visible part, scrolls it into view.
    int handle(int event) override;

    // Makes the caption column as wide as the widest caption needs (at least kCaptionWidth, at
    // most a third of the form); a caption still too wide gets a smaller font.
    void FitCaptions();
    int CaptionWidth() const { return m_captionWidth; }

    ScrollItem* AddRow(const std::string& columnName, const std::string& caption, RowKind kind, Fl_Color captionColor,
                       bool editable, const std::vector<std::string>* choices);
    int ItemCount() const { return m_rowCount; }
    ScrollItem* Row(int index) const;
    // Column name of row i; "None" when there is no row i.
    std::string GetRowName(int index) const;
    // Value of row i; "None" when there is no row i.
    std::string GetRowValue(int index) const;
    // False when there is no row i.
    bool SetRowValue(int index, const std::string& value, Fl_Color background);
    // Index of the row of the column (compared in lower case); -1 when there is none.
    int FindRow(const std::string& columnName) const;

    static constexpr int kRowHeight = 25;
    static constexpr int kMultiLineRows = 3;
    static constexpr int kCaptionWidth = 100;
    // Room beside a caption's text inside its frame.
    static constexpr int kCaptionPadding = 6;

private:
    void ScrollToFocus();

    std::vector<ScrollItem*> m_rows;
    int m_rowCount = 0;
    int m_rowsHeight = 0; // where the next row goes, below the top of the rows
    int m_captionWidth = kCaptionWidth;
};

// Creates the editor rows for the visible columns of supported types. Each row that can be found
// or sorted on adds its caption to both field choices and its column name to offeredColumns, so
// that entry k (from 1) of a field choice stands for offeredColumns[k - 1].
void BuildRecordForm(const ColumnDescriptorList& descriptors, CWidgetScroll& form, const std::string& ownerColumn,
                     Fl_Choice* sortField, Fl_Choice* findField, std::vector<std::string>* offeredColumns);

// Adds one item to a menu exactly as written ("/", "|", "&" and "_" are not interpreted).
void AddChoiceItem(Fl_Choice* choice, const std::string& text);
