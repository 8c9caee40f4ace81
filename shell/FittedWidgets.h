// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QTableView>

// Widgets whose texts may be longer than the room the window can give them. Each asks for the
// room its whole text needs, makes do with a few characters when the window is small, draws a
// text that does not fit cut with "...", and shows it whole in its tool tip. Their text() is
// always the whole text.

// A one-line label.
class FittedLabel : public QLabel {
    Q_OBJECT

public:
    // minimumChars: the room kept however small the window; wantedChars: the room asked for
    // besides the text's own.
    explicit FittedLabel(QWidget* parent = nullptr, int minimumChars = 4, int wantedChars = 0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool IsCut() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect TextRoom() const;
    // What the label adds around its text: margins, indent and frame.
    int Around() const;
    int m_minimumChars;
    int m_wantedChars;
};

// A drop-down list without text entry, as wide as its widest entry up to maximumChars.
class FittedComboBox : public QComboBox {
    Q_OBJECT

public:
    FittedComboBox(QWidget* parent, int minimumChars, int maximumChars);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool IsCut() const;
    // The list that drops down is as wide as the widest entry.
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int WidestEntry() const;
    int WidthFor(int textWidth) const;
    int TextRoom() const;
    int m_minimumChars;
    int m_maximumChars;
};

// A block list: Home and End go to the first and the last row, a cell whose text is cut shows
// it whole in its tool tip, and it asks for the size the window wants it to have.
class BlockListView : public QTableView {
    Q_OBJECT

public:
    explicit BlockListView(QWidget* parent = nullptr) : QTableView(parent) {}

    void SetWantedSize(QSize size);
    QSize sizeHint() const override {
        return m_wanted.isValid() ? m_wanted : QTableView::sizeHint();
    }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool viewportEvent(QEvent* event) override;

private:
    QSize m_wanted;
};
