#include "UserCopies.h"

#include "BlockStore.h"
#include "CopyFiles.h"

namespace {

CopyRead ReadCopyFile(const QString& fileName, CopyFormat format) {
    return format == CopyFormat::Eeprom ? ReadEepromFile(fileName) : ReadBlockFile(fileName);
}

// A block of a number already held takes that block's place; others go to the end.
void MergeByNumber(BlockStore& store, const QList<EepromBlock>& blocks) {
    for (const EepromBlock& block : blocks) {
        const int position = store.FindFirst(block.BlockId);
        if (position >= 0)
            store.Set(position, block);
        else
            store.Append(block);
    }
}

bool IsBlockFormat(CopyFormat format) {
    return format == CopyFormat::BinaryBlock || format == CopyFormat::HexTextBlock;
}

FileOutcome SavePerBlockFiles(const QString& chosenName, const QList<EepromBlock>& chosen) {
    for (const EepromBlock& block : chosen) {
        const FileOutcome outcome =
            WriteBlockFile(PerBlockFileName(chosenName, block.BlockId), block);
        if (!outcome.Ok())
            return outcome;
    }
    return FileOutcome::Success();
}

} // namespace

OpenOutcome OpenUserCopies(const QStringList& fileNames, const QList<EepromBlock>& current) {
    BlockStore store;
    store.Replace(current);
    for (qsizetype i = 0; i < fileNames.size(); ++i) {
        const CopyFormat format = CopyFormatOf(fileNames.at(i));
        if (format == CopyFormat::Other)
            continue;
        const CopyRead read = ReadCopyFile(fileNames.at(i), format);
        if (!read.Ok())
            return {read.Outcome, {}};
        if (i == 0)
            store.Clear();
        MergeByNumber(store, read.Blocks);
        if (store.Count() > MaxRecords)
            return {FileOutcome::Failure(
                        fileNames.at(i),
                        QStringLiteral("the blocks opened would be more than %1").arg(MaxRecords)),
                    {}};
    }
    store.SortById();
    return {FileOutcome::Success(), store.Blocks()};
}

FileOutcome SaveUserCopies(const QString& chosenName, const QList<EepromBlock>& chosen,
                           bool useSelected) {
    const CopyFormat format = CopyFormatOf(chosenName);
    if (format == CopyFormat::Eeprom)
        return WriteEepromFile(chosenName, chosen);
    if (!IsBlockFormat(format))
        return FileOutcome::Failure(chosenName,
                                    QStringLiteral("the name must end in .eep, .bin or .txt"));
    if (useSelected)
        return SavePerBlockFiles(chosenName, chosen);
    // One block file holds one block: the first one.
    return chosen.isEmpty() ? FileOutcome::Success() : WriteBlockFile(chosenName, chosen.first());
}

QString PerBlockFileName(const QString& chosenName, qint16 blockId) {
    const qsizetype stemLength = qMax<qsizetype>(0, chosenName.size() - 4);
    return chosenName.left(stemLength) + QLatin1Char('_') + QString::number(blockId) +
           chosenName.mid(stemLength);
}
