// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Result of a file operation: success, or the file concerned and why it failed.
struct FileOutcome {
    QString FileName;
    QString Reason; // empty on success

    bool Ok() const { return Reason.isEmpty(); }
    // "FILE: reason", for message boxes and standard error.
    QString Message() const;

    static FileOutcome Success() { return {}; }
    static FileOutcome Failure(const QString& fileName, const QString& reason) {
        return {fileName, reason};
    }
};

// "is not a regular file", with " (a folder)" for a folder, when fileName exists and is no
// regular file after its links are followed: a pipe or a device would make a reader wait
// forever, and a folder or a socket cannot be read at all. nullopt otherwise.
std::optional<QString> NotARegularFile(const QString& fileName);
