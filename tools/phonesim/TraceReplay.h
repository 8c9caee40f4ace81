// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneModel.h"
#include "TrafficLog.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// What the phone answered to one request of a recorded session, and when.
struct ReplayAnswer {
    QByteArray bytes;
    int delayMs = 0; // after the request had come
    // Bytes that came close together may be read at once or apart; the program's verdict says
    // which, and the replay brings them the same way.
    bool readApart = false; // taken in only after the program had read all before them
};

// One request of the trace, as the program sent it, with every reply line that followed it.
struct ReplayStep {
    int line = 0; // in the trace file
    QString name; // "BlockInfoQuery", "BootProbe"
    QByteArray request;
    QList<ReplayAnswer> answers;
};

// Reads the text of a trace written with the program's --trace into its requests: a header
// line ("# ... trace, port ...") opens each session, then one line per frame ("  1.204
// +0.012  ->  BlockInfoQuery  14 04 10 05 2A 00 2F", "<-" for the phone's side, "-" for no
// bytes, a verdict after the bytes). Replies before a session's first request are left out.
// False with a reason naming the line when the text is no such trace.
bool ParseTrace(const QString& text, QList<ReplayStep>& steps, QString& error);

// The phone's side of a recorded session: each request that comes as the trace has it is
// answered with the recorded bytes at the recorded delay (the boot loader's at once, since the
// program reads them only after a pause of its own). Bytes the program read together with the
// reply before them go out in one write with it; bytes it read only after it had taken that
// reply go out once it has. The first request that differs, or one
// beyond the end of the trace, is reported as a violation, and nothing is answered after it.
class TraceReplay {
public:
    TraceReplay(QList<ReplayStep> recorded, TrafficLog& trafficLog);

    std::function<void(const Outgoing&)> send;
    std::function<void(const QString&)> violated;

    void receive(const QByteArray& bytes);
    int played() const { return next; }
    int size() const { return int(steps.size()); }

private:
    void diverge(const QString& what);

    QList<ReplayStep> steps;
    TrafficLog& log;
    int next = 0;
    QByteArray input;
    bool diverged = false;
};
