// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QTemporaryDir>

// The folder a target writes its files into: in memory where the system has such a folder,
// so that the writers' syncs to disk cost nothing.
inline const QTemporaryDir& FuzzFolder() {
    static const QTemporaryDir folder(
        QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/dravemot-fuzz-XXXXXX")
            : QDir::temp().filePath(QStringLiteral("dravemot-fuzz-XXXXXX")));
    return folder;
}

// Removes every file the target wrote, for the next input.
inline void EmptyFuzzFolder() {
    const QDir dir(FuzzFolder().path());
    for (const QString& entry : dir.entryList(QDir::Files))
        QFile::remove(dir.filePath(entry));
}
