// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListEditing.h"

#include "BlockList.h"
#include "CopyFiles.h"
#include "Counted.h"
#include "Dialogs.h"
#include "HexDumpView.h"
#include "ListCommands.h"
#include "PhoneBackups.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUndoStack>

namespace {

// In milliseconds, as the status bar's showMessage takes it.
constexpr int RefusalShownMs = 8000;

// "The user's list has edits that are not saved. Do you want to save them before closing?"
QString UnsavedEditsText(const QString& listName, const QString& before) {
    return QStringLiteral("The %1 has edits that are not saved.\nDo you want to save them "
                          "before %2?")
        .arg(listName, before);
}

// The text completes "Undo" or "Redo" in the actions, as in "Undo open of 2 files". A single file
// is named without its folder.
QString OpenText(const QStringList& names) {
    return names.size() == 1 ? QStringLiteral("open of ") + QFileInfo(names.first()).fileName()
                             : QStringLiteral("open of %1 files").arg(names.size());
}

// The "Ver." cell's editor: any text, checked when it is committed, so that a refusal can
// say why.
class VersionDelegate : public QStyledItemDelegate {
public:
    VersionDelegate(ListEditing* editing, int side, QObject* parent)
        : QStyledItemDelegate(parent), m_editing(editing), m_side(side) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        // Without an editor the view does not start editing, so a list that is locked cannot be
        // typed into.
        if (!m_editing || !m_editing->MayChange(m_side))
            return nullptr;
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("VersionEditor"));
        editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editor->setMaxLength(8);
        return editor;
    }

    // Goes through ListEditing instead of writing to the model, so that the version is checked and
    // the change becomes an undo step. The cast relies on createEditor making nothing but line
    // edits.
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        if (m_editing)
            m_editing->SetVersion(m_side, index.row(), static_cast<QLineEdit*>(editor)->text());
    }

private:
    QPointer<ListEditing> m_editing; // the window may be closing
    int m_side;
};

} // namespace

// One step in a list's history. It is pushed after its change was made, so the first redo
// (push's own) does nothing.
class ListEditing::Command : public QUndoCommand {
public:
    Command(ListEditing* editing, int side, std::shared_ptr<ListStep> step, const QString& text)
        : m_editing(editing), m_side(side), m_step(std::move(step)) {
        setText(text);
    }

    const std::shared_ptr<ListStep>& Step() const { return m_step; }

    // AsStep marks the change as the history's own. Without it the model's signals would reach
    // ChangedPastHistory, which would clear the stack, this command included, in the middle of the
    // undo.
    void undo() override {
        m_editing->AsStep(m_side, [this] { m_step->Undo(m_editing->ListOf(m_side)); });
        m_editing->Applied();
    }
    void redo() override {
        if (m_pushed) {
            m_pushed = false;
            return;
        }
        m_editing->AsStep(m_side, [this] { m_step->Redo(m_editing->ListOf(m_side)); });
        m_editing->Applied();
    }

private:
    ListEditing* m_editing;
    int m_side;
    // Shared, so that KeepOnly can carry the step over to a new command and SetBytes can extend it
    // while it is on the stack.
    std::shared_ptr<ListStep> m_step;
    // True until push has made its own call of redo, also for the commands that KeepOnly pushes
    // again.
    bool m_pushed = true;
};

// Lane 0 is the user's list and lane 1 the phone's; the side numbers everywhere else mean these.
// One pair of actions serves both, aimed at the active side. The actions must exist before the
// lanes are followed and UpdateActions runs, as it writes to them.
ListEditing::ListEditing(const Side& user, const Side& phone, BlockView* blockView,
                         Dialogs& dialogs, QStatusBar* statusBar, QWidget* window)
    : QObject(window), m_blockView(blockView), m_dialogs(dialogs), m_statusBar(statusBar) {
    m_lanes[0].Of = user;
    m_lanes[1].Of = phone;
    m_undo = new QAction(QStringLiteral("Undo"), this);
    m_undo->setObjectName(QStringLiteral("UndoAction"));
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo = new QAction(QStringLiteral("Redo"), this);
    m_redo->setObjectName(QStringLiteral("RedoAction"));
    m_redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* action : {m_undo, m_redo}) {
        action->setShortcutContext(Qt::WindowShortcut);
        // Added to the window itself so that the shortcuts work wherever the focus is in it,
        // without a menu or button that holds them.
        window->addAction(action);
    }
    connect(m_undo, &QAction::triggered, this, [this] { Step(false); });
    connect(m_redo, &QAction::triggered, this, [this] { Step(true); });
    Follow(0);
    Follow(1);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { FocusChanged(now); });
    if (m_blockView) {
        m_blockView->SetEditor(this);
        m_blockView->AddTools({m_undo, m_redo});
    }
    UpdateActions();
}

ListEditing::~ListEditing() {
    // The block view may outlive this object or be gone already, so it is checked, then told to
    // let go of its editor.
    if (m_blockView)
        m_blockView->SetEditor(nullptr);
}

// Undoes or redoes one step on the active side. The checks are repeated here rather than left to
// the enabled state of the actions.
void ListEditing::Step(bool redo) {
    if (!MayChange(m_activeSide))
        return;
    QUndoStack* stack = m_lanes[m_activeSide].Stack;
    // Read before the step is taken: afterwards the stack's texts name its neighbours.
    const QString what = redo ? stack->redoText() : stack->undoText();
    if (redo ? !stack->canRedo() : !stack->canUndo())
        return;
    redo ? stack->redo() : stack->undo();
    emit Told(QStringLiteral("%1 %2 in the %3")
                  .arg(redo ? QStringLiteral("Redid") : QStringLiteral("Undid"), what,
                       m_lanes[m_activeSide].Of.Name));
}

// Sets up one lane: its history, the signals that tell when the list changed, and the ways to edit
// it in the table.
void ListEditing::Follow(int side) {
    Lane& lane = m_lanes[side];
    lane.View = lane.Of.View;
    lane.Guard = lane.Of.Guard;
    lane.Stack = new QUndoStack(this);
    connect(lane.Stack, &QUndoStack::indexChanged, this, &ListEditing::UpdateActions);
    connect(lane.Stack, &QUndoStack::undoTextChanged, this, &ListEditing::UpdateActions);
    connect(lane.Stack, &QUndoStack::redoTextChanged, this, &ListEditing::UpdateActions);
    connect(lane.Stack, &QUndoStack::canUndoChanged, this, &ListEditing::UpdateActions);
    connect(lane.Stack, &QUndoStack::canRedoChanged, this, &ListEditing::UpdateActions);
    // The guard's EnabledChange event tells eventFilter when the list is locked or released.
    lane.Guard->installEventFilter(this);

    const BlockListModel* model = &lane.Of.List->Model();
    // These signals come for the history's own changes too; ChangedPastHistory tells the two apart
    // by the Applying count.
    const auto past = [this, side] { ChangedPastHistory(side); };
    connect(model, &QAbstractItemModel::modelReset, this, past);
    connect(model, &QAbstractItemModel::rowsInserted, this, past);
    connect(model, &QAbstractItemModel::rowsRemoved, this, past);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [past](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // Changes that touch only the marks alter no block, so the steps still fit and the
                // history stays.
                if (!BlockListModel::OnlyMarkRoles(roles))
                    past();
            });
    // A sort is handled apart from the other changes: its order is folded into the last step
    // instead of costing the whole history.
    connect(model, &BlockListModel::Sorted, this,
            [this, side](const QList<int>& order) { Sorted(side, order); });

    QTableView* view = lane.Of.View;
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    view->setItemDelegateForColumn(BlockListModel::VerColumn,
                                   new VersionDelegate(this, side, view));
    // Lets eventFilter see F2 before the table does, which would otherwise open an editor on
    // whichever cell is current.
    view->installEventFilter(this);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, side](const QPoint& at) { ShowMenu(side, at); });
}

// A list that is not the user's counts as the phone's; there is no check for a third one.
int ListEditing::SideOf(const BlockList& list) const {
    return &list == m_lanes[0].Of.List ? 0 : 1;
}

QUndoStack& ListEditing::History(const BlockList& list) {
    return *m_lanes[SideOf(list)].Stack;
}

// A list may change while its guard widget is enabled, which also takes its parents to be enabled.
// The answer can change while a dialog or cell editor is open, so those who waited ask again. A
// guard already destroyed means no.
bool ListEditing::MayChange(int side) const {
    const QPointer<QWidget>& guard = m_lanes[side].Guard;
    return guard && guard->isEnabled();
}

QString ListEditing::CannotChangeText(int side) const {
    return QStringLiteral("The %1 cannot be changed now.").arg(m_lanes[side].Of.Name);
}

// --- The changes ---

void ListEditing::AsStep(int side, const std::function<void()>& change) {
    ++m_lanes[side].Applying;
    change();
    --m_lanes[side].Applying;
}

// Takes a step whose change is already in the list. An empty one leaves no trace. The list becomes
// the active side, so the next undo takes back what was just done.
void ListEditing::Push(int side, ListStep step, const QString& text) {
    if (step.Empty())
        return;
    m_lanes[side].Stack->push(
        new Command(this, side, std::make_shared<ListStep>(std::move(step)), text));
    Applied();
    LimitHistory(side);
    SetActiveSide(side);
}

CopyCounts ListEditing::Copy(BlockList& source, BlockList& target, const QString& targetSuffix) {
    const int side = SideOf(target);
    std::optional<ListStep> step;
    CopyCounts counts;
    // The copying runs inside AsStep because it changes the target as it goes; only the target's
    // history gets a step.
    AsStep(side,
           [&] { step = CopySelectedBlocks(source, target, targetSuffix, m_dialogs, &counts); });
    Push(side, std::move(*step), QStringLiteral("copy of ") + BlockCount(step->ChangedBlocks()));
    return counts;
}

// The answer to the question comes through a callback, so the deletion may happen after this
// method has returned. The caller hears nullopt when nothing was deleted, or else the number of
// blocks the step changed.
void ListEditing::Delete(BlockList& list, const std::function<void(std::optional<int>)>& deleted) {
    const int side = SideOf(list);
    if (!MayChange(side))
        return deleted(std::nullopt);
    // Both the positions and the blocks are remembered: the same rows could hold other blocks by
    // the time of the answer.
    const QList<int> positions = list.SelectedPositions();
    const QList<EepromBlock> blocks = list.SelectedBlocks();
    ConfirmDelete(list, m_dialogs, [this, side, &list, positions, blocks, deleted](bool yes) {
        // A phone command may have ended while the question was open: then the blocks asked
        // about may not be the ones selected now.
        if (!yes || !MayChange(side) || list.SelectedPositions() != positions ||
            list.SelectedBlocks() != blocks)
            return deleted(std::nullopt);
        std::optional<ListStep> step;
        AsStep(side, [&] { step = DeleteBlocks(list, positions); });
        // Taken before the step is moved into Push.
        const int count = step->ChangedBlocks();
        Push(side, std::move(*step), QStringLiteral("delete of ") + BlockCount(count));
        deleted(count);
    });
}

void ListEditing::Open(BlockList& list, QList<EepromBlock> blocks, const QStringList& names) {
    const int side = SideOf(list);
    // A first name of another kind was skipped: the files were merged into the list.
    const bool replaced = !names.isEmpty() && CopyFormatOf(names.first()) != CopyFormat::Other;
    std::optional<ListStep> step;
    AsStep(side, [&] { step = ShowOpenedBlocks(list, std::move(blocks), replaced); });
    Push(side, std::move(*step), OpenText(names));
}

// Called when the cell editor commits. The row and the lock are checked here, as the list may have
// changed while the editor was open. A text that gives no version changes nothing and shows its
// reason in the status bar.
void ListEditing::SetVersion(int side, int row, const QString& text) {
    BlockList& list = ListOf(side);
    if (!MayChange(side) || row < 0 || row >= list.Count())
        return;
    const VersionEntry entry = ParseVersion(text);
    if (!entry.Version) {
        ShowRefusal(entry.Refusal);
        return;
    }
    // A copy with only the version replaced; EditBlock puts it into the list and returns the step
    // that can take it back.
    EepromBlock block = list.Store().At(row);
    block.BlockVer = *entry.Version;
    std::optional<ListStep> step;
    AsStep(side, [&] { step = EditBlock(list, row, block); });
    Push(side, std::move(*step),
         QStringLiteral("version change of block ") + NumberText(block.BlockId));
}

// Edits that share a side, a row and a run number become one undo step. The first pushes a step
// and remembers it in m_openRun; the next ones change the block and extend that same step. False
// means the bytes were not taken.
bool ListEditing::SetBytes(int side, int row, const QByteArray& data, int run) {
    BlockList& list = ListOf(side);
    if (!MayChange(side)) {
        ShowRefusal(CannotChangeText(side));
        return false;
    }
    if (row < 0 || row >= list.Count())
        return false;
    EepromBlock block = list.Store().At(row);
    block.Data = data;
    const OpenRun& open = m_openRun;
    // The remembered step must also still be the last one. After an undo, TopStep gives null
    // because there are steps to redo, so typing on starts a new step instead of altering one that
    // was taken back.
    if (open.Side == side && open.Row == row && open.Run == run && open.Step &&
        open.Step == TopStep(side)) {
        AsStep(side, [&] {
            list.Model().Exchange(row, block);
            // Brings the step's end state up to the block just exchanged, so one undo goes back to
            // before the first edit of the run.
            open.Step->Finish(list);
        });
        return true;
    }
    std::optional<ListStep> step;
    AsStep(side, [&] { step = EditBlock(list, row, block); });
    // Nothing changed, such as a byte typed over with the same value. This still counts as taken.
    if (step->Empty())
        return true;
    Push(side, std::move(*step), QStringLiteral("edit of block ") + NumberText(block.BlockId));
    // Read back from the stack, since Push moved the step away and may have rebuilt the commands.
    // The shared step itself stays the same through such a rebuild.
    m_openRun = {side, row, run, TopStep(side)};
    return true;
}

void ListEditing::ShowRefusal(const QString& reason) {
    if (m_statusBar)
        m_statusBar->showMessage(reason, RefusalShownMs);
}

// --- The history ---

std::shared_ptr<ListStep> ListEditing::StepAt(int side, int index) const {
    // The cast holds because Push and KeepOnly put nothing but Command on these stacks. The index
    // must be from 0 to below the count.
    return static_cast<const Command*>(m_lanes[side].Stack->command(index))->Step();
}

// The last step done, but only if there is nothing to redo. At index 2 of 3 one step is undone,
// and the result is null.
std::shared_ptr<ListStep> ListEditing::TopStep(int side) const {
    const QUndoStack* stack = m_lanes[side].Stack;
    if (stack->index() == 0 || stack->index() != stack->count())
        return nullptr;
    return StepAt(side, stack->index() - 1);
}

// A change from outside the history makes its steps useless, as they were recorded for the list as
// it was before. A count above zero means the change belongs to a step now being made, undone or
// redone.
void ListEditing::ChangedPastHistory(int side) {
    if (m_lanes[side].Applying == 0)
        ClearHistory(ListOf(side));
}

void ListEditing::Sorted(int side, const QList<int>& order) {
    QUndoStack* stack = m_lanes[side].Stack;
    Applied();
    // The steps not done any more were made for the order before.
    KeepOnly(side, 0, stack->index());
    if (const std::shared_ptr<ListStep> top = TopStep(side)) {
        // The sort gets no step of its own: the last step takes up the new order and selection.
        // With an empty history there is nothing to fold it into.
        top->FoldOrder(order, ListSelection::Of(ListOf(side)));
        LimitHistory(side);
    }
}

// Keeps the steps from first up to but not including last. All kept steps end up as done, so last
// must not go past the stack's index, or undone steps would come back as done ones.
void ListEditing::KeepOnly(int side, int first, int last) {
    QUndoStack* stack = m_lanes[side].Stack;
    if (first == 0 && last == stack->count())
        return;
    QList<std::pair<std::shared_ptr<ListStep>, QString>> kept;
    // The steps and texts are collected before the clear below, which deletes the commands that
    // hold them.
    for (int index = first; index < last; ++index)
        kept.append({StepAt(side, index), stack->command(index)->text()});
    // Qt's stack gives up no single command: made again from the steps kept.
    stack->clear();
    for (auto& [step, text] : kept)
        stack->push(new Command(this, side, std::move(step), text));
}

// Counts back from the newest step and drops the oldest ones beyond the limit. With a limit of 100
// and steps of 60, 30 and 20 from the newest back, the sums are 60, 90 and 110, so two are kept.
void ListEditing::LimitHistory(int side) {
    QUndoStack* stack = m_lanes[side].Stack;
    qsizetype bytes = 0;
    int first = stack->count();
    while (first > 0) {
        bytes += StepAt(side, first - 1)->Bytes();
        // The second condition keeps the newest step even if it is larger than the limit alone, so
        // the last change can still be undone.
        if (bytes > m_historyLimit && first < stack->count())
            break;
        --first;
    }
    KeepOnly(side, first, stack->count());
}

void ListEditing::ClearHistory(BlockList& list) {
    Applied();
    m_lanes[SideOf(list)].Stack->clear();
}

void ListEditing::MarkSaved(BlockList& list) {
    list.Model().MarkAllSaved();
}

void ListEditing::MarkSaved(BlockList& list, const QList<int>& positions) {
    list.Model().MarkSaved(positions);
}

void ListEditing::MayClose(const Saver& save, const Agreed& agreed) {
    MayCloseFrom(0, save, agreed);
}

// Asks about one list at a time: the answer for one starts the question for the next. The first
// refusal ends it with false, and true comes only once every lane has agreed.
void ListEditing::MayCloseFrom(int first, const Saver& save, const Agreed& agreed) {
    if (first == int(std::size(m_lanes)))
        return agreed(true);
    const Side& side = m_lanes[first].Of;
    AskAboutEdits(*side.List, UnsavedEditsText(side.Name, QStringLiteral("closing")), save,
                  [this, first, save, agreed](bool may) {
                      if (!may)
                          return agreed(false);
                      MayCloseFrom(first + 1, save, agreed);
                  });
}

// Only the user's list is asked about, as the phone's is not the one replaced.
void ListEditing::MayReplaceUserList(const Saver& save, const Agreed& agreed) {
    const Lane& user = m_lanes[0];
    AskAboutEdits(*user.Of.List,
                  UnsavedEditsText(user.Of.Name, QStringLiteral("opening another copy")), save,
                  agreed);
}

// Saves without asking and returns a line to tell for each list that had unsaved edits, whether
// they were kept or lost. The lists themselves are not marked as saved.
QStringList ListEditing::KeepUnsavedEdits(const QString& folder) const {
    // Named as backups are, so that the backups dialog lists them.
    static const QString Stems[] = {QStringLiteral("users-list-unsaved"),
                                    QStringLiteral("phones-list-unsaved")};
    QStringList told;
    const QDateTime now = QDateTime::currentDateTime();
    // The side also picks the stem, so Stems must keep the order of the lanes. Both files get the
    // same time.
    for (int side = 0; side < int(std::size(m_lanes)); ++side) {
        const Side& of = m_lanes[side].Of;
        if (!of.List->Model().HasUnsavedEdits())
            continue;
        if (folder.isEmpty()) {
            told.append(QStringLiteral("the unsaved edits of the %1 are lost: the backups folder "
                                       "cannot be used")
                            .arg(of.Name));
            // Goes on to the other list, which needs its own line.
            continue;
        }
        const SavedBackup saved =
            SaveNewBackup(folder, Stems[side], now, of.List->Store().Blocks());
        told.append(saved.Outcome.Ok()
                        ? QStringLiteral("the unsaved edits of the %1 are kept in %2")
                              .arg(of.Name, QDir::toNativeSeparators(saved.FileName))
                        : QStringLiteral("the unsaved edits of the %1 are lost: %2")
                              .arg(of.Name, saved.Outcome.Message()));
    }
    return told;
}

// Without unsaved edits the answer is yes at once, with no question. Otherwise it comes later, so
// the list has to live until then.
void ListEditing::AskAboutEdits(BlockList& list, const QString& question, const Saver& save,
                                const Agreed& agreed) {
    if (!list.Model().HasUnsavedEdits())
        return agreed(true);
    m_dialogs.AskSaveChangesLater(ProgramTitle, question, [&list, save, agreed](SaveAnswer answer) {
        switch (answer) {
        case SaveAnswer::Save:
            // The saver passes on the answer itself, so a save that fails can still stop what was
            // about to happen.
            return save(list, agreed);
        case SaveAnswer::Discard:
            return agreed(true);
        case SaveAnswer::Cancel:
            break;
        }
        agreed(false);
    });
}

// --- Keys, menus and the list acted on ---

bool ListEditing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        UpdateActions();
        // The event is only watched; the widget still has to handle it.
        return false;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
        for (int side = 0; side < 2; ++side) {
            if (watched == m_lanes[side].View) {
                EditVersion(side);
                // Stops F2 here, or the table would open its own editor as well. F2 on a watched
                // widget that is not one of the tables goes on as usual.
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// F2 edits the version of the current row, whichever cell is current.
void ListEditing::EditVersion(int side) {
    QTableView* view = m_lanes[side].View;
    const int row = view->currentIndex().row();
    // The row is -1 when the table has no current cell, and F2 then does nothing.
    if (row >= 0)
        view->edit(view->model()->index(row, BlockListModel::VerColumn));
}

void ListEditing::ShowMenu(int side, const QPoint& at) {
    // Must come first: the menu shows the shared actions, which have to be about the list that was
    // clicked.
    SetActiveSide(side);
    QTableView* view = m_lanes[side].View;
    // Shown without a loop of its own, and deleted once closed.
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("ListMenu"));
    menu->addAction(m_undo);
    menu->addAction(m_redo);
    menu->popup(view->viewport()->mapToGlobal(at));
}

void ListEditing::FocusChanged(QWidget* now) {
    // There is no focus widget when the program loses the focus. The active side is kept for the
    // return.
    if (!now)
        return;
    for (int side = 0; side < 2; ++side) {
        const QTableView* view = m_lanes[side].View;
        // Widgets inside the table count too, such as an open cell editor. Focus on a widget
        // outside both tables and the dump leaves the side as it was, so a button does not switch
        // lists.
        if (view && (now == view || view->isAncestorOf(now)))
            return SetActiveSide(side);
    }
    // In the dump, the list whose block it shows.
    if (m_blockView && now == m_blockView->DumpView() && m_blockView->ShownSide() >= 0)
        SetActiveSide(m_blockView->ShownSide());
}

void ListEditing::SetActiveSide(int side) {
    m_activeSide = side;
    UpdateActions();
}

// Called whenever the active side, its history or its lock may have changed. It reads everything
// afresh, so calls from the other side's stack do no harm.
void ListEditing::UpdateActions() {
    const Lane& lane = m_lanes[m_activeSide];
    const bool mayChange = MayChange(m_activeSide);
    const QString where = QStringLiteral(" in the ") + lane.Of.Name;
    const auto show = [&](QAction* action, const QString& verb, bool can, const QString& what,
                          const QString& keys) {
        const QString text = can ? verb + QLatin1Char(' ') + what : verb;
        action->setText(text);
        // The short text is set apart from the full one, so a tool button can stay at "Undo" while
        // the menu says "Undo open of 2 files". The tool tip adds the list and the keys.
        action->setIconText(verb);
        action->setToolTip(text + where + QStringLiteral(" (") + keys + QLatin1Char(')'));
        action->setEnabled(can && mayChange);
    };
    show(m_undo, QStringLiteral("Undo"), lane.Stack->canUndo(), lane.Stack->undoText(),
         QStringLiteral("Ctrl+Z"));
    show(m_redo, QStringLiteral("Redo"), lane.Stack->canRedo(), lane.Stack->redoText(),
         QStringLiteral("Ctrl+Shift+Z"));
}
