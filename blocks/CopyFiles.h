#pragma once

#include "EepromBlock.h"
#include "FileOutcome.h"

#include <QList>
#include <QString>

enum class CopyReadResult {
    ReadOk,
    CopyFileEmpty,         // the EEPROM file is missing or has length 0
    AdditionalFileMissing, // the additional file is missing or has length 0
    AdditionalFileBad,     // a line of the additional file fails its test, or lines are missing
    DataFileEmpty,         // the block data file is missing or has length 0
    FileDamaged,           // counts, lengths, numbers or hex text that the file cannot hold
    FileUnreadable,        // the file exists but cannot be opened or read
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

// "x.bin" -> "x.bid", "x.TXT" -> "x.Tid": the last two characters become "id".
QString AdditionalFileName(const QString& dataFileName);

CopyRead ReadEepromFile(const QString& fileName);
// Reads a .bin or .txt block data file together with its additional file.
CopyRead ReadBlockFile(const QString& dataFileName);

// Writers replace their files whole and safely: on failure the old file stays.
FileOutcome WriteEepromFile(const QString& fileName, const QList<EepromBlock>& blocks);
FileOutcome WriteBlockFile(const QString& dataFileName, const EepromBlock& block);

// The parsers behind the readers work on a file's bytes; fileName only labels a failure.
CopyRead ParseEepromFile(const QByteArray& content, const QString& fileName);
// On ReadOk one block with BlockId and BlockVer and empty Data.
CopyRead ParseAdditionalFile(const QByteArray& content, const QString& fileName);
// On ReadOk one block holding only the Data (hex text when hexText, raw bytes otherwise).
CopyRead ParseBlockData(const QByteArray& content, bool hexText, const QString& fileName);
