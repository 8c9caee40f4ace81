// SPDX-License-Identifier: GPL-3.0-or-later
#include "WritePlan.h"

#include <QHash>
#include <QSet>

namespace {
QString BlockName(qint16 blockId) {
    return QStringLiteral("Block %1").arg(blockId);
}

// The first position where the data differ over their common length, if any.
std::optional<qsizetype> FirstDifference(const QByteArray& a, const QByteArray& b) {
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype position = 0; position < common; ++position) {
        if (a.at(position) != b.at(position))
            return position;
    }
    return std::nullopt;
}
} // namespace

QString WriteRefusal(WriteMode mode, const QList<EepromBlock>& blocks) {
    if (mode == WriteMode::All && blocks.isEmpty())
        return EmptyListRefusal;
    for (const EepromBlock& block : blocks) {
        if (block.Data.size() > MaxBlockLength)
            return QStringLiteral("%1 holds %2 bytes, more than the %3 that a write can carry: "
                                  "nothing was sent to the phone.")
                .arg(BlockName(block.BlockId))
                .arg(block.Data.size())
                .arg(MaxBlockLength);
    }
    return {};
}

QList<EepromBlock> LastOfEachNumber(const QList<EepromBlock>& blocks) {
    QSet<qint16> seen;
    QList<EepromBlock> last;
    for (auto it = blocks.crbegin(); it != blocks.crend(); ++it) {
        if (!seen.contains(it->BlockId)) {
            seen.insert(it->BlockId);
            last.prepend(*it);
        }
    }
    return last;
}

ShorterWay FindShorterWay(const QList<EepromBlock>& phone, const QList<EepromBlock>& list) {
    QHash<qint16, const EepromBlock*> held;
    for (const EepromBlock& block : phone)
        held.insert(block.BlockId, &block);
    ShorterWay way;
    int covered = 0;
    for (const EepromBlock& block : LastOfEachNumber(list)) {
        const EepromBlock* there = held.value(block.BlockId);
        covered += there != nullptr;
        if (there && *there == block) {
            ++way.Unchanged;
            continue;
        }
        way.Differing += there != nullptr;
        way.Changed.append(block);
    }
    // Only an erase removes a block: every one the phone holds must be in the list.
    way.Possible = covered == held.size();
    return way;
}

QString MismatchText(const EepromBlock& written, const std::optional<EepromBlock>& read) {
    if (!read)
        return BlockName(written.BlockId) + QStringLiteral(": missing in the phone");
    QStringList how;
    if (read->BlockId != written.BlockId)
        how.append(QStringLiteral("read back as block %1").arg(read->BlockId));
    if (read->Data.size() != written.Data.size())
        how.append(QStringLiteral("%1 bytes long instead of %2")
                       .arg(read->Data.size())
                       .arg(written.Data.size()));
    if (read->BlockVer != written.BlockVer)
        how.append(
            QStringLiteral("version %1 instead of %2").arg(read->BlockVer).arg(written.BlockVer));
    if (const auto offset = FirstDifference(read->Data, written.Data))
        how.append(QStringLiteral("first differing byte at offset %1").arg(*offset));
    return how.isEmpty()
               ? QString()
               : BlockName(written.BlockId) + QStringLiteral(": ") + how.join(QStringLiteral(", "));
}

QString EraseQuestion(int listCount) {
    return QStringLiteral("Erase the phone's EEPROM and write the %1 blocks of the phone's list?")
        .arg(listCount);
}

WriteChoice BackupChoice(int listCount) {
    return {EraseQuestion(listCount),
            QStringLiteral("No read of the phone's blocks is kept from this session, so there is "
                           "nothing to back them up from. Read the phone into a backup first?"),
            {QStringLiteral("Read the phone first"), QStringLiteral("Write without a backup"),
             QStringLiteral("Cancel")},
            0};
}

WriteChoice WayChoice(int phoneCount, int listCount, const ShorterWay& way) {
    const int added = int(way.Changed.size()) - way.Differing;
    QString text =
        QStringLiteral("The phone holds %1 blocks; %2 of them differ from the phone's list")
            .arg(phoneCount)
            .arg(way.Differing);
    text += added > 0 ? QStringLiteral(", which adds %1 more.").arg(added) : QStringLiteral(".");
    return {text,
            QStringLiteral("Every block the phone holds is in the phone's list, so writing only "
                           "the changed blocks needs no erase."),
            {QStringLiteral("Write the %1 changed blocks").arg(way.Changed.size()),
             QStringLiteral("Erase and write all %1").arg(listCount), QStringLiteral("Cancel")},
            0};
}
