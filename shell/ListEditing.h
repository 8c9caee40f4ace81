// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockView.h"
#include "ListCommands.h"
#include "ListStep.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Dialogs;
class QAction;
class QStatusBar;
class QTableView;
class QUndoStack;

// The window's changes to both lists, each kept as a step in that list's undo history: a copy
// into it, a delete, an open, an edit of a block's bytes (in the block view) or version (in
// its "Ver." cell). Undo and redo act on the list that has the focus, else the one changed
// last: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y, each list's context menu, the block view's buttons.
// A change made past the history (a read from the phone, a fill) clears that list's history,
// and a sort is undone with the step before it. Rows differing from their block as last read,
// opened, saved or written carry the edited mark.
class ListEditing : public QObject, public BlockEditor {
    Q_OBJECT

public:
    struct Side {
        BlockList* List;
        QTableView* View;
        QWidget* Guard; // the list may change while this control (its "Delete") is enabled
        QString Name;   // "user's list"
    };
    // A list's history keeps its newest steps up to this many bytes, and always the newest.
    static constexpr qsizetype HistoryLimit = 64 * 1024 * 1024;

    ListEditing(const Side& user, const Side& phone, BlockView* blockView, Dialogs& dialogs,
                QStatusBar* statusBar, QWidget* window);
    ~ListEditing() override;

    // --- The changes, one step each ---
    // What the copy did. The arrow that copies into target decides when it may: it is enabled
    // only then (also after a link failure, when the list's other controls are not).
    CopyCounts Copy(BlockList& source, BlockList& target, const QString& targetSuffix);
    // Asks "Confirm delete" about the selected blocks, then deleted gets the number of blocks
    // deleted; none when nothing was asked, the answer was No, or the list changed meanwhile.
    void Delete(BlockList& list, const std::function<void(std::optional<int>)>& deleted);
    // What opening these files gave; when the first of them was a copy file it replaced the list.
    void Open(BlockList& list, QList<EepromBlock> blocks, const QStringList& names);
    void SetVersion(int side, int row, const QString& text);
    bool SetBytes(int side, int row, const QByteArray& data, int run) override;
    void ShowRefusal(const QString& reason) override;

    // --- Told by reading, writing and saving ---
    // The list's steps describe blocks no longer there (read from the phone, Exit).
    void ClearHistory(BlockList& list);
    // The list's rows, or these of them, were saved or written as they are now.
    void MarkSaved(BlockList& list);
    void MarkSaved(BlockList& list, const QList<int>& positions);

    // What save on a list said: whether it was saved.
    using Saved = std::function<void(bool saved)>;
    using Saver = std::function<void(BlockList&, const Saved&)>;
    using Agreed = std::function<void(bool may)>;
    // Whether the window may close: for each list with edits not saved (the user's first, then
    // the phone's) it asks "Save", "Discard" or "Cancel" first; Save runs save on that list.
    // agreed gets the answer once every question is answered (at once when none is asked).
    void MayClose(const Saver& save, const Agreed& agreed);
    // The same for the user's list before an open replaces it.
    void MayReplaceUserList(const Saver& save, const Agreed& agreed);
    // For an end that asks nothing (a signal): each list with edits not saved is kept as a new
    // copy in folder. What was kept, or why not, one line each.
    QStringList KeepUnsavedEdits(const QString& folder) const;

    QUndoStack& History(const BlockList& list);
    // A smaller limit for tests.
    void SetHistoryLimit(qsizetype bytes) { m_historyLimit = bytes; }
    bool MayChange(int side) const;
    // Undo and redo of the list they act on now, as the menus and buttons show them.
    QAction* UndoAction() const { return m_undo; }
    QAction* RedoAction() const { return m_redo; }
    // The list undo and redo act on: 0 the user's, 1 the phone's.
    int ActiveSide() const { return m_activeSide; }

signals:
    // What an undo or a redo did, for the window to tell: "Undid copy of 12 blocks in the
    // user's list".
    void Told(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Command;
    struct Lane {
        Side Of;
        QPointer<QTableView> View;
        QPointer<QWidget> Guard;
        QUndoStack* Stack = nullptr;
        int Applying = 0; // changes made by a step, not past it
    };
    // The byte edits typed in one run of the block view go on as one step.
    struct OpenRun {
        int Side = -1;
        int Row = -1;
        int Run = -1;
        std::shared_ptr<ListStep> Step;
    };

    void Follow(int side);
    void AskAboutEdits(BlockList& list, const QString& question, const Saver& save,
                       const Agreed& agreed);
    // MayClose from the lane first on.
    void MayCloseFrom(int first, const Saver& save, const Agreed& agreed);
    // Undo (or redo) in the active list, and says what it did.
    void Step(bool redo);
    int SideOf(const BlockList& list) const;
    BlockList& ListOf(int side) const { return *m_lanes[side].Of.List; }
    // Runs change as a step's own change of the list, not one past the history.
    void AsStep(int side, const std::function<void()>& change);
    void Push(int side, ListStep step, const QString& text);
    void Applied() { m_openRun = {}; }
    std::shared_ptr<ListStep> StepAt(int side, int index) const;
    std::shared_ptr<ListStep> TopStep(int side) const;
    void ChangedPastHistory(int side);
    void Sorted(int side, const QList<int>& order);
    void KeepOnly(int side, int first, int last);
    void LimitHistory(int side);
    void EditVersion(int side);
    void ShowMenu(int side, const QPoint& at);
    void FocusChanged(QWidget* now);
    void SetActiveSide(int side);
    void UpdateActions();
    QString CannotChangeText(int side) const;

    Lane m_lanes[2];
    QPointer<BlockView> m_blockView;
    Dialogs& m_dialogs;
    QPointer<QStatusBar> m_statusBar;
    QAction* m_undo;
    QAction* m_redo;
    int m_activeSide = 0;
    OpenRun m_openRun;
    qsizetype m_historyLimit = HistoryLimit;
};
