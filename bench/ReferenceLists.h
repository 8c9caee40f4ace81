// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockDescriptions.h"
#include "EepromBlock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>

// The list operations done the straightforward way, step by step as the program's old
// design describes them: every look-up a scan, every removal a walk to the end. The
// benchmark times the program against these.
namespace Reference {

// One list row as a report-style list view holds it: item text and four sub-items.
struct Row {
    QString Text;
    QString SubItems[4];
};

struct List {
    QList<Row> Rows;
    QList<bool> Selected;
};

using Store = QList<EepromBlock>;

// Scans the table from its first entry.
QString LookupDescription(const QList<BlockDescription>& table, qint16 blockId);

// Rebuilds every row from the store, each description by a scan; selects the first row.
void Fill(List& list, const Store& store, const QList<BlockDescription>& table);

// Positions low to high (0-based, inclusive); random pivot, partition restarting from both
// ends after every exchange.
void QuickSortBlocks(int low, int high, Store& store, std::mt19937& random);

// Reads records field by field; false when the file is missing or short.
bool ReadEepromFile(const QString& fileName, Store& blocks);
// Each block merges by a scan of the store from its first record.
void MergeByNumber(Store& store, const Store& blocks);
bool WriteEepromFile(const QString& fileName, const Store& blocks);

// The rewrite prompt's answer for every question of one copy.
using Ask = std::function<int(const QString& question)>;
// Each selected source row looks for its item text row by row through the target.
void CopySelected(const List& source, const Store& sourceStore, List& target, Store& targetStore,
                  const Ask& ask);

// Moves the record to the end by swapping with its neighbour, then drops it.
void RemoveAt(Store& store, int position);
// Removes every selected row, one at a time, each record by RemoveAt.
void DeleteSelected(List& list, Store& store);

} // namespace Reference
