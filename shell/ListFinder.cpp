// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListFinder.h"

#include "BlockList.h"
#include "Counted.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

// Joins a text field to a block list's filter and carries the filter's result back to the view.
// Typing sets the filter text; the filter's Changed signal then hides or shows the rows in the
// range it reports and rewrites the heading. Rows inserted, removed or reset rewrite the heading
// too, since its total counts the whole list. Key presses in the field are caught by an event
// filter, which can hand the keyboard to the list.
ListFinder::ListFinder(BlockList& list, QTableView* view, QLineEdit* field, QLabel* heading,
                       QString headingText)
    : QObject(field), m_list(list), m_view(view), m_field(field), m_heading(heading),
      m_headingText(std::move(headingText)) {
    field->setClearButtonEnabled(true);
    field->setPlaceholderText(QStringLiteral("Find: 52, 300, 5000-5100 or words"));
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_list.SetFilterText(text); });
    connect(&list.Filter(), &ListFilter::Changed, this, [this](int first, int last) {
        ApplyToView(first, last);
        m_heading->setText(Heading());
    });
    for (const auto counted : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&list.Model(), counted, this, [this] { m_heading->setText(Heading()); });
    connect(&list.Model(), &QAbstractItemModel::modelReset, this,
            [this] { m_heading->setText(Heading()); });
    m_heading->setText(Heading());
}

QString ListFinder::Heading() const {
    const ListFilter& filter = m_list.Filter();
    if (!filter.Active())
        return m_headingText;
    return QStringLiteral("%1 %2 of %3 shown")
        .arg(m_headingText, CountNumber(filter.ShownCount()), BlockCount(m_list.Count()));
}

void ListFinder::Focus() {
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void ListFinder::ApplyToView(int first, int last) {
    QHeaderView* rows = m_view->verticalHeader();
    const ListFilter& filter = m_list.Filter();
    // Without updates each row is hidden at once, not with a redraw of the rows below it.
    rows->setUpdatesEnabled(false);
    // Both ends are inclusive and cut to the rows the header has: a range of -1 to 5 over three
    // rows touches rows 0 to 2.
    for (int row = std::max(first, 0); row <= last && row < rows->count(); ++row) {
        const bool hide = !filter.IsShown(row);
        if (rows->isSectionHidden(row) != hide)
            rows->setSectionHidden(row, hide);
    }
    rows->setUpdatesEnabled(true);
    m_view->viewport()->update();
    const QModelIndex current = m_view->currentIndex();
    // Rows hidden or shown above the current one move it, so it is brought back into sight, unless
    // the filter hides it.
    if (current.isValid() && filter.IsShown(current.row()))
        m_view->scrollTo(current);
}

void ListFinder::GoToList() {
    m_view->setFocus(Qt::TabFocusReason);
    // On a shown row, and one the commands act on: the current row when nothing shown is
    // selected.
    QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || !m_list.Filter().IsShown(current.row()))
        m_list.MakeCurrent(m_list.FirstShownRow());
    // Read again, because MakeCurrent may have moved it; it is still invalid in an empty list, and
    // then nothing is selected.
    current = m_view->currentIndex();
    if (current.isValid() && m_list.SelectedPositions().isEmpty())
        m_list.SelectRow(current.row());
}

bool ListFinder::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        GoToList();
        return true;
    case Qt::Key_Escape:
        // Two steps: with "300" typed, the first Escape clears the field, which resets the filter
        // through textChanged; the second finds it empty and moves to the list.
        if (m_field->text().isEmpty())
            GoToList();
        else
            m_field->clear();
        return true;
    default:
        return false;
    }
}
