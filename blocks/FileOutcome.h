#pragma once

#include <QString>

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
