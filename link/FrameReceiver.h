// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LinkError.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

struct QueryDef;

enum class ReceiveStatus : quint8 { Pending = 0, Complete = 1, HeaderCheckWrong = 2 };

// Assembles one reply frame from whatever the port delivers, byte by byte.
struct FrameReceiver {
    quint8 Command = 0;
    quint8 SubCode = 0;
    qint16 Length = 0;
    QByteArray Buffer;
    ReceiveStatus Status = ReceiveStatus::Pending;

    void Reset() { *this = FrameReceiver{}; }
    // Bytes after completion are kept in Buffer and change nothing else.
    void Take(const QByteArray& bytes);
    void Take(quint8 byte);

    quint8 LastByte() const { return Buffer.isEmpty() ? 0 : quint8(Buffer.back()); }
    // The last byte of Buffer is the XOR of the first Length + 2 bytes.
    bool FrameCheckRight() const;

    // Why the reply does not echo this command and sub-code, or nothing when it does.
    std::optional<LinkFailure> EchoProblem(quint8 command, quint8 subCode) const;
    // The same, for a checksummed frame whose frame check is tested too.
    std::optional<LinkFailure> ChecksummedProblem(quint8 command, quint8 subCode) const;

    // What the trace says of this reply to `query` as it stands: "ok", an answer that is no
    // failure ("interim 0x50", "no such block"), or the first of the query's checks it fails.
    QString VerdictFor(const QueryDef& query) const;
};
