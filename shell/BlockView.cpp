// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockView.h"

#include "BlockComparison.h"
#include "BlockList.h"
#include "Counted.h"
#include "HexDumpView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shows the current block of one of two lists as a summary line, a comparison with the other
// list's block of the same id, and an editable hex dump. Follow() watches both lists and their
// views; focus, a key or a click in a view, or a filled list, makes that side active, and changes
// lead to Refresh() by way of a timer. Refresh() writes the texts, hands the bytes to m_dump and
// records the side and row shown. MakeEdit() takes typing in the dump to m_editor for that
// recorded block, then refreshes at once.
QString Capitalized(QString text) {
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QString BytesText(qsizetype count) {
    return Counted(count, QStringLiteral("byte"), QStringLiteral("bytes"));
}

// "block 5000, EEfull, version 3, 120 bytes, Phonebook"
QString DescribeBlock(const BlockList& list, int row) {
    const EepromBlock& block = list.Store().At(row);
    QStringList parts = {QStringLiteral("block ") + NumberText(block.BlockId),
                         AreaText(block.BlockId), QStringLiteral("version %1").arg(block.BlockVer),
                         BytesText(block.Data.size())};
    // Taken from the list's model, so the text here is the one in its description column; a blank
    // one is left out rather than ending the line with a comma.
    const QString description =
        list.Model().index(row, BlockListModel::DescriptionColumn).data().toString();
    if (!description.trimmed().isEmpty())
        parts.append(description);
    return parts.join(QStringLiteral(", "));
}

// "the same block", "no block 5000", "3 bytes differ (marked), version 2 there"
QString DescribeComparison(const EepromBlock& block, const EepromBlock* other) {
    if (!other)
        return QStringLiteral("no block ") + NumberText(block.BlockId) + QLatin1Char('.');
    const BlockDifference difference = CompareBlocks(block, *other);
    if (difference.Identical())
        return QStringLiteral("the same block.");
    QStringList parts;
    // Blocks may be unequal without a differing byte; the line then reads, for example, "the same
    // bytes, version 2 there." With 3 differing bytes and another length it could be "3 bytes
    // differ (marked), 40 bytes long there."
    if (difference.DifferingBytes == 0)
        parts.append(QStringLiteral("the same bytes"));
    else if (difference.DifferingBytes == 1)
        parts.append(QStringLiteral("1 byte differs (marked)"));
    else
        parts.append(QStringLiteral("%1 bytes differ (marked)").arg(difference.DifferingBytes));
    if (difference.VersionDiffers)
        parts.append(QStringLiteral("version %1 there").arg(other->BlockVer));
    if (difference.LengthDiffers)
        parts.append(BytesText(other->Data.size()) + QStringLiteral(" long there"));
    return parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

} // namespace

BlockView::BlockView(const Side& user, const Side& phone, QWidget* parent)
    : QWidget(parent), m_sides{user, phone} {
    setObjectName(QStringLiteral("BlockView"));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("BlockSummary"));
    m_comparison = new QLabel(this);
    m_comparison->setObjectName(QStringLiteral("BlockComparison"));
    for (QLabel* label : {m_summary, m_comparison})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = m_summary->font();
    bold.setBold(true);
    m_summary->setFont(bold);
    m_dumpView = new HexDumpView(&m_dump, this);
    m_dumpView->setAccessibleName(QStringLiteral("Bytes of the block shown, to edit"));
    m_dumpView->SetEditHandler([this](const HexDumpModel::Attempt& attempt) { MakeEdit(attempt); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(3);
    m_summaryRow = new QHBoxLayout;
    m_summaryRow->setSpacing(2);
    m_summaryRow->addWidget(m_summary, 1);
    layout->addLayout(m_summaryRow);
    layout->addWidget(m_comparison);
    layout->addWidget(m_dumpView, 1);

    // A single shot with no delay fires once control is back in the event loop. Starting it again
    // before that does not add a second run, so a burst of model signals costs one Refresh(), made
    // after the lists have settled.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &BlockView::Refresh);
    Follow(0);
    Follow(1);
    ShowNothing();
}

void BlockView::Follow(int side) {
    BlockList& list = *m_sides[side].List;
    QTableView* view = m_sides[side].View;
    // Both are watched because keys and focus go to the view itself, while mouse presses go to its
    // viewport.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(&list.Selection(), &QItemSelectionModel::currentRowChanged, this,
            &BlockView::ScheduleRefresh);
    // Followed on both sides whichever is active: a change in the other list can alter the
    // comparison and the marked bytes.
    const QAbstractItemModel* model = &list.Model();
    connect(model, &QAbstractItemModel::modelReset, this, &BlockView::ScheduleRefresh);
    connect(model, &QAbstractItemModel::rowsInserted, this, &BlockView::ScheduleRefresh);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &BlockView::ScheduleRefresh);
    connect(model, &QAbstractItemModel::dataChanged, this, &BlockView::ScheduleRefresh);
    connect(model, &QAbstractItemModel::layoutChanged, this, &BlockView::ScheduleRefresh);
    connect(&list.Model(), &BlockListModel::Filled, this, [this, side] { ShowFilled(side); });
}

void BlockView::ShowFilled(int side) {
    // Typing in the dump goes on into the block it was typed into, never into another list's.
    if (m_sides[side].List->Count() > 0 && !m_dumpView->hasFocus())
        SetActiveSide(side);
}

void BlockView::AddTools(const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        auto* button = new QToolButton(this);
        // The button takes its text, enabled state and triggering from the action, so nothing else
        // has to keep them in step.
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_summaryRow->addWidget(button);
    }
}

bool BlockView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
        for (int side = 0; side < 2; ++side) {
            const QTableView* view = m_sides[side].View;
            if (watched == view || watched == view->viewport())
                SetActiveSide(side);
        }
    }
    // The event is only observed, not consumed, so the view still handles the key or click that
    // made its side active.
    return QWidget::eventFilter(watched, event);
}

void BlockView::SetActiveSide(int side) {
    if (m_active == side)
        return;
    m_active = side;
    ScheduleRefresh();
}

void BlockView::Refresh() {
    if (m_active < 0) {
        ShowNothing();
        return;
    }
    const BlockList& list = *m_sides[m_active].List;
    // With no current row the index is invalid and its row is -1, which the next test catches
    // together with a row beyond the end. The view's row is used directly as the position in the
    // store.
    const int row = list.Selection().currentIndex().row();
    if (row < 0 || row >= list.Count()) {
        ShowNothing();
        return;
    }
    // The sides are 0 and 1, so 1 - m_active is the opposite one.
    const Side& other = m_sides[1 - m_active];
    const EepromBlock& block = list.Store().At(row);
    const int found = other.List->Store().FindFirst(block.BlockId);
    // Null when the other list has no block of this id; the comparison text and the dump both take
    // null for that.
    const EepromBlock* match = found >= 0 ? &other.List->Store().At(found) : nullptr;

    m_summary->setText(Capitalized(m_sides[m_active].Name) + QStringLiteral(": ") +
                       DescribeBlock(list, row));
    m_comparison->setText(Capitalized(other.Name) + QStringLiteral(": ") +
                          DescribeComparison(block, match));
    // Judged by side and row. A refresh of the same row, such as after an edit, keeps the cursor
    // and scroll position; after ShowNothing() the recorded -1 makes any block count as another.
    const bool anotherBlock = m_shownSide != m_active || m_shownRow != row;
    if (anotherBlock)
        m_dump.ResetCursor();
    m_dump.Show(block.Data, match ? &match->Data : nullptr, other.Name);
    if (anotherBlock)
        m_dumpView->scrollToTop();
    // From here on edits go to this side and row, so they are recorded only after the dump holds
    // that block.
    m_shownSide = m_active;
    m_shownRow = row;
}

void BlockView::MakeEdit(const HexDumpModel::Attempt& attempt) {
    if (!m_editor || m_shownSide < 0)
        return;
    if (!attempt.Made) {
        // An attempt that changed nothing and gives no reason is passed over silently.
        if (!attempt.Refusal.isEmpty())
            m_editor->ShowRefusal(attempt.Refusal);
        return;
    }
    // Uses the side and row shown, not the active side: with a refresh still pending, the bytes on
    // screen belong to the recorded block. If the editor turns the change down, dump and cursor
    // stay as they were.
    if (!m_editor->SetBytes(m_shownSide, m_shownRow, attempt.Made->Data, m_dump.Run()))
        return;
    Refresh(); // at once: the next key edits these bytes
    // Has to follow Refresh(), because the cursor position refers to the edited bytes, which the
    // dump holds only from then on.
    m_dump.PlaceCursor(attempt.Made->Cursor, attempt.Made->HalfByte);
    m_dumpView->ScrollToCursor();
}

void BlockView::ShowNothing() {
    m_summary->clear();
    m_comparison->clear();
    m_dump.Clear();
    // Leaves MakeEdit() without a target, so edits are ignored until Refresh() shows a block
    // again.
    m_shownSide = m_shownRow = -1;
}

QString BlockView::Summary() const {
    return m_summary->text();
}

QString BlockView::ComparisonText() const {
    return m_comparison->text();
}
