// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneBackups.h"

#include "CopyFiles.h"
#include "CopySave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

namespace {
// The window's own name: its data folder is the one both front ends use.
const QString ProgramName = QStringLiteral("dravemot");
const QString FallbackName = QStringLiteral("phone");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
const QString UnfinishedMark = QStringLiteral("_unfinished");
constexpr int LongestNamePart = 64;
// A folder full of names this long ago taken is no folder to keep trying in.
constexpr int NameTries = 10000;

bool RefusedInFileNames(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("/\\:*?\"<>|").contains(c);
}

// A name taken by a file, a folder or a link, even one that points nowhere.
bool NameTaken(const QString& name) {
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

// Why backups cannot go below the home folder that the data folder is found from; Qt would
// take the root for a home folder that is not set.
QString HomeProblem() {
#ifdef Q_OS_UNIX
    if (QDir::isAbsolutePath(qEnvironmentVariable("XDG_DATA_HOME")))
        return {}; // the data folder does not depend on the home folder then
    const QString home = qEnvironmentVariable("HOME");
    const QString noFolder = QStringLiteral(", so there is no data folder for backups");
    if (home.isEmpty())
        return QStringLiteral("HOME is not set") + noFolder;
    if (!QDir::isAbsolutePath(home))
        return QStringLiteral("HOME (%1) is not an absolute path").arg(home) + noFolder;
    if (QDir::cleanPath(home) == QDir::rootPath())
        return QStringLiteral("HOME is the file system's root") + noFolder;
    if (!QFileInfo(home).isDir())
        return QStringLiteral("HOME (%1) is not a folder").arg(home) + noFolder;
#endif
    return {};
}

// The folder is there, or made, and takes a new file: empty, or why not.
QString FolderProblem(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("%1 is a link to a folder that is not there").arg(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder %1 cannot be made").arg(folder);
    // Tried, since permissions alone do not tell (another user's folder, a read-only disk).
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".dravemot-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("no file can be made in %1: %2").arg(folder, probe.errorString());
    return {};
}

BackupCheck Problem(BackupCheck::Problem kind, const QString& reason) {
    return {kind, reason};
}

QString NameStem(const QString& phoneName, const QDateTime& when, BackupKind kind) {
    return SafeFileNamePart(phoneName) + u'_' + when.toString(TimeFormat) +
           (kind == BackupKind::Unfinished ? UnfinishedMark : QString());
}

// The blocks of an .eep file, read without the opener's clean-up of empty files: a listing
// never deletes. -1 when the file cannot be read whole.
int BlocksIn(const QString& fileName) {
    if (NotARegularFile(fileName))
        return -1;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const CopyRead read = ReadEepromRecords(file, fileName);
    return read.Ok() ? int(read.Blocks.size()) : -1;
}

BackupEntry EntryOf(const QFileInfo& info) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(.+)_(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)(_unfinished)?(?:_\d+)?$)"));
    BackupEntry entry;
    entry.FileName = info.filePath();
    entry.Size = info.size();
    entry.Blocks = BlocksIn(info.filePath());
    const QRegularExpressionMatch match = pattern.match(info.completeBaseName());
    const QDateTime named =
        match.hasMatch() ? QDateTime::fromString(match.captured(2), TimeFormat) : QDateTime();
    if (named.isValid()) {
        entry.PhoneName = match.captured(1);
        entry.Time = named;
        entry.Unfinished = match.hasCaptured(3);
    } else {
        entry.PhoneName = info.completeBaseName();
        entry.Time = info.lastModified();
    }
    return entry;
}
} // namespace

BackupPlace FindBackupFolder() {
    if (const QString problem = HomeProblem(); !problem.isEmpty())
        return {{}, problem};
    // The generic data folder does not follow the asking program's name.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QDir::isAbsolutePath(data) || QDir::cleanPath(data) == QDir::rootPath())
        return {{},
                QStringLiteral("the data folder (%1) is not usable, so there is nowhere to keep "
                               "backups")
                    .arg(data)};
    return {QDir(data).filePath(ProgramName + QStringLiteral("/backups")), {}};
}

QString BackupFolder() {
    return FindBackupFolder().Folder;
}

BackupCheck CheckBackupTarget(const QString& namedFile) {
    if (!namedFile.isEmpty()) {
        if (CopyFormatOf(namedFile) != CopyFormat::Eeprom)
            return Problem(BackupCheck::Problem::NotAnEepName,
                           QStringLiteral("%1: a backup is an .eep copy, and this name does not "
                                          "end in .eep")
                               .arg(namedFile));
        if (NameTaken(namedFile))
            return Problem(
                BackupCheck::Problem::Exists,
                QStringLiteral("%1 exists: a backup never replaces a file").arg(namedFile));
        const QString problem = FolderProblem(QFileInfo(namedFile).absolutePath());
        return problem.isEmpty() ? BackupCheck{}
                                 : Problem(BackupCheck::Problem::FolderUnusable,
                                           namedFile + QStringLiteral(": ") + problem);
    }
    const BackupPlace place = FindBackupFolder();
    if (!place.Ok())
        return Problem(BackupCheck::Problem::NoDataFolder, place.Problem);
    const QString problem = FolderProblem(place.Folder);
    return problem.isEmpty() ? BackupCheck{}
                             : Problem(BackupCheck::Problem::FolderUnusable, problem);
}

QString BackupFolderProblem(const QString& folder) {
    return FolderProblem(folder);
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

namespace {
// As SaveBackupAs(); *exists when the name was taken.
FileOutcome SaveAsNew(const QString& fileName, const QList<EepromBlock>& blocks, bool& exists) {
    if (const FileOutcome fit = CheckBlocksFit(fileName, blocks); !fit.Ok())
        return fit;
    CopySave save;
    if (const FileOutcome created = save.CreateNew(fileName, &exists); !created.Ok())
        return created;
    const CopyFileContent content = EepromFileContent(fileName, blocks);
    if (const FileOutcome written = save.Write(fileName, content.Pieces); !written.Ok())
        return written;
    return save.CommitAsNew(&exists);
}
} // namespace

SavedBackup SaveNewBackup(const QString& folder, const QString& phoneName, const QDateTime& when,
                          const QList<EepromBlock>& blocks, BackupKind kind) {
    if (const QString problem = FolderProblem(folder); !problem.isEmpty())
        return {{}, FileOutcome::Failure(folder, problem)};
    const QString stem = QDir(folder).filePath(NameStem(phoneName, when, kind));
    for (int n = 1; n <= NameTries; ++n) {
        const QString name =
            n == 1 ? stem + QStringLiteral(".eep") : stem + QStringLiteral("_%1.eep").arg(n);
        bool exists = false;
        const FileOutcome saved = SaveAsNew(name, blocks, exists);
        if (saved.Ok())
            return {name, saved};
        if (!exists)
            return {{}, saved};
    }
    return {
        {},
        FileOutcome::Failure(stem + QStringLiteral(".eep"),
                             QStringLiteral("every name from it to _%1 is taken").arg(NameTries))};
}

FileOutcome SaveBackupAs(const QString& fileName, const QList<EepromBlock>& blocks) {
    bool exists = false;
    const FileOutcome saved = SaveAsNew(fileName, blocks, exists);
    if (exists)
        return FileOutcome::Failure(fileName, QStringLiteral("exists: a backup never replaces a "
                                                             "file"));
    return saved;
}

QList<BackupEntry> ListBackups(const QString& folder) {
    QList<BackupEntry> entries;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.eep")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files)
        entries.append(EntryOf(info));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const BackupEntry& a, const BackupEntry& b) {
                         if (a.Time != b.Time)
                             return a.Time > b.Time;
                         return a.FileName > b.FileName;
                     });
    return entries;
}
