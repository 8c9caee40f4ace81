// SPDX-License-Identifier: GPL-3.0-or-later
#include "FittedWidgets.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace {

// Shows text whole in place of the widget's own tool tip while it is cut.
bool ShowWholeText(QEvent* event, QWidget* widget, const QString& text) {
    // Callers pass only tool tip events, which are what makes this cast valid. The result is
    // always true, so they can return it as "handled".
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), text, widget);
    return true;
}

} // namespace

// --- FittedLabel ---

FittedLabel::FittedLabel(QWidget* parent, int minimumChars, int wantedChars)
    : QLabel(parent), m_minimumChars(minimumChars), m_wantedChars(wantedChars) {}

// Measured as what QLabel needs beyond the bare text. QLabel's own hint must be named here: the
// override calls Around, so a plain minimumSizeHint() would recurse without end.
int FittedLabel::Around() const {
    return QLabel::minimumSizeHint().width() - fontMetrics().horizontalAdvance(text());
}

// wantedChars is a floor, not a limit. With an average character of 7, 20 wanted and 4 around, the
// label asks for at least 144; a text needing 200 still asks for 200.
QSize FittedLabel::sizeHint() const {
    QSize size = QLabel::sizeHint();
    size.setWidth(
        std::max(size.width(), fontMetrics().averageCharWidth() * m_wantedChars + Around()));
    return size;
}

// A text shorter than minimumChars reserves only its own width. With 7 a character, 4 characters
// and 4 around, the limit is 32: a label needing 18 keeps 18, one needing 200 may shrink to 32.
QSize FittedLabel::minimumSizeHint() const {
    QSize size = QLabel::minimumSizeHint();
    const int fewChars = fontMetrics().averageCharWidth() * m_minimumChars + Around();
    size.setWidth(std::min(size.width(), fewChars));
    return size;
}

// The room is worked out as a left-indented label has it. A negative indent means that QLabel
// chooses one itself, and nothing is taken off for it.
QRect FittedLabel::TextRoom() const {
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (indent() > 0)
        room.setLeft(room.left() + indent());
    return room;
}

bool FittedLabel::IsCut() const {
    return fontMetrics().horizontalAdvance(text()) > TextRoom().width();
}

// A text that fits is left to QLabel. Painting and the tool tip both ask IsCut, so the whole text
// is offered just when it is drawn shortened.
void FittedLabel::paintEvent(QPaintEvent* event) {
    if (!IsCut())
        return QLabel::paintEvent(event);
    QPainter painter(this);
    const QRect room = TextRoom();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    // Drawn through the style, so that a disabled label looks disabled; visualAlignment swaps left
    // and right in a right-to-left layout.
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

bool FittedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && IsCut())
        return ShowWholeText(event, this, text());
    return QLabel::event(event);
}

// --- FittedComboBox ---

FittedComboBox::FittedComboBox(QWidget* parent, int minimumChars, int maximumChars)
    : QComboBox(parent), m_minimumChars(minimumChars), m_maximumChars(maximumChars) {
    // Makes the base size hint follow the entries as they change, which sizeHint then limits.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

// The style adds its frame and arrow to the text's width, so the result is right under any style
// and not tied to fixed margins.
int FittedComboBox::WidthFor(int textWidth) const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize contents(textWidth, fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this).width();
}

int FittedComboBox::WidestEntry() const {
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    return widest;
}

void FittedComboBox::showPopup() {
    // Must be set before the popup opens, as its size is settled then. The box itself may be
    // narrower than its entries.
    view()->setMinimumWidth(WidthFor(WidestEntry()));
    QComboBox::showPopup();
}

QSize FittedComboBox::sizeHint() const {
    QSize size = QComboBox::sizeHint();
    const int most = WidthFor(fontMetrics().averageCharWidth() * m_maximumChars);
    // The upper limit comes first and the minimum last, so the minimum wins if the two conflict.
    // Entries needing 300 with a limit of 200 and a minimum of 80 give 200; entries needing 50
    // give 80.
    size.setWidth(std::max(std::min(size.width(), most), minimumSizeHint().width()));
    return size;
}

QSize FittedComboBox::minimumSizeHint() const {
    QSize size = QComboBox::minimumSizeHint();
    size.setWidth(WidthFor(fontMetrics().averageCharWidth() * m_minimumChars));
    return size;
}

int FittedComboBox::TextRoom() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
        .width();
}

bool FittedComboBox::IsCut() const {
    return fontMetrics().horizontalAdvance(currentText()) > TextRoom();
}

void FittedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only the option's text is shortened, so currentText() stays whole for IsCut and the tool
    // tip. The frame and arrow are already drawn, and the label goes on top.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, TextRoom());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool FittedComboBox::event(QEvent* event) {
    // Unlike the label, a tool tip set on the box takes precedence over the whole text.
    if (event->type() == QEvent::ToolTip && IsCut() && toolTip().isEmpty())
        return ShowWholeText(event, this, currentText());
    return QComboBox::event(event);
}

// --- BlockListView ---

void BlockListView::SetWantedSize(QSize size) {
    m_wanted = size;
    // Tells the layout to ask for sizeHint again; without it the new size would wait for some
    // other change. An invalid size brings back the table's own hint.
    updateGeometry();
}

QModelIndex BlockListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if ((action != MoveHome && action != MoveEnd) || rows == 0)
        return QTableView::moveCursor(action, modifiers);
    // A list of blocks is read by rows: Home and End go to its ends, not to a row's; rows a
    // filter hides are passed over.
    const int column = std::max(0, currentIndex().column());
    const int step = action == MoveHome ? 1 : -1;
    // Searches inwards from the end asked for. With 5 rows and the last two hidden, End tries 4
    // and 3 and stops at 2.
    for (int row = action == MoveHome ? 0 : rows - 1; row >= 0 && row < rows; row += step) {
        if (!isRowHidden(row))
            return model()->index(row, column, rootIndex());
    }
    // Every row is hidden, so the cursor stays put.
    return currentIndex();
}

bool BlockListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const QModelIndex cell = indexAt(static_cast<QHelpEvent*>(event)->pos());
    // The delegate's wanted width is compared with the cell's actual one. A cell that fits falls
    // through to the table's usual tool tip.
    if (cell.isValid() && sizeHintForIndex(cell).width() > visualRect(cell).width())
        return ShowWholeText(event, viewport(), cell.data().toString());
    return QTableView::viewportEvent(event);
}
