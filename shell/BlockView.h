// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HexDumpModel.h"

#include <QTimer>
#include <QWidget>

class BlockList;
class HexDumpView;
class QAction;
class QHBoxLayout;
class QLabel;
class QTableView;

// What the block view asks of whoever keeps the lists and their history.
class BlockEditor {
public:
    virtual ~BlockEditor() = default;
    // Makes the block at row of side hold data; edits with the same run join one undo step.
    // False when refused (the reason is shown).
    virtual bool SetBytes(int side, int row, const QByteArray& data, int run) = 0;
    virtual void ShowRefusal(const QString& reason) = 0;
};

// Below the lists: the block of the row last clicked (or moved to) in either list, or the first
// row of the list last opened or read, with its number, area, version, length and description,
// its bytes as a hex dump to edit them in, and how it compares with the other list's block of
// the same number.
class BlockView : public QWidget {
    Q_OBJECT

public:
    struct Side {
        BlockList* List;
        QTableView* View;
        QString Name; // "user's list"
    };

    BlockView(const Side& user, const Side& phone, QWidget* parent = nullptr);

    // Edits in the dump go to editor; without one the dump only shows.
    void SetEditor(BlockEditor* editor) { m_editor = editor; }
    // Small buttons beside the summary.
    void AddTools(const QList<QAction*>& actions);

    QString Summary() const;
    QString ComparisonText() const;
    // The side whose block is shown, or -1.
    int ShownSide() const { return m_active; }
    HexDumpView* DumpView() const { return m_dumpView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow(int side);
    void SetActiveSide(int side);
    // A list was filled anew: its first row is shown.
    void ShowFilled(int side);
    void ScheduleRefresh() { m_refresh.start(); }
    void Refresh();
    void ShowNothing();
    void MakeEdit(const HexDumpModel::Attempt& attempt);

    Side m_sides[2];
    BlockEditor* m_editor = nullptr;
    int m_active = -1; // the side last clicked or moved in, none at first
    int m_shownSide = -1;
    int m_shownRow = -1;
    // Changes come in bursts (a copy appends block by block): one refresh after them.
    QTimer m_refresh;
    HexDumpModel m_dump;
    QLabel* m_summary = nullptr;
    QLabel* m_comparison = nullptr;
    QHBoxLayout* m_summaryRow = nullptr;
    HexDumpView* m_dumpView = nullptr;
};
