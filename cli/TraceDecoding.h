// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TraceFile.h"

#include <QIODevice>
#include <QList>
#include <QString>

#include <optional>

// One opening of the port in a trace: its header and its lines.
struct TraceSection {
    TraceHeader Header;
    QList<TraceRecord> Records;
};

// The sections of a trace, or nothing with the reason ("not a trace of Dravemot: line 17 is not
// a trace line") when the device holds no trace.
std::optional<QList<TraceSection>> ReadTrace(QIODevice& device, QString& why);

// What a traced frame says, in words, by the query it belongs to: "block 52, offset 30,
// count 30" for a request, "30 bytes, version 1" for its reply. Empty when there is nothing
// to tell or the bytes are too short to tell it.
QString DecodeRecord(const TraceRecord& record);

// True when the verdict is no failure: the reply can be read for what it says.
bool GoodVerdict(const QString& verdict);

// What went over the line in one trace.
struct TraceTotals {
    int Exchanges = 0; // requests in service mode
    int Retries = 0;   // of them, sent again after a line error
    int Probes = 0;
    qint64 BytesSent = 0;
    qint64 BytesReceived = 0;
    double WireSeconds = 0;  // the bytes at the line's speed
    double TraceSeconds = 0; // from each opening of the port to its last line

    // A line of an opening whose line settings are these ("57600,N,8,1").
    void Add(const TraceRecord& record, const QString& settings);
    // "812 exchanges, 1 probe; 8,123 bytes sent, 20,456 received; 5.0 s on the wire in 15.2 s",
    // with "812 exchanges (3 repeated)" when any was.
    QString Text() const;
};
