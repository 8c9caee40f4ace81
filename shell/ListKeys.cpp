// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListKeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QKeyEvent>

// Watches a list's key presses ahead of the list itself and turns the platform's select-all and
// delete keys into clicks on two buttons.
ListKeys::ListKeys(QAbstractItemView* list, QAbstractButton* selectAll, QAbstractButton* remove)
    : QObject(list), m_selectAll(selectAll), m_remove(remove) {
    list->installEventFilter(this);
}

bool ListKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    QAbstractButton* button = key->matches(QKeySequence::SelectAll) ? m_selectAll
                              : key->matches(QKeySequence::Delete)  ? m_remove
                                                                    : nullptr;
    // Arrows, letters and other keys go on to the list.
    if (!button)
        return false;
    if (button->isEnabled())
        button->click();
    // Also reached with the button disabled: the key is used up and the list does not see it.
    return true;
}
