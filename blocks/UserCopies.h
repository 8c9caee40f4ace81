// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "FileOutcome.h"

#include <QList>
#include <QString>
#include <QStringList>

class CopySave;

struct OpenOutcome {
    FileOutcome Outcome;
    QList<EepromBlock> Blocks; // on success: the user's blocks after the load, sorted by number
};

// Opens copy files as the user side's "Load" does: names of another ending are skipped; the
// first name, once read, replaces the current blocks; every file merges by number (a later
// block wins); then all is sorted by number.
// All or nothing: on any failure, running out of memory included, the caller keeps its
// current blocks.
OpenOutcome OpenUserCopies(const QStringList& fileNames, const QList<EepromBlock>& current);

// Saves as the user side's "Save" does. chosen are the blocks to write, in store order
// (every block, or the selected ones when useSelected). All or nothing: when one of the files
// cannot be written, none is replaced.
FileOutcome SaveUserCopies(const QString& chosenName, const QList<EepromBlock>& chosen,
                           bool useSelected);
// The same into a save whose files were created beforehand from SaveFileNames().
FileOutcome SaveUserCopies(CopySave& save, const QString& chosenName,
                           const QList<EepromBlock>& chosen, bool useSelected);
// Every file that saving blocks of these numbers writes, so that they can be created before
// the blocks are at hand.
QStringList SaveFileNames(const QString& chosenName, const QList<qint16>& numbers,
                          bool useSelected);

// "dir/copy.bin" and 52 -> "dir/copy_52.bin".
QString PerBlockFileName(const QString& chosenName, qint16 blockId);

// The file dialogs' filter, in Qt's form.
inline const QString CopyFileFilter =
    QStringLiteral("EEPROM file (*.eep);;Binary block data (*.bin);;HEX text block data (*.txt)");
