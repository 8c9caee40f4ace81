// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileOutcome.h"

#include <QFileInfo>

// Words a file failure for the user and tells existing paths that are no regular files; a missing
// path gives nullopt, as does a regular file.
QString FileOutcome::Message() const {
    return FileName.isEmpty() ? Reason : FileName + QStringLiteral(": ") + Reason;
}

std::optional<QString> NotARegularFile(const QString& fileName) {
    const QFileInfo info(fileName);
    if (!info.exists() || info.isFile())
        return std::nullopt;
    return info.isDir() ? QStringLiteral("is not a regular file (a folder)")
                        : QStringLiteral("is not a regular file");
}
