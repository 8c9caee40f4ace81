// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameReceiver.h"
#include "Frames.h"
#include "LinkError.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QEventLoop;
class SerialPort;

inline constexpr auto LineSettings = "57600,N,8,1";

// How long the link waits for the phone. A reply wait ends after its bound of silence; the
// query time-out and the boot pause are the protocol's own times. Tests shorten them all.
struct LinkBounds {
    int ReplyMs = 5000;       // identification and block commands
    int SlowReplyMs = 60000;  // EraseEEPQuery and CollectEEFULLGarbageQuery
    int InterimRunMs = 60000; // a run of 0x50 interim replies, up to the real reply
    int QueryTimeoutMs = 500; // the timed form of LinkQuery, NameQuery and SWQuery
    int BootPauseMs = 100;    // between boot probes, and before the acknowledgement
    int SendMs = 2000;        // for the ExitQuery to leave the port before it is closed
};

enum class TraceDirection {
    Opened, // the port was opened: Name is the port, Verdict the line settings
    Sent,
    Received,
};

// One line of the trace: a frame sent or received, bytes that form no frame (the boot
// handshake, stray bytes), or a wait for a reply that ended without one.
struct TraceEvent {
    TraceDirection Direction;
    QByteArray Bytes;
    qint64 ElapsedMs;  // since the port was opened
    QString Name = {}; // the query ("BlockInfoQuery"), the boot step ("BootProbe", "ServiceBoot")
    // Replies: "ok", or what the query's checks found ("wrong frame check", "interim 0x50",
    // "late reply, dropped", "no reply within 5 s"); empty for sent and boot bytes.
    QString Verdict = {};
};

// The phone on the other end of the serial line: the port, the one receiver and the waits.
// Every wait runs a local event loop woken by data, its timers, Abort() or the port going
// away, so the window stays usable and nothing spins. After a failure nothing more is sent
// until the port is opened again.
class PhoneLink : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the port.
    explicit PhoneLink(SerialPort* port, QObject* parent = nullptr);
    ~PhoneLink() override;

    void SetBounds(const LinkBounds& bounds) { m_bounds = bounds; }
    const LinkBounds& Bounds() const { return m_bounds; }
    void SetTrace(std::function<void(const TraceEvent&)> trace) { m_trace = std::move(trace); }

    // Settings "57600,N,8,1", receive buffer emptied; throws LinkError (PortNotOpened).
    void Open(const QString& portName);
    void Close();
    bool IsOpen() const;

    // Ends the current wait at once and every later one; lasts until the next Open().
    void Abort();
    bool IsAborted() const { return m_aborted; }
    // The failure that ended the last command, if any; cleared by Open().
    const std::optional<LinkError>& Failure() const { return m_failure; }

    // 1 while a reply is awaited (the window refuses to close then), else 0.
    qint16 ReadState() const { return m_readState; }
    bool TimeoutFlag() const { return m_timeoutFlag; }
    const FrameReceiver& Receiver() const { return m_receiver; }

    // Sends the request and waits for its reply. Untimed: a reply that does not complete within
    // the query's bound of silence fails the query. Timed: the wait ends after timeoutMs when no
    // byte has come; a begun reply is awaited to its end, or to the bound, and TimeoutFlag()
    // tells whether timeoutMs passed meanwhile. When a timed query had no byte in its time, its
    // reply may still come during the next exchange: that frame is dropped (and traced so).
    void ServiceExchange(const QByteArray& request, const QueryDef& query,
                         std::optional<int> timeoutMs = std::nullopt);
    // While the reply carries 0x50, waits for the next one without sending anything.
    void WaitThroughInterim(const QueryDef& query);
    // Waits ms without looking at the port; Abort() and a lost port end it (with a LinkError
    // naming `during`).
    void TimedPause(int ms, const QueryDef& during);

    // Raw access for the boot handshake and the exit request; the trace names the bytes after
    // the query they belong to.
    void SetReadLength(int length);
    void WriteBytes(const QByteArray& bytes, const QueryDef& during);
    QByteArray ReadBytes(const QueryDef& during);
    bool WaitUntilSent();

    // Reads of the port that brought bytes, since the link was made: each one a wake-up.
    qint64 Reads() const { return m_reads; }

    // Records the failure (so nothing more is sent) and throws it.
    [[noreturn]] void Fail(const QueryDef& query, LinkFailure reason, const QString& detail = {});

private:
    // Fail() for a lost port: "The connection to the phone was lost (PORT).", then what the
    // link was doing and what the system reported (an empty report: it reported nothing).
    [[noreturn]] void FailLost(const QueryDef& during, const QString& report);
    void Arm();
    void Disarm();
    QByteArray ReadPort();
    void TakeArrived();
    void DropLateReply();
    void ExpectRest();
    void CatchUp();
    void OnDataArrived();
    void OnSilenceTimer();
    enum class WaitEnd { Reply, TimedOut, Silence };
    WaitEnd WaitForReply(const QueryDef& query, std::optional<int> timeoutMs, int boundMs);
    // The trace's line for the reply the wait took in, and one for any bytes behind it that no
    // later reply takes. The verdict is worded only when there is a trace.
    void TraceReply(const QueryDef& query, const std::function<QString()>& verdict);
    void RunLoop(QEventLoop& loop);
    void WakeUp();
    void ThrowIfEnded(const QueryDef& query);
    void Trace(TraceDirection direction, const QByteArray& bytes, const QString& name,
               const QString& verdict = {}, std::optional<qint64> atMs = std::nullopt);
    qint64 SinceOpenMs() const;

    SerialPort* m_port;
    LinkBounds m_bounds;
    std::function<void(const TraceEvent&)> m_trace;
    QElapsedTimer m_sinceOpen;
    FrameReceiver m_receiver;
    qint16 m_readState = 0;
    bool m_timeoutFlag = false;
    bool m_silenceOver = false;
    bool m_aborted = false;
    std::optional<QString> m_lostReason;
    std::optional<LinkError> m_failure;
    QByteArray m_lastWritten;          // the request of the current exchange, for messages
    std::optional<QueryDef> m_awaited; // the query whose reply the current wait takes in
    std::optional<QueryDef> m_late;    // a timed query that had no reply in its time
    QTimer m_waitTimer;
    QTimer m_silenceTimer;
    QElapsedTimer m_heard;  // since the last byte of the reply, or the start of the wait
    qint64 m_heardAtMs = 0; // since the port was opened: when the last bytes came
    qint64 m_reads = 0;
    qint64 m_silenceBoundMs = 0;
    QEventLoop* m_loop = nullptr;
};
