// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "FileOutcome.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Backups of what a write replaces: .eep copies in the program's data folder, shared by the
// window and the command-line tool.

// "backups" in the window's QStandardPaths::AppLocalDataLocation (on Linux
// ~/.local/share/dravemot/backups), also when the command-line tool asks.
QString BackupFolder();

// The phone's name as part of a file name: no path separators, no "..", no control or other
// characters that file systems refuse; "phone" when nothing is left.
QString SafeFileNamePart(const QString& phoneName);

// A name for a new backup in BackupFolder(), after the phone and the time
// ("VP-1_2026-12-22_14-05-09.eep"); "_2", "_3", ... are added when a file of that name exists.
QString NewBackupFileName(const QString& phoneName, const QDateTime& when);

// Writes the blocks as an .eep copy, safely, creating the folder when it is missing.
FileOutcome SaveBackup(const QString& fileName, const QList<EepromBlock>& blocks);
