// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopySave.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {

// Few system calls, little memory: the pieces are gathered into writes of this size.
constexpr qsizetype WriteChunk = qsizetype(1) << 20;
constexpr int NameTries = 100;

QString CannotBeWritten(const QString& why) {
    return QStringLiteral("cannot be written: ") + why;
}

std::filesystem::path SystemPath(const QString& name) {
#ifdef Q_OS_WIN
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

// Moves from over to, replacing what to held; the system's reason when it cannot.
std::optional<QString> RenameOver(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(SystemPath(from), SystemPath(to), error);
    if (error)
        return QString::fromLocal8Bit(error.message());
    return std::nullopt;
}

QString NameBeside(const QString& target, const char* kind) {
    return QStringLiteral("%1.%2-%3")
        .arg(target, QLatin1String(kind))
        .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Creates an empty file under a name of its own beside target, with the permissions the target
// has, or those any new file gets. Gives the reason when it cannot.
std::optional<QString> CreateBeside(const QString& target, QString& createdName) {
    for (int i = 0; i < NameTries; ++i) {
        const QString name = NameBeside(target, "new");
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QFileInfo old(target);
            if (old.exists())
                file.setPermissions(old.permissions());
            createdName = name;
            return std::nullopt;
        }
        if (!QFileInfo::exists(name))
            return file.errorString();
    }
    return QStringLiteral("no free name for a new file beside it");
}

// A copy of the target's old content, to put back when a later file of the save fails.
std::optional<QString> CopyAside(const QString& target, QString& asideName) {
    for (int i = 0; i < NameTries; ++i) {
        const QString name = NameBeside(target, "old");
        if (QFileInfo::exists(name))
            continue;
        QFile old(target);
        if (old.copy(name)) {
            asideName = name;
            return std::nullopt;
        }
        return old.errorString();
    }
    return QStringLiteral("no free name for a copy of the old file beside it");
}

// Flushes what the system still holds for the file to the disk; the reason when it cannot.
std::optional<QString> SyncToDisk(QFile& file) {
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
#else
    Q_UNUSED(file);
#endif
    return std::nullopt;
}

// A name taken by a file, a folder or a link, even one that points nowhere.
bool NameTaken(const QString& name) {
    const QFileInfo info(name);
    return info.exists() || info.isSymLink();
}

// Copies from into a file to that this creates exclusively: for file systems without hard
// links. The reason when it cannot; *exists when to was there.
std::optional<QString> CopyToNewFile(const QString& from, const QString& to, bool& exists) {
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        exists = NameTaken(to);
        return target.errorString();
    }
    std::optional<QString> reason;
    while (!reason && !source.atEnd()) {
        const QByteArray chunk = source.read(WriteChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            reason = source.errorString();
        else if (target.write(chunk) != chunk.size())
            reason = target.errorString();
    }
    if (!reason && !target.flush())
        reason = target.errorString();
    if (!reason)
        reason = SyncToDisk(target);
    target.close();
    if (reason)
        target.remove();
    return reason;
}

qint64 TotalSize(const QByteArrayList& pieces) {
    qint64 total = 0;
    for (const QByteArray& piece : pieces)
        total += piece.size();
    return total;
}

// Writes the pieces in chunks to an open file; gives the bytes that reached it.
qint64 WritePieces(QFile& file, const QByteArrayList& pieces) {
    qint64 written = 0;
    QByteArray chunk;
    const auto put = [&](QByteArrayView bytes) {
        const qint64 n = bytes.isEmpty() ? 0 : file.write(bytes.data(), bytes.size());
        written += qMax<qint64>(0, n);
        return n == bytes.size();
    };
    for (const QByteArray& piece : pieces) {
        if (chunk.size() + piece.size() > WriteChunk) {
            if (!put(chunk))
                return written;
            chunk.clear();
        }
        if (piece.size() >= WriteChunk) {
            if (!put(piece))
                return written;
        } else {
            chunk.append(piece);
        }
    }
    put(chunk);
    return written;
}

} // namespace

CopySave::~CopySave() {
    Drop();
}

CopySave::Entry* CopySave::Find(const QString& target) {
    for (Entry& entry : m_entries) {
        if (entry.Target == target)
            return &entry;
    }
    return nullptr;
}

FileOutcome CopySave::Create(const QStringList& targets) {
    for (const QString& target : targets) {
        if (Find(target))
            continue;
        if (const auto reason = NotARegularFile(target)) {
            Drop();
            return FileOutcome::Failure(target, CannotBeWritten(QStringLiteral("it ") + *reason));
        }
        const QFileInfo info(target);
        if (info.exists() && !info.isWritable()) {
            Drop();
            return FileOutcome::Failure(target, CannotBeWritten(QStringLiteral("it is read-only")));
        }
        Entry entry;
        entry.Target = target;
        entry.RealTarget = info.isSymLink() ? info.symLinkTarget() : target;
        if (const auto reason = CreateBeside(entry.RealTarget, entry.NewName)) {
            Drop();
            return FileOutcome::Failure(target, CannotBeWritten(*reason));
        }
        m_entries.push_back(entry);
    }
    return FileOutcome::Success();
}

FileOutcome CopySave::Write(const QString& target, const QByteArrayList& pieces) {
    Entry* entry = Find(target);
    if (!entry)
        return FileOutcome::Failure(target, CannotBeWritten(QStringLiteral("it was not created")));
    QFile file(entry->NewName);
    FileOutcome outcome;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        outcome = FileOutcome::Failure(target, CannotBeWritten(file.errorString()));
    } else if (const qint64 total = TotalSize(pieces), written = WritePieces(file, pieces);
               written != total) {
        outcome = FileOutcome::Failure(
            target, QStringLiteral("only %1 of %2 bytes could be written (is the disk full?)")
                        .arg(written)
                        .arg(total));
    } else if (const auto reason = SyncToDisk(file)) {
        outcome = FileOutcome::Failure(target, CannotBeWritten(*reason));
    }
    file.close();
    if (outcome.Ok() && file.error() != QFileDevice::NoError)
        outcome = FileOutcome::Failure(target, CannotBeWritten(file.errorString()));
    if (!outcome.Ok()) {
        Drop();
        return outcome;
    }
    entry->Written = true;
    return outcome;
}

FileOutcome CopySave::Commit() {
    std::vector<Entry*> written;
    for (Entry& entry : m_entries) {
        if (entry.Written)
            written.push_back(&entry);
    }
    // One file is replaced in one step; several need the old contents kept aside.
    FileOutcome outcome;
    if (written.size() == 1) {
        if (const auto reason = RenameOver(written.front()->NewName, written.front()->RealTarget))
            outcome = FileOutcome::Failure(written.front()->Target, CannotBeWritten(*reason));
        else
            written.front()->Committed = true;
    } else if (written.size() > 1) {
        outcome = CommitSeveral(written);
    }
    Drop();
    return outcome;
}

FileOutcome CopySave::CreateNew(const QString& target, bool* exists) {
    if (NameTaken(target)) {
        if (exists)
            *exists = true;
        return FileOutcome::Failure(target, QStringLiteral("exists"));
    }
    Entry entry;
    entry.Target = target;
    entry.RealTarget = target; // a new file: no link is followed
    if (const auto reason = CreateBeside(target, entry.NewName)) {
        Drop();
        return FileOutcome::Failure(target, CannotBeWritten(*reason));
    }
    m_entries.push_back(entry);
    return FileOutcome::Success();
}

FileOutcome CopySave::CommitAsNew(bool* exists) {
    bool taken = false;
    std::optional<QString> reason = QStringLiteral("it was not written");
    const Entry* entry =
        m_entries.size() == 1 && m_entries.front().Written ? &m_entries.front() : nullptr;
    if (entry) {
        // A hard link is made only where no name is: the whole content appears at once, and
        // never over another file.
        std::error_code error;
        std::filesystem::create_hard_link(SystemPath(entry->NewName), SystemPath(entry->Target),
                                          error);
        if (!error) {
            reason.reset();
        } else if (error == std::errc::file_exists) {
            taken = true;
            reason = QStringLiteral("exists");
        } else {
            reason = CopyToNewFile(entry->NewName, entry->Target, taken);
        }
    }
    const QString target = entry ? entry->Target : QString();
    Drop(); // the new file beside goes either way: the target is a name of its own
    if (exists)
        *exists = taken;
    if (!reason)
        return FileOutcome::Success();
    return FileOutcome::Failure(target, taken ? *reason : CannotBeWritten(*reason));
}

FileOutcome CopySave::CommitSeveral(const std::vector<Entry*>& written) {
    for (Entry* entry : written) {
        if (!QFileInfo::exists(entry->RealTarget))
            continue;
        if (const auto reason = CopyAside(entry->RealTarget, entry->AsideName))
            return FileOutcome::Failure(entry->Target,
                                        CannotBeWritten(QStringLiteral("its old content cannot be "
                                                                       "kept aside: ") +
                                                        *reason));
    }
    for (Entry* entry : written) {
        if (const auto reason = RenameOver(entry->NewName, entry->RealTarget)) {
            const QString trouble = RollBack();
            return FileOutcome::Failure(entry->Target, CannotBeWritten(*reason) + trouble);
        }
        entry->Committed = true;
    }
    return FileOutcome::Success();
}

QString CopySave::RollBack() {
    QString trouble;
    for (Entry& entry : m_entries) {
        if (!entry.Committed)
            continue;
        entry.Committed = false;
        if (entry.AsideName.isEmpty()) {
            QFile file(entry.RealTarget);
            if (!file.remove())
                trouble += QStringLiteral("; the new %1 could not be removed: %2")
                               .arg(entry.Target, file.errorString());
            continue;
        }
        const auto reason = RenameOver(entry.AsideName, entry.RealTarget);
        if (reason) // the old content stays where it is, for the user to take back
            trouble += QStringLiteral("; the old %1 could not be put back and is in %2: %3")
                           .arg(entry.Target, entry.AsideName, *reason);
        entry.AsideName.clear();
    }
    return trouble;
}

void CopySave::Drop() {
    for (const Entry& entry : m_entries) {
        if (!entry.Committed)
            QFile::remove(entry.NewName);
        if (!entry.AsideName.isEmpty())
            QFile::remove(entry.AsideName);
    }
    m_entries.clear();
}
