// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QString>

// What a transfer does, for the words of its progress.
enum class TransferKind {
    FullRead,     // "block 437 of 900 numbers asked, 145 blocks found"
    SelectedRead, // "block 3 of 12 read"
    Write,        // "block 3 of 12 written"
    Verify,       // "block 3 of 12 read back"
};

// The second status bar panel while a transfer runs: "block 437 of 900 numbers asked,
// 145 blocks found, about 10 s left". found counts only for a full read. The estimate assumes
// the rest goes as fast as what is done so far.
QString TransferProgressText(TransferKind kind, int value, int maximum, int found,
                             qint64 elapsedMs);

// Times one transfer and words its progress.
class TransferClock {
public:
    explicit TransferClock(TransferKind kind) : m_kind(kind) { m_started.start(); }
    // A full read has found one more block.
    void BlockFound() { ++m_found; }
    QString Text(int value, int maximum) const {
        return TransferProgressText(m_kind, value, maximum, m_found, m_started.elapsed());
    }

private:
    TransferKind m_kind;
    int m_found = 0;
    QElapsedTimer m_started;
};
