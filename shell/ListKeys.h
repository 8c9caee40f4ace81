// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QAbstractButton;
class QAbstractItemView;

// Delete and Ctrl+A on a list press that side's "Delete" and "Select all", and only while
// the button is enabled; the list's own select-all never runs instead.
class ListKeys : public QObject {
    Q_OBJECT

public:
    ListKeys(QAbstractItemView* list, QAbstractButton* selectAll, QAbstractButton* remove);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* m_selectAll;
    QAbstractButton* m_remove;
};
