// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QAbstractButton;
class QShortcut;
class QStyle;

// The window's buttons from the keyboard: Return presses the focused button as Space does, and
// Alt with a letter of a button's caption presses it from anywhere in the window. The letter is
// underlined where the caption is drawn; the caption's text stays as the program set it, so a
// caption that changes ("Init", "Stop", "Exit") takes its letter along.
class ButtonKeys : public QObject {
    Q_OBJECT

public:
    explicit ButtonKeys(QWidget* window);
    ~ButtonKeys() override;

    // letters: the button's mnemonics in order of preference; its caption's first letter found
    // among them is the one (case does not matter). A check box is pressed by its letter only.
    void Add(QAbstractButton* button, const QString& letters);

    // Where the button's mnemonic stands in its caption, or -1 when none of its letters is there.
    int MnemonicAt(const QAbstractButton* button) const;
    // The caption with "&" before the mnemonic, as Qt marks one; "&&" for a "&" of the caption.
    QString MarkedCaption(const QAbstractButton* button) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Press(QChar letter);

    QWidget* m_window;
    QHash<const QAbstractButton*, QString> m_letters;
    QList<QPointer<QAbstractButton>> m_buttons;
    QHash<QChar, QShortcut*> m_shortcuts;
    std::unique_ptr<QStyle> m_style; // draws the marked captions
};
