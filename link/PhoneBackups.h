// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "FileOutcome.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Backups of what a write replaces, and recovery copies of a phone's list that a write left
// half-written: .eep copies in the program's data folder, shared by the window and the
// command-line tool. A backup never replaces anything: each one is created as a new file under
// a name that no file, folder or link has, so two programs can never share one.

// "backups" in the program's data folder (on Linux ~/.local/share/dravemot/backups, on Windows
// %LOCALAPPDATA%\dravemot\backups), or why there is none: a home folder that is not set or not
// usable, so that no backup ends up below the file system's root.
struct BackupPlace {
    QString Folder;
    QString Problem; // empty when Folder may be used

    bool Ok() const { return Problem.isEmpty(); }
};
BackupPlace FindBackupFolder();
// FindBackupFolder()'s folder, empty when it found a problem.
QString BackupFolder();

// Whether a backup can be saved, checked before the phone is read.
struct BackupCheck {
    enum class Problem {
        None,
        NotAnEepName,   // a named file whose name does not end in .eep
        Exists,         // a named file that exists (as a file, a folder or a link)
        NoDataFolder,   // no backups folder: the home folder is not set or not usable
        FolderUnusable, // the folder cannot be made, is no folder, or takes no new file
    };
    Problem Kind = Problem::None;
    QString Reason; // what is wrong, naming the file or the folder

    bool Ok() const { return Kind == Problem::None; }
};
// namedFile: the backup file the user named; empty for a new file in the backups folder. The
// folder is made when it is missing, and a file is tried in it.
BackupCheck CheckBackupTarget(const QString& namedFile = {});

// Makes the folder when it is missing and tries a new file in it: empty when backups can be
// saved there, else why not, naming the folder.
QString BackupFolderProblem(const QString& folder);

// The phone's name as part of a file name: no path separators, no "..", no control or other
// characters that file systems refuse; "phone" when nothing is left.
QString SafeFileNamePart(const QString& phoneName);

enum class BackupKind {
    Backup,     // what a write replaces: "VP-1_2026-12-22_14-05-09.eep"
    Unfinished, // the list a half-written phone was to get:
                // "VP-1_2026-12-22_14-05-09_unfinished.eep"
};

struct SavedBackup {
    QString FileName; // the file made; empty on failure
    FileOutcome Outcome;
};
// Saves the blocks as a new .eep file in folder, named after the phone and the time, with
// "_2", "_3", ... added when the name is taken, also when another program takes it meanwhile.
SavedBackup SaveNewBackup(const QString& folder, const QString& phoneName, const QDateTime& when,
                          const QList<EepromBlock>& blocks, BackupKind kind = BackupKind::Backup);
// Saves the blocks as the new .eep file fileName: fails when a file of that name exists (or
// comes meanwhile), and never leaves a part of the file behind.
FileOutcome SaveBackupAs(const QString& fileName, const QList<EepromBlock>& blocks);

// One file of the backups folder, as the backups dialog and `dravemot-cli backups` list it.
struct BackupEntry {
    QString FileName;        // the full path
    QString PhoneName;       // from the file's name; the name itself when it follows no pattern
    QDateTime Time;          // from the file's name, else when the file was last changed
    int Blocks = -1;         // the blocks the file holds; -1 when it cannot be read
    qint64 Size = 0;         // in bytes
    bool Unfinished = false; // a recovery copy of a half-written phone's list
};
// Every .eep file of the folder, newest first. Reading them changes nothing.
QList<BackupEntry> ListBackups(const QString& folder);
