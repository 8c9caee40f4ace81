// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneLink.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>

// The trace of a link as a text file, one line per frame, the same for the window and the
// command-line tool. Each opening of the port begins with a header line:
//   # dravemot-cli 1.0.0 trace, port /dev/ttyUSB0, 57600,N,8,1, opened 2026-12-22 14:05:09
// then one line per event: seconds since the port was opened, the gap since the line before,
// the direction, the name, the bytes in hex ("-" for none) and, for replies, the verdict;
// a note of the link ("--") has no bytes, and its text in the verdict's place:
//      1.204   +0.012  <-  BlockInfoQuery             14 05 11 05 1E 00 01 1A  ok
//      1.254   +0.050  --  BlockDataQuery             -  retry 1 of 4: frame check wrong

// The header of one opening of the port.
struct TraceHeader {
    QString Program; // "dravemot-cli 1.0.0"
    QString Port;
    QString Settings; // "57600,N,8,1"
    QString Opened;   // "2026-12-22 14:05:09"
};

// One line after a header.
struct TraceRecord {
    qint64 ElapsedMs = 0;
    qint64 GapMs = 0;
    TraceDirection Direction = TraceDirection::Sent;
    QString Name;
    QByteArray Bytes;
    QString Verdict;
};

QString TraceHeaderLine(const TraceHeader& header);
// "->", "<-" or "--" lines; previousMs is the time of the line before (0 after the header).
QString TraceLineText(const TraceEvent& event, qint64 previousMs);
// The line up to where its bytes begin: the times, the direction and the name.
QString TraceLineStart(const TraceEvent& event, qint64 previousMs);

// Nothing when the line is not of that form.
std::optional<TraceHeader> ParseTraceHeader(const QString& line);
std::optional<TraceRecord> ParseTraceLine(const QString& line);

// Writes a link's events to a file as they happen, each line flushed at once: a trace is read
// most after a command went wrong, sometimes after the program itself did.
class TraceFile {
public:
    // Creates or empties the file; false with the reason ("FILE: why") when it cannot be written.
    bool Open(const QString& fileName, QString& error);
    // From now on every event of the link goes to the file; the file must outlive the link's
    // use of it.
    void Attach(PhoneLink& link);
    void Write(const TraceEvent& event);

private:
    QFile m_file;
    qint64 m_previousMs = 0;
};
