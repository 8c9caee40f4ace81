// SPDX-License-Identifier: GPL-3.0-or-later
#include "WritePlan.h"

#include <QHash>
#include <QSet>

namespace {
// More numbers than this are told as "and N more".
constexpr int NumbersNamed = 5;

QString BlockName(qint16 blockId) {
    return QStringLiteral("Block %1").arg(blockId);
}

// The cast to quint8 matters where char is signed: the byte F0 would otherwise be -16 and print as
// a negative number. A byte of 10 gives "0x0A", padded to two digits.
QString ByteText(char byte) {
    return QStringLiteral("0x") +
           QString::number(quint8(byte), 16).toUpper().rightJustified(2, u'0');
}

// The first position where the data differ over their common length, if any.
std::optional<qsizetype> FirstDifference(const QByteArray& a, const QByteArray& b) {
    // Data of which one is the start of the other show no difference here: 01 02 against 01 02 03
    // gives nothing, so the lengths have to be compared apart.
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype position = 0; position < common; ++position) {
        if (a.at(position) != b.at(position))
            return position;
    }
    return std::nullopt;
}

QString Capitalized(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Takes a list that is not empty, as NumbersText() does. For -3 and -7 the text begins "Blocks -3
// and -7 have numbers below 0".
QString BelowZeroText(const QList<qint16>& blockIds) {
    const bool one = blockIds.size() == 1;
    return Capitalized(NumbersText(blockIds)) +
           (one ? QStringLiteral(" has a number below 0: a full read never asks for such numbers, "
                                 "so it could not be backed up or checked.")
                : QStringLiteral(" have numbers below 0: a full read never asks for such "
                                 "numbers, so they could not be backed up or checked."));
}
} // namespace

Refusal WriteRefusal(WriteMode mode, const QList<EepromBlock>& blocks) {
    // Only a full write is refused for being empty; a selected one erases nothing and would simply
    // send no block.
    if (mode == WriteMode::All && blocks.isEmpty())
        return {EmptyListRefusal, {}};
    // The whole list is gone through before refusing, so that the refusal carries every such
    // number at once; one used twice is listed once.
    QList<qint16> belowZero;
    for (const EepromBlock& block : blocks) {
        if (block.BlockId < 0 && !belowZero.contains(block.BlockId))
            belowZero.append(block.BlockId);
    }
    if (!belowZero.isEmpty())
        return {BelowZeroText(belowZero), belowZero};
    for (const EepromBlock& block : blocks) {
        // A block of exactly MaxBlockLength bytes passes. The first longer one ends the search,
        // and BelowZero stays empty, as this refusal is not about numbers.
        if (block.Data.size() > MaxBlockLength)
            return {QStringLiteral("%1 holds %2 bytes, more than the %3 that a write can carry: "
                                   "nothing was sent to the phone.")
                        .arg(BlockName(block.BlockId))
                        .arg(block.Data.size())
                        .arg(MaxBlockLength),
                    {}};
    }
    return {};
}

// The list must not be empty: takeLast() below needs a number to take. At most five are named, so
// twelve numbers give five and "7 more", while six give five and "1 more".
QString NumbersText(const QList<qint16>& blockIds) {
    QStringList numbers;
    for (qsizetype i = 0; i < qMin<qsizetype>(blockIds.size(), NumbersNamed); ++i)
        numbers.append(QString::number(blockIds.at(i)));
    const qsizetype more = blockIds.size() - numbers.size();
    if (blockIds.size() == 1)
        return QStringLiteral("block ") + numbers.constFirst();
    // Done before the join, since takeLast() also removes the number from the list: 6 and 9 leave
    // 6 to join and 9 to follow the "and".
    const QString last = more > 0 ? QStringLiteral("%1 more").arg(more) : numbers.takeLast();
    return QStringLiteral("blocks ") + numbers.join(QStringLiteral(", ")) +
           QStringLiteral(" and ") + last;
}

// Walks backwards, so the first block met of a number is its last in the list, and prepending
// restores the list's order. For 7, 3, 7 it keeps 3 and the second 7, in that order.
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

// Sorts the list's blocks into unchanged, differing and new against what the phone holds. With 1,
// 2 and 3 in the phone and a list of 1 as it is, 2 altered and 4, Unchanged is 1, Changed holds 2
// and 4, Differing is 1, and NotInList holds 3, so Possible is false.
ShorterWay FindShorterWay(const QList<EepromBlock>& phone, const QList<EepromBlock>& list) {
    QHash<qint16, const EepromBlock*> held;
    for (const EepromBlock& block : phone)
        held.insert(block.BlockId, &block);
    ShorterWay way;
    QSet<qint16> covered;
    // Only the last block of a number counts, as that is the one the phone would keep after the
    // write.
    for (const EepromBlock& block : LastOfEachNumber(list)) {
        const EepromBlock* there = held.value(block.BlockId);
        if (there)
            covered.insert(block.BlockId);
        if (there && *there == block) {
            ++way.Unchanged;
            continue;
        }
        way.Differing += there != nullptr;
        way.Changed.append(block);
    }
    // Only an erase removes a block: every one the phone holds must be in the list.
    for (const EepromBlock& block : phone) {
        if (!covered.contains(block.BlockId))
            way.NotInList.append(block.BlockId);
    }
    way.Possible = way.NotInList.isEmpty();
    return way;
}

BlockChange ChangeOf(const EepromBlock& block, const KeptBlocks& phone) {
    // Asked first: a number that was not read must not pass for one the phone lacks, which would
    // call the block New.
    if (!phone.Knows(block.BlockId))
        return BlockChange::Unknown;
    const std::optional<EepromBlock> there = phone.Find(block.BlockId);
    if (!there)
        return BlockChange::New;
    const bool data = there->Data != block.Data;
    const bool version = there->BlockVer != block.BlockVer;
    if (data && version)
        return BlockChange::DataAndVersion;
    if (data)
        return BlockChange::Data;
    return version ? BlockChange::Version : BlockChange::Same;
}

QList<EepromBlock> WritePlan::BlocksSent() const {
    QList<EepromBlock> blocks;
    blocks.reserve(Blocks.size());
    for (const PlannedBlock& planned : Blocks)
        blocks.append(planned.Block);
    return blocks;
}

int WritePlan::ToVerify() const {
    if (!Verify)
        return 0;
    // The phone keeps one block per number, so 5, 9 and 5 sent make 2 to read back.
    QSet<qint16> numbers;
    for (const PlannedBlock& planned : Blocks)
        numbers.insert(planned.Block.BlockId);
    return int(numbers.size());
}

std::optional<qsizetype> BlockMismatch::DataDiffersAt() const {
    return Read ? FirstDifference(Read->Data, Written.Data) : std::nullopt;
}

std::optional<BlockMismatch> CompareReadBack(const EepromBlock& written,
                                             const std::optional<EepromBlock>& read) {
    const BlockMismatch mismatch{written, read};
    // A missing block has to be tested by itself, because the other tests all report no difference
    // when nothing was read.
    if (read && !mismatch.NumberDiffers() && !mismatch.LengthDiffers() &&
        !mismatch.VersionDiffers() && !mismatch.DataDiffersAt())
        return std::nullopt;
    return mismatch;
}

// The differences found are told together, parted by commas, such as "Block 52: 10 bytes long
// instead of 12, version 2 instead of 1".
QString MismatchText(const BlockMismatch& mismatch) {
    const EepromBlock& written = mismatch.Written;
    if (!mismatch.Read)
        return BlockName(written.BlockId) + QStringLiteral(": missing in the phone");
    const EepromBlock& read = *mismatch.Read;
    QStringList how;
    if (mismatch.NumberDiffers())
        how.append(QStringLiteral("read back as block %1").arg(read.BlockId));
    if (mismatch.LengthDiffers())
        how.append(QStringLiteral("%1 bytes long instead of %2")
                       .arg(read.Data.size())
                       .arg(written.Data.size()));
    if (mismatch.VersionDiffers())
        how.append(
            QStringLiteral("version %1 instead of %2").arg(read.BlockVer).arg(written.BlockVer));
    // The offset lies within the shorter of the two data, so at() is in range for both.
    if (const auto offset = mismatch.DataDiffersAt())
        how.append(QStringLiteral("the byte at offset %1 is %2 instead of %3")
                       .arg(*offset)
                       .arg(ByteText(read.Data.at(*offset)), ByteText(written.Data.at(*offset))));
    return BlockName(written.BlockId) + QStringLiteral(": ") + how.join(QStringLiteral(", "));
}

QString EraseQuestion(int listCount) {
    return QStringLiteral("Erase the phone's EEPROM and write the %1 of the phone's list?")
        .arg(BlocksText(listCount));
}

// Builds up to three sentences: what only the erase removes, the question itself, and where the
// backup is. When the list lacks none of the phone's blocks, the first is left out.
QString EraseQuestion(int phoneCount, const QList<qint16>& notInList, int listCount,
                      const QString& backupFile) {
    QStringList sentences;
    const int missing = int(notInList.size());
    if (missing == phoneCount && missing > 0)
        sentences.append(
            QStringLiteral("The phone holds %1 (%2), and %3 in the phone's list; only an erase "
                           "removes %4.")
                .arg(BlocksText(phoneCount), NumbersText(notInList),
                     missing == 1 ? QStringLiteral("it is not") : QStringLiteral("none of them is"),
                     missing == 1 ? QStringLiteral("it") : QStringLiteral("them")));
    else if (missing > 0)
        sentences.append(QStringLiteral("The phone holds %1; %2 of them (%3) %4 not in the "
                                        "phone's list, and only an erase removes %5.")
                             .arg(BlocksText(phoneCount))
                             .arg(missing)
                             .arg(NumbersText(notInList),
                                  missing == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                  missing == 1 ? QStringLiteral("it") : QStringLiteral("them")));
    sentences.append(EraseQuestion(listCount));
    // The file name is filled in last, so a "%1" within it is not taken for a place to fill.
    if (!backupFile.isEmpty())
        sentences.append(
            phoneCount == 1
                ? QStringLiteral("A backup of the phone's 1 block is in %1.").arg(backupFile)
                : QStringLiteral("A backup of all %1 is in %2.").arg(phoneCount).arg(backupFile));
    return sentences.join(u' ');
}

// The last value is the index of the default answer, 2 for Cancel, so the order of the answers and
// this number must change together.
WriteChoice BackupChoice(int listCount, int known) {
    const QString detail =
        known == 0
            ? QStringLiteral("No read of the phone's blocks is kept from this session, so there "
                             "is nothing to back them up from. Read the phone into a backup "
                             "first?")
            : QStringLiteral("This session has read only some of the phone's blocks (%1), not "
                             "all of them, so there is not enough to back them up from. Read "
                             "the phone into a backup first?")
                  .arg(known);
    return {EraseQuestion(listCount),
            detail,
            {QStringLiteral("Read the phone first"), QStringLiteral("Write without a backup"),
             QStringLiteral("Cancel")},
            2};
}

// Meant for a way that is Possible, as the detail text says that every block the phone holds is in
// the list.
WriteChoice WayChoice(int phoneCount, int listCount, const ShorterWay& way) {
    // Changed holds both kinds, so taking away the differing ones leaves the new: 5 changed with 2
    // differing add 3.
    const int added = int(way.Changed.size()) - way.Differing;
    QString differ;
    if (way.Differing == 0)
        differ = QStringLiteral("none of them differs");
    else if (way.Differing == 1)
        differ = QStringLiteral("1 of them differs");
    else
        differ = QStringLiteral("%1 of them differ").arg(way.Differing);
    QString text = QStringLiteral("The phone holds %1; %2 from the phone's list")
                       .arg(BlocksText(phoneCount), differ);
    text += added > 0 ? QStringLiteral(", which adds %1 more.").arg(added) : QStringLiteral(".");
    const QString eraseAll = listCount == 1
                                 ? QStringLiteral("Erase and write the 1 block")
                                 : QStringLiteral("Erase and write all %1").arg(listCount);
    return {text,
            QStringLiteral("Every block the phone holds is in the phone's list, so writing only "
                           "the changed blocks needs no erase."),
            {QStringLiteral("Write the %1 changed %2")
                 .arg(way.Changed.size())
                 .arg(way.Changed.size() == 1 ? QStringLiteral("block") : QStringLiteral("blocks")),
             eraseAll, QStringLiteral("Cancel")},
            0};
}
