// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VirtualPhone.h"

#include "Identification.h"
#include "PhoneLink.h"
#include "PhoneWrite.h"
#include "QtSerialPort.h"
#include "ServiceBoot.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "BenchTable.h"

// A service-mode session of a bench with the virtual phone, and what it measures of it.

inline constexpr int Baud = 57600;
inline constexpr double BitsPerByte = 10; // start bit, 8 data bits, stop bit

[[noreturn]] inline void Quit(const QString& why) {
    std::fprintf(stderr, "bench: %s\n", qPrintable(why));
    std::exit(1);
}

inline double LineSeconds(qint64 bytes) {
    return bytes * BitsPerByte / Baud;
}

struct Traffic {
    qint64 Bytes = 0;
    qint64 ReceivedBytes = 0;
    int Exchanges = 0;
    qint64 Reads = 0; // reads that brought bytes: each one a wake-up of the wait

    void Add(const TraceEvent& event) {
        Bytes += event.Bytes.size();
        if (event.Direction == TraceDirection::Sent)
            ++Exchanges;
        else
            ReceivedBytes += event.Bytes.size();
    }
    double WireSeconds() const { return LineSeconds(Bytes); }
    Traffic operator-(const Traffic& earlier) const {
        return {Bytes - earlier.Bytes, ReceivedBytes - earlier.ReceivedBytes,
                Exchanges - earlier.Exchanges, Reads - earlier.Reads};
    }
};

struct Measured {
    Traffic Line;
    double WallSeconds = 0;
    double ProcessorSeconds = 0;
};

// A moment of a session, to measure what happened between two of them.
struct Mark {
    Traffic Line;
    qint64 WallNs = 0;
    double ProcessorSeconds = 0;

    Measured Until(const Mark& later) const {
        return {later.Line - Line, (later.WallNs - WallNs) / 1e9,
                later.ProcessorSeconds - ProcessorSeconds};
    }
};

// Answers as the command-line tool does: read first, the changed blocks only.
class ShortestWay final : public WriteQuestions {
public:
    BackupAnswer AskBackup(const WriteChoice&) override { return BackupAnswer::ReadFirst; }
    WayAnswer AskWay(const WriteChoice&) override { return WayAnswer::ChangedOnly; }
    bool AskErase(const QString&) override { return true; }
};

// One service-mode session with the virtual phone.
class Session {
public:
    explicit Session(const QStringList& phoneOptions) : m_link(new QtSerialPort) {
        m_clock.start();
        if (!m_phone.Start(phoneOptions))
            Quit(QStringLiteral("the virtual phone did not start"));
        m_link.SetTrace([this](const TraceEvent& event) { m_traffic.Add(event); });
        m_link.Open(m_phone.PortPath());
        if (SendServiceBoot(m_link) != BootResult::Acknowledged)
            Quit(QStringLiteral("the service boot was not acknowledged"));
        PhoneIdentity identity;
        if (IdentifyPhone(m_link, identity) != IdentifyResult::Identified)
            Quit(QStringLiteral("the phone was not identified"));
    }
    ~Session() {
        ExitServiceMode(m_link);
        if (!m_phone.Violations().isEmpty())
            Quit(QStringLiteral("the virtual phone saw violations: ") +
                 m_phone.Violations().join(u'\n'));
    }

    PhoneLink& Link() { return m_link; }

    template <typename Transfer> Measured Measure(const Transfer& transfer) {
        const Mark before = Now();
        transfer(m_link);
        return before.Until(Now());
    }
    Mark Now() const {
        Traffic line = m_traffic;
        line.Reads = m_link.Reads();
        return {line, m_clock.nsecsElapsed(), ProcessorSeconds()};
    }

    // A planned write; marks holds the moment each phase began and, last, its end.
    WriteOutcome PlannedWrite(const WriteOrder& order, KeptBlocks& kept, QList<Mark>& marks) {
        ShortestWay answers;
        WriteHooks hooks;
        std::optional<WritePhase> current;
        hooks.Progress = [&](WritePhase phase, int, int) {
            if (current != phase)
                marks.append(Now());
            current = phase;
        };
        marks.append(Now());
        PhoneWrite write(m_link, answers, hooks);
        const WriteOutcome outcome = write.Run(order, kept);
        marks.append(Now());
        if (outcome.Error)
            throw *outcome.Error; // the bench's own way: it ends the run
        return outcome;
    }

private:
    VirtualPhone m_phone;
    PhoneLink m_link;
    Traffic m_traffic;
    QElapsedTimer m_clock;
};
