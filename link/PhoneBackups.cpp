// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneBackups.h"

#include "CopyFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The window's own name: its data folder is the one both front ends use.
const QString ProgramName = QStringLiteral("dravemot");
const QString FallbackName = QStringLiteral("phone");
constexpr int LongestNamePart = 64;

bool RefusedInFileNames(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("/\\:*?\"<>|").contains(c);
}
} // namespace

QString BackupFolder() {
    // AppLocalDataLocation follows the application's name, and the command-line tool has a
    // name of its own: ask under the window's name.
    const QString ownName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(ProgramName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QCoreApplication::setApplicationName(ownName);
    return QDir(folder).filePath(QStringLiteral("backups"));
}

QString SafeFileNamePart(const QString& phoneName) {
    QString part;
    for (const QChar c : phoneName) {
        if (!RefusedInFileNames(c) && !(c == u'.' && part.endsWith(u'.')))
            part.append(c);
    }
    // Leading dots hide a file, trailing dots and blanks are dropped by some file systems.
    const auto trimmable = [](QChar c) { return c == u'.' || c.isSpace(); };
    while (!part.isEmpty() && trimmable(part.front()))
        part.remove(0, 1);
    part.truncate(LongestNamePart);
    while (!part.isEmpty() && trimmable(part.back()))
        part.chop(1);
    return part.isEmpty() ? FallbackName : part;
}

QString NewBackupFileName(const QString& phoneName, const QDateTime& when) {
    const QString stem = QDir(BackupFolder())
                             .filePath(SafeFileNamePart(phoneName) + u'_' +
                                       when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
    QString name = stem + QStringLiteral(".eep");
    // Two writes within one second must not replace the first one's backup.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QStringLiteral("_%1.eep").arg(n);
    return name;
}

FileOutcome SaveBackup(const QString& fileName, const QList<EepromBlock>& blocks) {
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        return FileOutcome::Failure(fileName,
                                    QStringLiteral("the folder %1 cannot be made").arg(folder));
    return WriteEepromFile(fileName, blocks);
}
