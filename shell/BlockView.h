#pragma once

#include "HexDumpModel.h"

#include <QTimer>
#include <QWidget>

class BlockList;
class QLabel;
class QTableView;

// Below the lists: the block of the row last clicked (or moved to) in either list, with its
// number, area, version, length and description, its bytes as a hex dump, and how it
// compares with the other list's block of the same number.
class BlockView : public QWidget {
    Q_OBJECT

public:
    struct Side {
        BlockList* List;
        QTableView* View;
        QString Name; // "user's list"
    };

    BlockView(const Side& user, const Side& phone, QWidget* parent = nullptr);

    QString Summary() const;
    QString ComparisonText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow(int side);
    void SetActiveSide(int side);
    void ScheduleRefresh() { m_refresh.start(); }
    void Refresh();
    void ShowNothing();

    Side m_sides[2];
    int m_active = -1; // the side last clicked or moved in, none at first
    int m_shownSide = -1;
    int m_shownRow = -1;
    // Changes come in bursts (a copy appends block by block): one refresh after them.
    QTimer m_refresh;
    HexDumpModel m_dump;
    QLabel* m_summary = nullptr;
    QLabel* m_comparison = nullptr;
    QTableView* m_dumpView = nullptr;
};
