// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameReceiver.h"
#include "Frames.h"
#include "LinkError.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>
#include <optional>

class SerialPort;
enum class PortWait;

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

    // How often a request whose reply failed is sent again; 0 is the literal protocol: the
    // first failure ends the command, and none of the bounds below applies.
    int Retries = 4;
    // With retries, a reply that has not begun within this is missing and its request goes
    // out again, instead of waiting out ReplyMs; the last try still waits ReplyMs, so that a
    // phone that is only slow is given as long as without retries, and one that answers the
    // first request late answers the second as the first. The virtual phone's first byte came
    // within 10 ms even with every core of the machine busy, and a USB adapter adds up to
    // 16 ms: 150 ms is five times both. Each reply lost costs this long.
    int FirstByteMs = 150;
    // With retries, a reply that has begun and brings no byte for this long is broken off, and
    // the line counts as quiet once no byte came for this long. A byte takes 0.17 ms at 57,600
    // baud; measured on a pseudo-terminal at that pace, the bytes of a reply came at most
    // 1.7 ms apart, and 8 ms apart with every core of the machine busy; a USB adapter whose
    // latency timer stays at 16 ms delivers a reply in pieces that far apart. 50 ms is three
    // times the largest of them.
    int BrokenReplyGapMs = 50;
    // With retries, probes without an answer for this long are followed by a LinkQuery now and
    // then: a phone left in service mode answers it instead of the probes.
    int ServiceModeCheckMs = 2000;
};

// What went over the line: requests sent and those of them sent again.
struct LinkCounts {
    qint64 Exchanges = 0; // service-mode requests sent, repetitions included
    qint64 Retries = 0;   // requests sent again after a line error, blocks read or written again
    // Of the retries, those after which the request went through: errors of the line, not of
    // a phone that gives the same wrong answer every time.
    qint64 Recovered = 0;

    LinkCounts operator-(const LinkCounts& earlier) const {
        return {Exchanges - earlier.Exchanges, Retries - earlier.Retries,
                Recovered - earlier.Recovered};
    }
};

// True when more than 2 in 100 requests needed a retry to go through (at least 3 of them, of at
// least 100): the cable or the adapter spoils bytes.
bool LineUnreliable(const LinkCounts& counts);

enum class TraceDirection {
    Opened, // the port was opened: Name is the port, Verdict the line settings
    Sent,
    Received,
    Note, // what the link decided (a retry, a phone found in service mode): Verdict says it
};

// One line of the trace: a frame sent or received, bytes that form no frame (the boot
// handshake, stray bytes), a wait for a reply that ended without one, or a note.
struct TraceEvent {
    TraceDirection Direction;
    QByteArray Bytes;
    qint64 ElapsedMs;  // since the port was opened
    QString Name = {}; // the query ("BlockInfoQuery"), the boot step ("BootProbe", "ServiceBoot")
    // Replies: "ok", or what the query's checks found ("wrong frame check", "interim 0x50",
    // "late reply, dropped", "no reply within 5 s"); empty for sent and boot bytes. Notes:
    // their text ("retry 2 of 4: frame check wrong").
    QString Verdict = {};
};

// How a wait for a reply ended.
enum class ReplyEnd {
    Reply,     // the frame is complete, or its header check is seen to be wrong
    TimedOut,  // timed: no byte within the time-out
    NoReply,   // no byte within the reply bound
    BrokenOff, // the reply began and then brought no byte for its bound
};

// The phone on the other end of the serial line: the port, the one receiver and the waits.
// Every wait blocks the calling thread on the port until the bytes it needs are there, its
// deadline passes, Abort() is called or the port goes away; nothing spins and no event loop
// runs. The link and its port belong to the thread that uses them; only Abort() may be called
// from another. After a failure nothing more is sent until the port is opened again. What a
// reply must be, and what is done when it is not, is the requests' part (Requests.h); the
// link waits and counts.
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
    // Thread-safe.
    void Abort();
    bool IsAborted() const { return m_aborted; }
    // The failure that ended the last command, if any; cleared by Open().
    const std::optional<LinkError>& Failure() const { return m_failure; }

    bool TimeoutFlag() const { return m_timeoutFlag; }
    const FrameReceiver& Receiver() const { return m_receiver; }

    // Sends the request and waits for its reply, which then stands in Receiver(). The wait ends
    // when the reply is complete (or its header check is wrong), after firstByteMs without a
    // byte (ReplyBoundMs() unless told), or, once the reply has begun, after its bound of
    // silence: BrokenReplyGapMs with retries, else the same bound. Timed: the wait ends after
    // timeoutMs when no byte has come; a begun reply is awaited to its end, and TimeoutFlag() tells
    // whether timeoutMs passed meanwhile. When a timed query had no byte in its time, its reply may
    // still come during the next exchange: that frame is dropped (and traced so). With retries,
    // whatever waits in the port before the request goes out is thrown away: no reply begins before
    // its request.
    ReplyEnd ServiceExchange(const QByteArray& request, const QueryDef& query,
                             std::optional<int> timeoutMs = std::nullopt,
                             std::optional<int> firstByteMs = std::nullopt);
    // After an interim 0x50 reply: waits for the next reply without sending anything, at most
    // boundMs for its first byte.
    ReplyEnd WaitForNextReply(const QueryDef& query, int boundMs);
    // How long a wait for the query's reply lasts without a byte: SlowReplyMs or ReplyMs.
    int ReplyBoundMs(const QueryDef& query) const;
    // Waits until no byte has come for BrokenReplyGapMs, then throws away everything received
    // since the last reply (which stays in Receiver()): what a broken reply leaves behind must
    // not begin the next one. A line that never falls quiet within ReplyMs fails the query.
    void LetLineFallQuiet(const QueryDef& query);
    // True when requests are sent again after a line error.
    bool Retrying() const { return m_bounds.Retries > 0; }
    // Waits ms without looking at the port's bytes; Abort() and a lost port end it (with a
    // LinkError naming `during`).
    void TimedPause(int ms, const QueryDef& during);

    // Raw access for the boot handshake and the exit request; the trace names the bytes after
    // the query they belong to.
    void SetReadLength(int length);
    void WriteBytes(const QByteArray& bytes, const QueryDef& during);
    QByteArray ReadBytes(const QueryDef& during);
    bool WaitUntilSent();

    // Reads of the port that brought bytes, since the link was made: each one a wake-up.
    qint64 Reads() const { return m_reads; }

    // Requests and retries since the link was made, and since the current command began.
    const LinkCounts& Counts() const { return m_counts; }
    LinkCounts CommandCounts() const { return m_counts - m_commandStart; }
    void BeginCommand() { m_commandStart = m_counts; }
    // Counts one more retry and traces it: "retry 2 of 4: frame check wrong".
    void NoteRetry(const QueryDef& query, int retry, int of, const QString& why);
    // The request went through after that many retries.
    void NoteRecovered(int retries);
    // Called once, with the command's counts, when its retries first make the line unreliable.
    void SetOnUnreliableLine(std::function<void(const LinkCounts&)> told) {
        m_onUnreliableLine = std::move(told);
    }
    // A line of the trace that says what the link decided.
    void TraceNote(const QueryDef& query, const QString& text);

    // Reads of blocks are confirmed (each read twice and compared) when asked for, and in a
    // command that has needed a retry; see ReadConfirmedBlock().
    void SetConfirmReads(bool confirm) { m_confirmReads = confirm; }
    bool ConfirmReadsAsked() const { return m_confirmReads; }
    bool ConfirmsReads() const { return m_confirmReads || CommandCounts().Retries > 0; }

    // Records the failure (so nothing more is sent) and throws it; tries: how many times the
    // request went out.
    [[noreturn]] void Fail(const QueryDef& query, LinkFailure reason, const QString& detail = {},
                           int tries = 1);

private:
    // Fail() for a lost port: "The connection to the phone was lost (PORT).", then what the
    // link was doing and what the system reported (an empty report: it reported nothing).
    [[noreturn]] void FailLost(const QueryDef& during, const QString& report);
    void Arm();
    QByteArray ReadPort();
    void TakeArrived();
    void DropLateReply();
    // How many bytes the wait asks the port for: the first, then the rest of the header, then
    // the rest of the frame.
    int ExpectedBytes() const;
    void CatchUp();
    // Blocks on the port for count bytes until the deadline; records a lost port. Returns
    // Interrupted only once aborted.
    PortWait Block(int count, const QDeadlineTimer& deadline);
    // When the line has been quiet for boundMs since the last byte heard.
    QDeadlineTimer QuietAt(qint64 boundMs) const;
    bool QuietFor(qint64 boundMs) const;
    // Ends on the reply, the time-out, no byte within firstByteMs, or a begun reply that
    // brings no byte for gapMs.
    ReplyEnd WaitForReply(const QueryDef& query, std::optional<int> timeoutMs, int firstByteMs,
                          int gapMs);
    int GapMs(int boundMs) const;
    // Whatever has come since the last wait and was not taken in, thrown away (and traced).
    void DropWaiting(const QueryDef& query, const QString& why);
    // The trace's line for the reply the wait took in, and one for any bytes behind it that no
    // later reply takes. The verdict is worded only when there is a trace.
    void TraceReply(const QueryDef& query, const std::function<QString()>& verdict);
    void ThrowIfEnded(const QueryDef& query);
    void Trace(TraceDirection direction, const QByteArray& bytes, const QString& name,
               const QString& verdict = {}, std::optional<qint64> atMs = std::nullopt);
    qint64 SinceOpenMs() const;

    SerialPort* m_port;
    LinkBounds m_bounds;
    std::function<void(const TraceEvent&)> m_trace;
    QElapsedTimer m_sinceOpen;
    FrameReceiver m_receiver;
    bool m_timeoutFlag = false;
    std::atomic<bool> m_aborted = false;
    std::optional<QString> m_lostReason;
    std::optional<LinkError> m_failure;
    QByteArray m_lastWritten;          // the request of the current exchange, for messages
    std::optional<QueryDef> m_awaited; // the query whose reply the current wait takes in
    std::optional<QueryDef> m_late;    // a timed query that had no reply in its time
    QElapsedTimer m_heard;             // since the last byte of the reply, or the start of the wait
    qint64 m_heardAtMs = 0;            // since the port was opened: when the last bytes came
    qint64 m_reads = 0;
    qint64 m_silenceBoundMs = 0; // the wait ends after this much silence
    qint64 m_gapMs = 0;          // the bound of silence once the reply has begun
    LinkCounts m_counts;
    LinkCounts m_commandStart;
    bool m_confirmReads = false;
    bool m_toldUnreliable = false;
    std::function<void(const LinkCounts&)> m_onUnreliableLine;
    bool m_draining = false; // LetLineFallQuiet(): arriving bytes are thrown away
    QByteArray m_drained;    // what it threw away, for the trace
};

// Reads confirmed for as long as it lives: the backup read a write relies on.
class ConfirmedReads {
public:
    explicit ConfirmedReads(PhoneLink& link) : m_link(link), m_before(link.ConfirmReadsAsked()) {
        link.SetConfirmReads(true);
    }
    ~ConfirmedReads() { m_link.SetConfirmReads(m_before); }
    ConfirmedReads(const ConfirmedReads&) = delete;
    ConfirmedReads& operator=(const ConfirmedReads&) = delete;

private:
    PhoneLink& m_link;
    bool m_before;
};
