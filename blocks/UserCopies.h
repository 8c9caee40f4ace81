#pragma once

#include "EepromBlock.h"
#include "FileOutcome.h"

#include <QList>
#include <QString>
#include <QStringList>

struct OpenOutcome {
    FileOutcome Outcome;
    QList<EepromBlock> Blocks; // on success: the user's blocks after the load, sorted by number
};

// Opens copy files as the user side's "Load" does: names of another ending are skipped; the
// first name, once read, replaces the current blocks; every file merges by number (a later
// block wins); then all is sorted by number.
// All or nothing: on any failure the caller keeps its current blocks.
OpenOutcome OpenUserCopies(const QStringList& fileNames, const QList<EepromBlock>& current);

// Saves as the user side's "Save" does. chosen are the blocks to write, in store order
// (every block, or the selected ones when useSelected).
FileOutcome SaveUserCopies(const QString& chosenName, const QList<EepromBlock>& chosen,
                           bool useSelected);

// "dir/copy.bin" and 52 -> "dir/copy_52.bin".
QString PerBlockFileName(const QString& chosenName, qint16 blockId);

// The file dialogs' filter, in Qt's form.
inline const QString CopyFileFilter =
    QStringLiteral("EEPROM file (*.eep);;Binary block data (*.bin);;HEX text block data (*.txt)");
