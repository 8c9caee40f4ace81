// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// What a fault does to the reply of the request it is aimed at.
enum class FaultKind {
    HeaderCheck, // byte 3 of the reply inverted
    FrameCheck,  // last byte of the reply inverted
    SubCode,     // sub-code replaced (ARG, hex; default sub-code + 1)
    Absent,      // the "no such block" reply 14 02 16 32 32 instead of the real one
    Interim,     // ARG replies with sub-code 0x50 before the real one (default 1)
    Silent,      // no reply at all
    Half,        // only the first half of the reply
    Surplus,     // ARG bytes 0xEE after the reply (default 2)
    Bytewise,    // the reply written one byte per write
    EndAB,       // last byte of the reply set to 0xAB
    Ack,         // the single boot byte replaced by ARG (hex; default 5A)
    Delay,       // ARG milliseconds before the reply (default 1000)
    HangUp,      // the pseudo-terminal closed once the reply (if any) is out
    Late,        // the reply held back until the next request, then sent ARG ms after it
                 // (default 100), ahead of that request's reply
    // Aimed at a WBlockOKQuery: a phone that lies about what it stored.
    WrongByte, // the block is kept with data byte ARG (default 0) inverted, or a wrong version
    Drop,      // the block is not kept at all
};

struct Fault {
    FaultKind kind;
    QString target; // request name as in RequestNames(), e.g. "BlockInfoQuery"
    int first = 1;  // the first request (counted from 1) it hits
    bool onward = false;
    int arg = -1; // -1: the kind's default
};

// Every fault of the command line, and the running count of requests per name.
class FaultPlan {
public:
    // Parses one --fault value; false with a reason when it does not fit the syntax.
    bool add(const QString& text, QString& error);
    // Counts one request of this name and returns the faults aimed at it.
    QList<Fault> hit(const QString& target);

private:
    QList<Fault> faults;
    QMap<QString, int> counts;
};

QString FaultName(FaultKind kind);

// Names a fault can aim at: the service requests plus "Probe" and "Boot" of the boot loader.
QStringList RequestNames();
