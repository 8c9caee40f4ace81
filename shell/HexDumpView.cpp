// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexDumpView.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The text column's characters start this far into their cell.
constexpr int TextMargin = 4;

int CharacterWidth(const QFontMetrics& metrics) {
    return metrics.horizontalAdvance(QLatin1Char('M')); // a fixed font: every character
}

// The one place that says where a character stands. Painting and CharacterRect both use it, and
// mousePressEvent reverses the same sum. With a cell at 300 and characters 8 wide, character 3
// starts at 300 + 4 + 24 = 328.
QRect CharacterBox(const QRect& cell, qsizetype inLine, const QFontMetrics& metrics) {
    const int width = CharacterWidth(metrics);
    return {cell.left() + TextMargin + int(inLine) * width, cell.top(), width, cell.height()};
}

// Draws the cursor: filled in the column that takes the typing (strongly while the view has
// the focus), outlined in the other.
void PaintCursor(QPainter* painter, const QRect& box, const QPalette& palette, bool typingHere,
                 bool focused) {
    // The active colour is used even in an inactive window; the loss of focus is shown by the
    // weaker fill alone.
    QColor colour = palette.color(QPalette::Active, QPalette::Highlight);
    if (typingHere) {
        if (!focused)
            colour.setAlpha(90);
        painter->fillRect(box, colour);
    } else {
        painter->setPen(QPen(colour, 1));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom edges just outside the rectangle it is given,
        // so without this the outline would spill into the next cell.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
    }
}

// Draws the model's own cursor, as the view has no selection. Byte cells go through the standard
// painting with the cursor under or over it, while the text column is drawn character by
// character.
class DumpDelegate : public QStyledItemDelegate {
public:
    DumpDelegate(const HexDumpModel* model, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() == HexDumpModel::TextColumn) {
            PaintTextLine(painter, option, index.row());
            return;
        }
        const bool cursor = m_model->PositionAt(index) == m_model->Cursor();
        const bool typingHere = !m_model->InText();
        const bool focused = option.widget && option.widget->hasFocus();
        // The fill must come before the standard painting, which puts the digits on top of it.
        if (cursor && typingHere)
            PaintCursor(painter, option.rect, option.palette, true, focused);
        QStyleOptionViewItem plain = option;
        // Keeps the style from adding a focus frame of its own around the view's current cell,
        // which need not be where the cursor is.
        plain.state &= ~QStyle::State_HasFocus;
        if (cursor && typingHere && focused)
            plain.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        QStyledItemDelegate::paint(painter, plain, index);
        if (cursor && !typingHere) // over the cell's own marking
            PaintCursor(painter, option.rect, option.palette, false, focused);
    }

protected:
    // QStyledItemDelegate::paint calls this for its own copy of the option, so the marking colour
    // has to be removed here; otherwise it would cover the cursor fill painted just before.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The cursor's own fill shows through where it stands.
        if (m_model->PositionAt(index) == m_model->Cursor() && !m_model->InText())
            option->backgroundBrush = Qt::NoBrush;
    }

private:
    void PaintTextLine(QPainter* painter, const QStyleOptionViewItem& option, int row) const {
        const QByteArray& bytes = m_model->Bytes();
        const qsizetype first = qsizetype(row) * HexDumpModel::BytesPerLine;
        const qsizetype count =
            std::clamp<qsizetype>(bytes.size() - first, 0, HexDumpModel::BytesPerLine);
        const bool focused = option.widget && option.widget->hasFocus();
        painter->save();
        painter->setFont(option.font);
        // Goes one place past the last byte, if the line has room, so that the cursor can be drawn
        // there. After a full line that place is the first one of the next line.
        for (qsizetype i = 0; i < HexDumpModel::BytesPerLine && i <= count; ++i) {
            const qsizetype position = first + i;
            const QRect box = CharacterBox(option.rect, i, option.fontMetrics);
            const bool cursor = position == m_model->Cursor();
            // The order matters: marking first, then the cursor over it, then the character on top
            // of both.
            if (i < count && m_model->ByteMarked(position))
                painter->fillRect(box, HexDumpModel::MarkedColour());
            if (cursor)
                PaintCursor(painter, box, option.palette, m_model->InText(), focused);
            if (i == count)
                break; // the place after the last byte holds no character
            const uchar byte = uchar(bytes.at(position));
            const bool highlighted = cursor && m_model->InText() && focused;
            painter->setPen(
                option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
            const QChar character = HexDumpModel::Printable(byte) ? QChar(byte) : QChar(u'.');
            painter->drawText(box, Qt::AlignCenter, QString(character));
        }
        painter->restore();
    }

    const HexDumpModel* m_model;
};

} // namespace

// The parent must not be null, as its font sets the sizes. The model is kept as a plain pointer
// and has to outlive the view's use of it.
HexDumpView::HexDumpView(HexDumpModel* model, QWidget* parent)
    : QTableView(parent), m_model(model) {
    setObjectName(QStringLiteral("HexDump"));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(parent->font().pointSize() + 1);
    setFont(fixed);
    setModel(model);
    setItemDelegate(new DumpDelegate(model, this));
    // The cursor lives in the model, not in the table's selection, and typing goes through EditKey
    // rather than through cell editors.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // Fixed sizes keep 2,048 lines of a 32,767-byte block instant.
    const QFontMetrics metrics(fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(metrics.height() + 2);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFont(parent->font());
    const int cell = metrics.horizontalAdvance(QStringLiteral("00")) + 8;
    // The common width is set first; the offset and text columns then get widths of their own.
    header->setDefaultSectionSize(cell);
    header->resizeSection(
        HexDumpModel::OffsetColumn,
        std::max(metrics.horizontalAdvance(QStringLiteral("0000")),
                 header->fontMetrics().horizontalAdvance(QStringLiteral("Offset"))) +
            14);
    header->resizeSection(HexDumpModel::TextColumn,
                          CharacterWidth(metrics) * HexDumpModel::BytesPerLine + 3 * TextMargin);
    // The text column may grow wider than its characters need. They do not shift, because their
    // boxes are counted from the cell's left edge.
    header->setStretchLastSection(true);
}

// Scrolls to the column that takes the typing, so that editing the text does not scroll sideways
// to the byte's hex cell.
void HexDumpView::ScrollToCursor() {
    const qsizetype cursor = m_model->Cursor();
    const QModelIndex cell =
        m_model->InText()
            ? m_model->index(int(cursor / HexDumpModel::BytesPerLine), HexDumpModel::TextColumn)
            : m_model->ByteCell(cursor);
    scrollTo(cell);
}

// The rectangle is in the viewport's coordinates. The position may also be the length, which has a
// place but no character.
QRect HexDumpView::CharacterRect(qsizetype position) const {
    const QRect cell = visualRect(
        m_model->index(int(position / HexDumpModel::BytesPerLine), HexDumpModel::TextColumn));
    return CharacterBox(cell, position % HexDumpModel::BytesPerLine, fontMetrics());
}

void HexDumpView::keyPressEvent(QKeyEvent* event) {
    // Navigate goes first because Tab, Return and Escape can carry a control character as their
    // text and are not meant as typing. What neither method takes is ignored and so passes on to
    // the parent.
    if (m_model->Showing() && (Navigate(event) || EditKey(event))) {
        event->accept();
        return;
    }
    // Letters must not search the cells as a table view's keys would.
    event->ignore();
}

// Returns true when the key was used up. Targets are worked out without checks at the ends, since
// MoveCursor clamps them: Up from byte 5 asks for -11 and lands on 0.
bool HexDumpView::Navigate(const QKeyEvent* event) {
    const qsizetype cursor = m_model->Cursor();
    const qsizetype length = m_model->Bytes().size();
    const qsizetype lineStart = cursor - cursor % HexDumpModel::BytesPerLine;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    // One line less than fits, so that a line stays in sight from page to page, but at least one.
    // A height of 200 with lines of 20 moves 9 lines, or 144 bytes.
    const qsizetype page =
        std::max(1, viewport()->height() / rowHeight - 1) * qsizetype(HexDumpModel::BytesPerLine);
    switch (event->key()) {
    case Qt::Key_Left:
        MoveTo(cursor - 1);
        return true;
    case Qt::Key_Right:
        MoveTo(cursor + 1);
        return true;
    case Qt::Key_Up:
        MoveTo(cursor - HexDumpModel::BytesPerLine);
        return true;
    case Qt::Key_Down:
        MoveTo(cursor + HexDumpModel::BytesPerLine);
        return true;
    case Qt::Key_PageUp:
        MoveTo(cursor - page);
        return true;
    case Qt::Key_PageDown:
        MoveTo(cursor + page);
        return true;
    case Qt::Key_Home:
        MoveTo(control ? 0 : lineStart);
        return true;
    case Qt::Key_End:
        // From byte 37 the line starts at 32 and End goes to 47. On a short last line the clamp
        // makes this the place after the last byte.
        MoveTo(control ? length : lineStart + HexDumpModel::BytesPerLine - 1);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // Tab goes from the bytes to the text and on out of the dump; Shift+Tab the way back.
        const bool forward =
            event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        // There is no further column in that direction: Tab in the text, or Shift+Tab in the
        // bytes. The key is left alone so that the focus can move on.
        if (forward == m_model->InText())
            return false;
        m_model->MoveCursor(cursor, forward);
        ScrollToCursor();
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Closes the current run without moving the cursor, so the next edit gets a step of its
        // own.
        m_model->EndRun();
        return true;
    }
    return false;
}

// Turns a key into an attempt and hands it on; the model's bytes are not touched here. True means
// the key was meant as an edit, even if the attempt was refused.
bool HexDumpView::EditKey(const QKeyEvent* event) {
    HexDumpModel::Attempt attempt;
    if (event->key() == Qt::Key_Insert) {
        attempt = m_model->InsertByte();
    } else if (event->key() == Qt::Key_Delete) {
        attempt = m_model->DeleteByte();
    } else {
        const QString text = event->text();
        const Qt::KeyboardModifiers commands =
            Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        // Keys held with Ctrl, Alt or Meta are commands and are left for others, such as undo.
        // Shift is not in the list, as capitals need it.
        if (text.size() != 1 || (event->modifiers() & commands))
            return false;
        const QChar typed = text.at(0);
        if (m_model->InText()) {
            // The size is tested before the cast, which would otherwise cut U+0141 down to 0x41
            // and type an 'A'.
            if (typed.unicode() > 0xff || !HexDumpModel::Printable(uchar(typed.unicode())))
                return false;
            attempt = m_model->TypeCharacter(char(typed.unicode()));
        } else {
            bool isDigit = false;
            // Reading the character as a number in base 16 accepts both cases: 'f' and 'F' give
            // 15, while 'g' is no digit.
            const int digit = QString(typed).toInt(&isDigit, 16);
            if (!isDigit)
                return false;
            attempt = m_model->TypeHexDigit(digit);
        }
    }
    // The handler also gets attempts without an edit, so that it can show the refusal.
    if (m_onEdit)
        m_onEdit(attempt);
    return true;
}

void HexDumpView::MoveTo(qsizetype position) {
    m_model->MoveCursor(position);
    ScrollToCursor();
}

// Does not call the table's own handler: a click sets the model's cursor and the column that takes
// the typing, nothing else.
void HexDumpView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !m_model->Showing())
        return;
    if (index.column() == HexDumpModel::TextColumn) {
        const QRect cell = visualRect(index);
        // Undoes CharacterBox: with a cell at 300 and characters 8 wide, a click at 330 gives (330
        // - 300 - 4) / 8 = 3. The clamp catches clicks in the margins, and MoveCursor those past
        // the end of a short line.
        const int inLine = std::clamp((int(event->position().x()) - cell.left() - TextMargin) /
                                          CharacterWidth(fontMetrics()),
                                      0, HexDumpModel::BytesPerLine - 1);
        m_model->MoveCursor(qsizetype(index.row()) * HexDumpModel::BytesPerLine + inLine, true);
        return;
    }
    const qsizetype position = m_model->PositionAt(index);
    // The offset column and the empty cells past the end give -1 and leave the cursor where it
    // was.
    if (position >= 0)
        m_model->MoveCursor(position, false);
}

// Qt sends a double click in place of the second press, so without this a quick second click would
// not move the cursor.
void HexDumpView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void HexDumpView::mouseMoveEvent(QMouseEvent* event) {
    event->ignore(); // no dragged selection in the dump
}

void HexDumpView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void HexDumpView::focusOutEvent(QFocusEvent* event) {
    // What is typed after coming back is a new undo step. The redraw below is needed because the
    // cursor's look depends on the focus.
    m_model->EndRun();
    QTableView::focusOutEvent(event);
    viewport()->update();
}
