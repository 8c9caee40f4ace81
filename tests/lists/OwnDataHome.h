// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneBackups.h"

#include <QTemporaryDir>

// A data home of the test's own while it lives, so that the backups and the copies of unsaved
// edits that one test makes are not mixed with those of tests running beside it.
class OwnDataHome {
public:
    OwnDataHome() : m_before(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    }
    ~OwnDataHome() { qputenv("XDG_DATA_HOME", m_before); }
    OwnDataHome(const OwnDataHome&) = delete;
    OwnDataHome& operator=(const OwnDataHome&) = delete;

    // The copies of unsaved edits kept there, by their name: "users-list-unsaved".
    QList<BackupEntry> UnsavedCopies() const {
        QList<BackupEntry> kept = ListBackups(BackupFolder());
        kept.removeIf(
            [](const BackupEntry& entry) { return !entry.PhoneName.endsWith("-unsaved"); });
        return kept;
    }

private:
    QByteArray m_before;
    QTemporaryDir m_home;
};
