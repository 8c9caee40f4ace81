// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class BlockList;
class QLabel;
class QLineEdit;
class QTableView;

// The find field above a list. What is typed there (block numbers, ranges, words of the
// description) shows only the matching rows: the view hides the others, the list and its store
// stay as they are, and the list's heading says how many rows are shown. Down or Return goes on
// into the list, Escape empties the field.
class ListFinder : public QObject {
    Q_OBJECT

public:
    // heading shows headingText, and while a filter is set how many blocks it shows.
    ListFinder(BlockList& list, QTableView* view, QLineEdit* field, QLabel* heading,
               QString headingText);

    // "User's EEPROM blocks: 12 of 300 blocks shown", or the heading alone without a filter.
    QString Heading() const;
    // Puts the keyboard into the field, its text selected.
    void Focus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyToView(int first, int last);
    void GoToList();

    BlockList& m_list;
    QTableView* m_view;
    QLineEdit* m_field;
    QLabel* m_heading;
    QString m_headingText;
};
