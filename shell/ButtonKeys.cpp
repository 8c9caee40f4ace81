// SPDX-License-Identifier: GPL-3.0-or-later
#include "ButtonKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionButton>

namespace {

// The application's style, but a registered button's caption is drawn with its mnemonic.
class MnemonicStyle : public QProxyStyle {
public:
    explicit MnemonicStyle(const ButtonKeys* keys) : m_keys(keys) {}

    // Runs for every widget that carries this style. Only the label step of a push button or a
    // check box is changed; frames, indicators and the rest go to the base style as they came.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button && buttonOption &&
            (element == CE_PushButtonLabel || element == CE_CheckBoxLabel)) {
            // The option is const and shared with the caller, so the marked caption goes into a
            // copy. The button's own text() stays unmarked, and MnemonicAt and Press count on that
            // when they search it.
            QStyleOptionButton marked = *buttonOption;
            marked.text = m_keys->MarkedCaption(button);
            QProxyStyle::drawControl(element, &marked, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    const ButtonKeys* m_keys;
};

bool IsReturn(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

ButtonKeys::ButtonKeys(QWidget* window)
    : QObject(window), m_window(window), m_style(std::make_unique<MnemonicStyle>(this)) {}

// The body runs before the members are destroyed, so m_style still exists while the buttons let go
// of it. A widget does not own the style set on it, so without this step they would be left
// pointing at a deleted one.
ButtonKeys::~ButtonKeys() {
    // Buttons that outlive the style go back to the application's.
    for (const QPointer<QAbstractButton>& button : m_buttons) {
        if (button)
            button->setStyle(nullptr);
    }
}

void ButtonKeys::Add(QAbstractButton* button, const QString& letters) {
    // Kept in lower case because MnemonicAt searches a lower-cased caption.
    m_letters.insert(button, letters.toLower());
    m_buttons.append(button);
    button->setStyle(m_style.get());
    if (qobject_cast<QPushButton*>(button))
        button->installEventFilter(this);
    for (const QChar letter : letters.toLower()) {
        // One shortcut serves a letter for the whole window, however many buttons list it. Two
        // shortcuts on the same keys would be ambiguous to Qt and neither would be activated;
        // Press picks the button instead.
        if (m_shortcuts.contains(letter))
            continue;
        auto* shortcut =
            new QShortcut(QKeySequence(QStringLiteral("Alt+") + letter.toUpper()), m_window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, letter] { Press(letter); });
        m_shortcuts.insert(letter, shortcut);
    }
}

// The letters are the outer loop, so their order decides, not their place in the caption. With
// letters "si", "Init" gives 0 by its "i", while "Exit Stop" gives 5 by its "s" although an "i"
// stands earlier. A button that was never added has no letters and gives -1.
int ButtonKeys::MnemonicAt(const QAbstractButton* button) const {
    const QString caption = button->text().toLower();
    for (const QChar letter : m_letters.value(button)) {
        const qsizetype at = caption.indexOf(letter);
        if (at >= 0)
            return int(at);
    }
    return -1;
}

// With letter "l", "R&D Load" has its mnemonic at 4. Doubling makes it "R&&D Load", one "&" stood
// before the mnemonic, so the mark goes in at 5: "R&&D &Load".
QString ButtonKeys::MarkedCaption(const QAbstractButton* button) const {
    QString caption = button->text();
    const int at = MnemonicAt(button);
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (at < 0)
        return caption;
    // Every "&" before the mnemonic became two.
    const int shift = int(button->text().left(at).count(QLatin1Char('&')));
    return caption.insert(at + shift, QLatin1Char('&'));
}

// The first button in the order of Add that can be pressed and whose mnemonic is this letter right
// now gets it. The caption is searched at each press, so buttons may share a letter as long as
// their captions or visibility tell them apart.
void ButtonKeys::Press(QChar letter) {
    for (const QPointer<QAbstractButton>& button : m_buttons) {
        if (!button || !button->isVisible() || !button->isEnabled())
            continue;
        const int at = MnemonicAt(button);
        if (at >= 0 && button->text().at(at).toLower() == letter) {
            // As Qt presses a button by its mnemonic: shown pressed for a moment.
            button->animateClick();
            return;
        }
    }
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier, so that one is let through. With Ctrl,
    // Shift or Alt held the key is left to the button itself.
    if (!IsReturn(key) || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    // A held key must not press "Stop" right after the command it started.
    if (!key->isAutoRepeat()) {
        // Add installs this filter on push buttons only, so the cast holds.
        auto* button = static_cast<QAbstractButton*>(watched);
        if (button->isEnabled())
            button->click();
    }
    // Swallowed also for a repeat or a disabled button, so the key does not go on to the button's
    // own handling or to its parents.
    return true;
}
