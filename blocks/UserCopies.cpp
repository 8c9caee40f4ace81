// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserCopies.h"

#include "BlockStore.h"
#include "CopyFiles.h"
#include "CopySave.h"

#include <new>

namespace {

// Loads the user's copy files into one sorted list of blocks and saves blocks as an EEPROM file or
// as block file pairs; the ending of the name picks the format. Loading works on a BlockStore of
// its own and hands back blocks only on success. Both saves first refuse names and blocks that
// cannot be written, then build all contents in memory before any goes to WriteCopyFiles.
// SaveFileNames has to choose its names by the same cases as SaveContents, since files created
// from the one are filled from the other.
CopyRead ReadCopyFile(const QString& fileName, CopyFormat format) {
    return format == CopyFormat::Eeprom ? ReadEepromFile(fileName) : ReadBlockFile(fileName);
}

// A block of a number already held takes that block's place; others go to the end.
void MergeByNumber(BlockStore& store, const QList<EepromBlock>& blocks) {
    // The lookup runs again for each block, so a number that comes twice within one file also ends
    // as one block, the later one.
    for (const EepromBlock& block : blocks) {
        const int position = store.FindFirst(block.BlockId);
        if (position >= 0)
            store.Set(position, block);
        else
            store.Append(block);
    }
}

// Reads and merges every name; fileName tells which one was being read.
OpenOutcome OpenEach(const QStringList& fileNames, const QList<EepromBlock>& current,
                     QString& fileName) {
    BlockStore store;
    store.Replace(current);
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        // Set before the read, so that the caller can still name this file when memory runs out.
        fileName = fileNames.at(i);
        const CopyFormat format = CopyFormatOf(fileName);
        if (format == CopyFormat::Other)
            continue;
        const CopyRead read = ReadCopyFile(fileName, format);
        if (!read.Ok())
            return {read.Outcome, {}};
        // Cleared only after a good read, and only for the name at index 0: when that one is
        // skipped for its ending, the files after it merge into the current blocks.
        if (i == 0)
            store.Clear();
        MergeByNumber(store, read.Blocks);
        // Checked after each file, so the failure names the one that passed the limit; exactly
        // 32767 blocks are still accepted.
        if (store.Count() > MaxRecords)
            return {FileOutcome::Failure(
                        fileName,
                        QStringLiteral("the blocks opened would be more than %1").arg(MaxRecords)),
                    {}};
    }
    store.SortById();
    return {FileOutcome::Success(), store.Blocks()};
}

QStringList BlockFileNames(const QString& dataFileName) {
    return {dataFileName, AdditionalFileName(dataFileName)};
}

// What a save writes: one EEPROM file, the first block's pair, or a pair per block.
QList<CopyFileContent> SaveContents(const QString& chosenName, const QList<EepromBlock>& chosen,
                                    bool useSelected) {
    // An EEPROM file takes all chosen blocks whatever useSelected says, and is written even when
    // there are none.
    if (CopyFormatOf(chosenName) == CopyFormat::Eeprom)
        return {EepromFileContent(chosenName, chosen)};
    if (!useSelected) // one block file holds one block: the first one
        return chosen.isEmpty() ? QList<CopyFileContent>{}
                                : BlockFileContents(chosenName, chosen.first());
    QList<CopyFileContent> files;
    for (const EepromBlock& block : chosen)
        files.append(BlockFileContents(PerBlockFileName(chosenName, block.BlockId), block));
    return files;
}

FileOutcome RefuseUnsavable(const QString& chosenName, const QList<EepromBlock>& chosen) {
    if (CopyFormatOf(chosenName) == CopyFormat::Other)
        return FileOutcome::Failure(chosenName,
                                    QStringLiteral("the name must end in .eep, .bin or .txt"));
    return CheckBlocksFit(chosenName, chosen);
}

} // namespace

OpenOutcome OpenUserCopies(const QStringList& fileNames, const QList<EepromBlock>& current) {
    // Declared outside the try block, so that the name last set by OpenEach is still there in the
    // handler.
    QString fileName;
    try {
        return OpenEach(fileNames, current, fileName);
    } catch (const std::bad_alloc&) {
        return {
            FileOutcome::Failure(fileName, QStringLiteral("there is not enough memory to open it")),
            {}};
    }
}

FileOutcome SaveUserCopies(const QString& chosenName, const QList<EepromBlock>& chosen,
                           bool useSelected) {
    const FileOutcome refused = RefuseUnsavable(chosenName, chosen);
    return refused.Ok() ? WriteCopyFiles(SaveContents(chosenName, chosen, useSelected)) : refused;
}

FileOutcome SaveUserCopies(CopySave& save, const QString& chosenName,
                           const QList<EepromBlock>& chosen, bool useSelected) {
    const FileOutcome refused = RefuseUnsavable(chosenName, chosen);
    return refused.Ok() ? WriteCopyFiles(save, SaveContents(chosenName, chosen, useSelected))
                        : refused;
}

QStringList SaveFileNames(const QString& chosenName, const QList<qint16>& numbers,
                          bool useSelected) {
    const CopyFormat format = CopyFormatOf(chosenName);
    if (format == CopyFormat::Eeprom)
        return {chosenName};
    // No numbers means no block files, just as SaveContents gives none for an empty choice.
    if (!IsBlockFormat(format) || numbers.isEmpty())
        return {};
    if (!useSelected)
        return BlockFileNames(chosenName);
    QStringList names;
    for (const qint16 number : numbers)
        names.append(BlockFileNames(PerBlockFileName(chosenName, number)));
    return names;
}

QString PerBlockFileName(const QString& chosenName, qint16 blockId) {
    // The ending is taken to be the last four characters: "copy.bin" has a stem of 4 and becomes
    // "copy_52.bin". A name shorter than that has an empty stem, so the number goes in front.
    const qsizetype stemLength = qMax<qsizetype>(0, chosenName.size() - 4);
    return chosenName.left(stemLength) + QLatin1Char('_') + QString::number(blockId) +
           chosenName.mid(stemLength);
}
