// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockFilter.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

class BlockListModel;

// Which rows of a list its find text shows. The rows it hides stay in the store and in the view
// (hidden there), so row k is still record k. It follows the model only while a text is set, so
// an unfiltered list costs nothing; set a text after the views are attached, so that a view has
// taken in a change of the model before this tells it which rows to hide.
class ListFilter : public QObject {
    Q_OBJECT

public:
    explicit ListFilter(const BlockListModel& model, QObject* parent = nullptr);

    // Shows only the rows that match text (see BlockFilter); an empty text shows every row.
    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    // A text is set: some rows may be hidden.
    bool Active() const { return m_active; }
    bool IsShown(int row) const { return !m_active || m_shown.value(row); }
    int ShownCount() const;
    // The first shown row at or after row, or -1.
    int NextShown(int row) const;

signals:
    // Rows first to last may have been shown or hidden (every row when the text changed, after
    // a reset or a sort). The count of shown rows may have changed also when first > last.
    void Changed(int first, int last);

private:
    void Follow(bool on);
    bool Evaluate(int row) const;
    // Evaluates the rows again and tells of those that changed.
    void Reevaluate(int first, int last);
    void RecomputeAll();
    void Inserted(int first, int last);
    void Removed(int first, int last);

    const BlockListModel& m_model;
    BlockFilter m_filter;
    QString m_text;
    bool m_active = false;
    QList<bool> m_shown; // one per row while active
    int m_shownCount = 0;
    QList<QMetaObject::Connection> m_following;
};
