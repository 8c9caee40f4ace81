// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceLists.h"

#include "BlockListModel.h"

#include <QFile>
#include <QtEndian>

namespace Reference {

// The first entry with the number wins; a number not in the table gives a null string after a scan
// of every entry.
QString LookupDescription(const QList<BlockDescription>& table, qint16 blockId) {
    for (const BlockDescription& entry : table) {
        if (entry.BlockId == blockId)
            return entry.Description;
    }
    return {};
}

// The sub-items are area, version, data length and description, in that order. The item text comes
// from the program's own IdText, and CopySelected later finds a block in the target by this text
// alone.
static Row MakeRow(const EepromBlock& block, const QList<BlockDescription>& table) {
    return {IdText(block.BlockId),
            {AreaText(block.BlockId), QString::number(block.BlockVer),
             QString::number(block.Data.size()), LookupDescription(table, block.BlockId)}};
}

void Fill(List& list, const Store& store, const QList<BlockDescription>& table) {
    list.Rows.clear();
    list.Selected.clear();
    for (const EepromBlock& block : store) {
        list.Rows.append(MakeRow(block, table));
        // The row has just been appended, so the size is 1 for the first row only. Rows and
        // Selected grow together and stay parallel to the store: index k means the same block in
        // all three.
        list.Selected.append(list.Rows.size() == 1);
    }
}

// Sorts around the pivot at high and returns its final position. Numbers equal to the pivot are
// passed by both scans and stay where they are. For 5 1 7 2 4 the first round exchanges 5 and 2,
// the next starts again from low and stops with i = j at the 7, and the last swap gives 2 1 4 5 7
// with i = 2.
static int Partition(int low, int high, Store& s) {
    const qint16 pivot = s.at(high).BlockId;
    int i = low;
    for (bool exchanged = true; exchanged;) {
        i = low;
        int j = high;
        while (i < j && s.at(i).BlockId <= pivot)
            ++i;
        while (j > i && s.at(j).BlockId >= pivot)
            --j;
        exchanged = i < j;
        if (exchanged)
            s.swapItemsAt(i, j);
    }
    // Here i is either high itself or the first position with a number above the pivot, so the
    // swap puts the pivot between the two sides.
    s.swapItemsAt(i, high);
    return i;
}

void QuickSortBlocks(int low, int high, Store& s, std::mt19937& random) {
    if (low >= high)
        return;
    if (high - low == 1) {
        if (s.at(low).BlockId > s.at(high).BlockId)
            s.swapItemsAt(low, high);
        return;
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // unit gives values from 0 up to 1, so r falls within low to high; the chosen record moves to
    // high, where Partition expects its pivot.
    const int r = low + int(unit(random) * (high - low + 1));
    s.swapItemsAt(r, high);
    const int i = Partition(low, high, s);
    // The shorter side is sorted first. The pivot at i is already in place and belongs to neither
    // side; an empty side, such as low to low - 1, returns at once.
    if (i - low < high - i) {
        QuickSortBlocks(low, i - 1, s, random);
        QuickSortBlocks(i + 1, high, s, random);
    } else {
        QuickSortBlocks(i + 1, high, s, random);
        QuickSortBlocks(low, i - 1, s, random);
    }
}

static bool ReadNumber(QFile& file, qint32& value) {
    char bytes[4];
    if (file.read(bytes, 4) != 4)
        return false;
    value = qFromLittleEndian<qint32>(bytes);
    return true;
}

// Blocks are appended to what the caller already holds. After a false return, the records read
// before the failure are still in the list.
bool ReadEepromFile(const QString& fileName, Store& blocks) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint32 first = 0;
    qint32 second = 0;
    if (!ReadNumber(file, first) || !ReadNumber(file, second))
        return false;
    // The two leading counts matter here only as a sum: 3 and 5 mean eight records in a row, each
    // an id, a length, a version and then the data.
    for (qint32 k = 0; k < first + second; ++k) {
        qint32 id = 0;
        qint32 length = 0;
        qint32 version = 0;
        if (!ReadNumber(file, id) || !ReadNumber(file, length) || !ReadNumber(file, version))
            return false;
        EepromBlock block{qint16(id), file.read(length), quint8(version)};
        if (block.Data.size() != length)
            return false;
        blocks.append(block);
    }
    return true;
}

void MergeByNumber(Store& store, const Store& blocks) {
    for (const EepromBlock& block : blocks) {
        qsizetype found = -1;
        // A known number is replaced in place and a new one goes to the end. Merging 32,767
        // different numbers into an empty store makes about 537 million comparisons, as each block
        // is first compared with all those before it.
        for (qsizetype k = 0; k < store.size(); ++k) {
            if (store.at(k).BlockId == block.BlockId) {
                found = k;
                break;
            }
        }
        if (found >= 0)
            store[found] = block;
        else
            store.append(block);
    }
}

static void WriteNumber(QFile& file, qint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    file.write(bytes, 4);
}

bool WriteEepromFile(const QString& fileName, const Store& blocks) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    qint32 first = 0;
    // The header splits the count at FirstEEfullId, that number included in the first part. The
    // records themselves follow in store order.
    for (const EepromBlock& block : blocks)
        first += block.BlockId <= FirstEEfullId ? 1 : 0;
    WriteNumber(file, first);
    WriteNumber(file, qint32(blocks.size()) - first);
    for (const EepromBlock& block : blocks) {
        WriteNumber(file, block.BlockId);
        WriteNumber(file, qint32(block.Data.size()));
        WriteNumber(file, block.BlockVer);
        file.write(block.Data);
    }
    return file.error() == QFileDevice::NoError;
}

static int FindRowByText(const List& list, const QString& text) {
    for (int f = 0; f < list.Rows.size(); ++f) {
        if (list.Rows.at(f).Text == text)
            return f;
    }
    return -1;
}

void CopySelected(const List& source, const Store& sourceStore, List& target, Store& targetStore,
                  const Ask& ask) {
    // An answer outside these four, such as 2, leaves the one block as it is and the next clash
    // asks again.
    enum { Yes = 1, YesForAll = 3, NoForAll = 4, Cancel = 5 };
    int mode = 0;
    const int count = source.Rows.size();
    for (int k = 0; k < count; ++k) {
        if (!source.Selected.at(k))
            continue;
        const Row& row = source.Rows.at(k);
        const int f = FindRowByText(target, row.Text);
        // A block new to the target is added without a question, to rows, selection and store
        // alike, so that f stays a valid index into the store for later clashes.
        if (f < 0) {
            target.Rows.append(row);
            target.Selected.append(false);
            targetStore.append(sourceStore.at(k));
            continue;
        }
        if (mode != YesForAll && mode != NoForAll)
            mode = ask(QStringLiteral("Do you want to overwrite block ") + row.Text.trimmed() +
                       QStringLiteral(" in User's EEPROM?"));
        // Cancel ends the copy but keeps what was added or overwritten before it.
        if (mode == Cancel)
            break;
        if (mode == Yes || mode == YesForAll) {
            for (int s = 0; s < 4; ++s)
                target.Rows[f].SubItems[s] = row.SubItems[s];
            targetStore[f] = sourceStore.at(k);
        }
    }
    if (!target.Rows.isEmpty())
        target.Selected[0] = true;
}

void RemoveAt(Store& store, int position) {
    // The record walks to the end one neighbour at a time, so the others keep their order. The
    // position must be a valid one; the last position needs no swap.
    for (int k = position; k < store.size() - 1; ++k)
        store.swapItemsAt(k, k + 1);
    store.removeLast();
}

void DeleteSelected(List& list, Store& store) {
    if (list.Rows.isEmpty())
        return;
    QList<int> positions;
    for (int k = 0; k < list.Rows.size(); ++k) {
        if (list.Selected.at(k))
            positions.append(k);
    }
    for (int i = 0; i < positions.size(); ++i) {
        // Positions were gathered in ascending order, and each removal moves the later rows up by
        // one. Rows 1, 3 and 4 are therefore removed at 1, 2 and 2.
        const int at = positions.at(i) - i;
        list.Rows.removeAt(at);
        list.Selected.removeAt(at);
        RemoveAt(store, at);
    }
}

} // namespace Reference
