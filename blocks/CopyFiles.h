// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "FileOutcome.h"

#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

class CopySave;
class QIODevice;

enum class CopyReadResult {
    ReadOk,
    CopyFileEmpty,         // the EEPROM file is missing or has length 0
    AdditionalFileMissing, // the additional file is missing or has length 0
    AdditionalFileBad,     // a line of the additional file fails its test, or lines are missing
    DataFileEmpty,         // the block data file is missing
    FileDamaged,           // counts, lengths, numbers or hex text that the file cannot hold
    FileUnreadable,        // not a regular file, or it cannot be opened or read
};

struct CopyRead {
    CopyReadResult Result = CopyReadResult::ReadOk;
    QList<EepromBlock> Blocks; // on ReadOk, in file order
    FileOutcome Outcome;       // on failure: the file and the reason

    bool Ok() const { return Result == CopyReadResult::ReadOk; }
};

// The format of a copy file, told by the last three characters of its name in any case.
enum class CopyFormat { Eeprom, BinaryBlock, HexTextBlock, Other };
CopyFormat CopyFormatOf(const QString& fileName);
bool IsBlockFormat(CopyFormat format);

// "x.bin" -> "x.bid", "x.TXT" -> "x.Tid": the last two characters become "id".
QString AdditionalFileName(const QString& dataFileName);

// Every path that is not a regular file is refused before it is opened, so nothing can wait
// on a pipe or a device. Only an empty EEPROM file and an empty additional file are deleted;
// an empty block data file beside a good additional file is a block with empty data.
CopyRead ReadEepromFile(const QString& fileName);
// Reads a .bin or .txt block data file together with its additional file.
CopyRead ReadBlockFile(const QString& dataFileName);

// Writers replace their files whole and safely: on failure the old files stay as they were.
FileOutcome WriteEepromFile(const QString& fileName, const QList<EepromBlock>& blocks);
FileOutcome WriteBlockFile(const QString& dataFileName, const EepromBlock& block);

// One file that a save writes, and its content in pieces (block data is shared, not copied).
struct CopyFileContent {
    QString FileName;
    QByteArrayList Pieces;
};
// The blocks must fit the files: at most MaxRecords, none longer than MaxBlockLength.
FileOutcome CheckBlocksFit(const QString& fileName, const QList<EepromBlock>& blocks);
CopyFileContent EepromFileContent(const QString& fileName, const QList<EepromBlock>& blocks);
// The data file and its additional file.
QList<CopyFileContent> BlockFileContents(const QString& dataFileName, const EepromBlock& block);
QStringList FileNamesOf(const QList<CopyFileContent>& files);
// Writes the files into a save whose files were created, and commits it: all or nothing.
FileOutcome WriteCopyFiles(CopySave& save, const QList<CopyFileContent>& files);
// The same, creating the files first.
FileOutcome WriteCopyFiles(const QList<CopyFileContent>& files);

// Reads the records of an EEPROM file one after another, each checked against the bytes that
// remain before its data is taken, so that memory follows the blocks really held. fileName
// only labels a failure.
CopyRead ReadEepromRecords(QIODevice& device, const QString& fileName);
// The parsers behind the readers work on a file's bytes.
CopyRead ParseEepromFile(const QByteArray& content, const QString& fileName);
// On ReadOk one block with BlockId and BlockVer and empty Data.
CopyRead ParseAdditionalFile(const QByteArray& content, const QString& fileName);
// On ReadOk one block holding only the Data (hex text when hexText, raw bytes otherwise).
CopyRead ParseBlockData(const QByteArray& content, bool hexText, const QString& fileName);
