#include "addressbook/AddressbookPanelParts.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "contacts/ColumnDescriptor.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "log/CFileLogMsg.h"
#include "widgets/CaptionFit.h"
#include "widgets/CQuickSearch.h"
#include "widgets/CWidgetScroll.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <algorithm>

// How the address book panel builds its record editor from the table description, fits its
// captions and follows the size of its window.

using namespace addressbookpanel;

// Fits every caption into the room it has at the panel's size: captions of buttons inside the
// button (smaller, then on two lines), labels to the left of a control between it and its left
// neighbour, entries of a choice inside the choice (smaller, then a wider choice up to the next
// control's label).
void Ctallowpine_addressbook_GUI::FitTexts()
{
    // The nearest visible control on the same row as the widget, to its left or to its right.
    const auto neighbour = [this](const Fl_Widget* widget, bool toTheRight) -> const Fl_Widget* {
        const Fl_Widget* nearest = nullptr;
        for (int i = 0; i < children(); ++i) {
            const Fl_Widget* other = child(i);
            const bool sameRow = other->y() < widget->y() + widget->h() && other->y() + other->h() > widget->y();
            if (other == widget || !sameRow || !other->visible())
                continue;
            if (toTheRight && other->x() >= widget->x() + widget->w() && (!nearest || other->x() < nearest->x()))
                nearest = other;
            if (!toTheRight && other->x() + other->w() <= widget->x() &&
                (!nearest || other->x() + other->w() > nearest->x() + nearest->w()))
                nearest = other;
        }
        return nearest;
    };
    // A choice's entries: a smaller font, then a wider choice up to the next control (and its label).
    for (Fl_Choice* c : {m_sortOrder, m_comparison, m_sortField, m_findField, m_pageSizeChoice, m_cameraChoice}) {
        const Fl_Widget* next = neighbour(c, true);
        const bool labelBefore = next && (next->align() & (FL_ALIGN_INSIDE | FL_ALIGN_LEFT)) == FL_ALIGN_LEFT;
        const int end = next ? next->x() - (labelBefore ? captionfit::LabelWidth(*next) : 0) - kLabelGap : x() + w();
        captionfit::FitChoice(*c, std::max(c->w(), end - c->x()));
    }
    // Labels to the left: the room ends at the nearest control on the same row.
    for (Fl_Widget* widget : {static_cast<Fl_Widget*>(m_sortOrder), static_cast<Fl_Widget*>(m_sortField),
                              static_cast<Fl_Widget*>(m_comparison), static_cast<Fl_Widget*>(m_findField),
                              static_cast<Fl_Widget*>(m_findValue), static_cast<Fl_Widget*>(m_pageSizeChoice)}) {
        const Fl_Widget* before = neighbour(widget, false);
        const int left = before ? before->x() + before->w() : x();
        captionfit::ShrinkLabel(*widget, widget->x() - left - kLabelGap);
    }
    for (Fl_Button* button : {m_openCam, m_imageView, m_clipboard})
        captionfit::FitInside(*button);
}

void Ctallowpine_addressbook_GUI::RememberPlacements()
{
    m_baseW = w();
    m_baseH = h();
    m_placements.clear();
    for (int i = 0; i < children(); ++i) {
        Fl_Widget* widget = child(i);
        m_placements.push_back({widget, widget->x() - x(), widget->y() - y(), widget->w(), widget->h()});
    }
}

void Ctallowpine_addressbook_GUI::resize(int X, int Y, int W, int H)
{
    Fl_Widget::resize(X, Y, W, H);
    const int dw = std::max(0, W - m_baseW);
    const int dh = std::max(0, H - m_baseH);
    // Three fifths of the new height go to the grid, the rest to the record editor.
    const int gridGrow = dh * 3 / 5;
    for (const Placement& p : m_placements) {
        int px = p.x, py = p.y, pw = p.w, ph = p.h;
        if (p.widget == m_grid) {
            pw += dw;
            ph += gridGrow;
        } else if (p.widget == m_editor) {
            py += gridGrow;
            pw += dw;
            ph += dh - gridGrow;
        } else if (p.widget == m_search) {
            pw += dw;
        } else if (p.widget == m_photoBox) {
            px += dw;
        } else if (p.y < kGridBottom) {
            // Nothing else stands beside the grid.
        } else if (p.y < kEditorTop) {
            // The row under the grid: the paging controls stay at the left, the photo controls
            // follow the photo box at the right.
            py += gridGrow;
            if (p.x >= kPhotoControlsLeft)
                px += dw;
        } else {
            // Below the editor: find, sort and the action buttons; those at the right follow the edge.
            py += dh;
            if (p.x >= kActionButtonsLeft || p.widget == m_modeLine)
                px += dw;
        }
        p.widget->resize(X + px, Y + py, pw, ph);
    }
    redraw();
}

// Reads the table description, the owner's count and the first page off the toolkit's thread;
// the description then shapes the editor, the field choices and the grid's columns.
void Ctallowpine_addressbook_GUI::Open()
{
    struct Description {
        bool ok = false;
        IntTextMap headers;
        std::vector<FieldDescriptor> fields;
    };
    auto description = std::make_shared<Description>();
    auto job = std::make_shared<CPagerJob>(m_pager->Open(Choices()));
    Ctallowpine_addressbookTable* table = m_table.get();
    const CContactsPager* pager = m_pager.get();
    const std::string languageFile = m_languageFile;
    m_requests.Start(
        [table, pager, description, job, languageFile](const std::atomic<bool>& cancelled) {
            (void)table->LoadDescription();
            if (cancelled) {
                table->ForgetDescription();
                return;
            }
            description->ok = table->ReadOwnTableDescription(languageFile, description->headers, job->columns);
            if (!table->GetDescriptorList(description->fields))
                description->fields.clear();
            pager->Run(*job, &cancelled);
        },
        [this, description, job] {
            m_opened = true;
            if (!description->ok)
                CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "Ctallowpine_addressbook_GUI::%s",
                                                       "the table description could not be read");
            m_headerMap = description->headers;
            for (const FieldDescriptor& field : description->fields)
                MakeColumnDescriptor(*m_descriptors, m_languageFile, field.name, field.type, field.max_length,
                                     field.defaultIsNull, false);
            BuildRecordForm(*m_descriptors, *m_editor, m_ownerColumn, m_sortField, m_findField, &m_choiceColumns);
            m_sortField->value(0);
            m_findField->value(0);
            m_editor->FitCaptions();
            // The field choices now hold the columns: the captions are fitted again at the size the
            // panel was built with, which the placements keep.
            const int shownW = w(), shownH = h();
            const bool resized = shownW != m_baseW || shownH != m_baseH;
            if (resized)
                resize(x(), y(), m_baseW, m_baseH);
            FitTexts();
            RememberPlacements();
            if (resized)
                resize(x(), y(), shownW, shownH);
            ShowPagerJob(*job);
            redraw();
        });
}
