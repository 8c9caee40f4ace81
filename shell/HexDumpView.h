// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HexDumpModel.h"

#include <QTableView>

#include <functional>

// The hex dump as the block view shows it, with a cursor to edit at: hex digits overwrite the
// byte in the hex column, printable characters in the text column (Tab or a click changes
// column), Insert adds a byte and Delete removes one. Arrows, Home, End and the page keys move
// the cursor; a move ends the run of edits that makes one undo step.
class HexDumpView : public QTableView {
    Q_OBJECT

public:
    HexDumpView(HexDumpModel* model, QWidget* parent);

    // Called with every edit typed (or its refusal); whoever keeps the block makes it.
    void SetEditHandler(std::function<void(const HexDumpModel::Attempt&)> handler) {
        m_onEdit = std::move(handler);
    }
    void ScrollToCursor();
    // Where the text column draws the character of this byte.
    QRect CharacterRect(qsizetype position) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool Navigate(const QKeyEvent* event);
    bool EditKey(const QKeyEvent* event);
    void MoveTo(qsizetype position);

    HexDumpModel* m_model;
    std::function<void(const HexDumpModel::Attempt&)> m_onEdit;
};
