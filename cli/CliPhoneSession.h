// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Identification.h"
#include "PhoneLink.h"
#include "Progress.h"
#include "SessionThread.h"
#include "Transfers.h"

#include <QCommandLineOption>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QCommandLineParser;

// What the tool's phone commands are told about the line and about what to show.
struct CliPhoneSettings {
    QString Port;          // a device path, or COM1 to COM4; --port auto is resolved
    int WaitSeconds = 60;  // how long to probe for the boot loader
    QString TraceFileName; // empty: no trace
    LinkBounds Bounds;     // its Retries from --retries; shorter bounds only in tests
    Verbosity Level = Verbosity::Normal;
    bool ConfirmReads = false; // read --confirm: every block read twice and compared
    PortMaker MakePort;        // empty: the real serial port; tests give a fake one
};

// --port, --wait, --trace, --retries, -q and -v, added to a command's parser and read back
// after parsing.
// A hidden --link-bounds REPLY,SLOW,INTERIM (milliseconds) shortens the reply bounds, so that
// tests of a phone that stops answering need not wait out the real ones.
class PhoneOptions {
public:
    // boots: the command brings the phone from its boot loader, so --wait is taken too.
    explicit PhoneOptions(QCommandLineParser& parser, bool boots = true);
    // Bad or missing values are reported as bad usage, a --port auto that finds no single
    // adapter with the list of ports; their exit status is returned.
    std::optional<int> Read(const QCommandLineParser& parser, const QString& command,
                            CliPhoneSettings& settings) const;

private:
    QCommandLineOption m_port;
    QCommandLineOption m_wait;
    QCommandLineOption m_trace;
    QCommandLineOption m_retries;
    QCommandLineOption m_quiet;
    QCommandLineOption m_verbose;
    QCommandLineOption m_bounds;
    bool m_boots;
};

// What a transfer's progress counts: every number of a full read, or the blocks of the others.
enum class ProgressUnit { Numbers, Blocks };

// The phone's identity as the JSON documents give it: phone_name, sw_version, language_group
// and hw_version, null where the phone gave nothing (a name not in time, a version of 0).
QJsonObject IdentityJson(const PhoneIdentity& phone);

// What every phone command's JSON document tells of its session besides its own fields.
struct SessionFacts {
    QString Port;
    PhoneIdentity Identity;
    qint64 Ms = 0;     // how long the command took
    LinkCounts Counts; // what went over the line, once the session has ended
};
// The document with the session's fields added: port, phone (IdentityJson()), retries and
// seconds.
QJsonObject WithSession(QJsonObject document, const SessionFacts& facts);

// The phone in service mode, handed to a command's work between Init and Exit. The window has
// a session of its own, WindowPhoneSession.
class CliPhoneSession {
public:
    // stopSignal: the first SIGINT or SIGTERM that came, 0 while none has.
    CliPhoneSession(PhoneLink& link, const QString& port, const PhoneIdentity& identity,
                    ProgressReport& report, std::function<int()> stopSignal)
        : m_link(link), m_port(port), m_identity(identity), m_report(report),
          m_stopSignal(std::move(stopSignal)) {}
    CliPhoneSession(const CliPhoneSession&) = delete;
    CliPhoneSession& operator=(const CliPhoneSession&) = delete;

    PhoneLink& Link() { return m_link; }
    const PhoneIdentity& Identity() const { return m_identity; }
    ProgressReport& Report() { return m_report; }
    // Hooks that show the phase's progress ("Reading") and, verbose, each block, and that stop
    // the transfer after the current block once a signal came.
    TransferHooks Progress(const QString& phase, ProgressUnit unit);
    bool StopAsked() const { return m_stopSignal() != 0; }
    int StopSignal() const { return m_stopSignal(); }
    // What the command's JSON tells of the session; the caller sets how long it took.
    SessionFacts Facts() const { return {m_port, m_identity, 0, {}}; }

private:
    PhoneLink& m_link;
    QString m_port;
    PhoneIdentity m_identity;
    ProgressReport& m_report;
    std::function<int()> m_stopSignal;
};

// "read block 52 (EElite, version 1, 30 bytes)": a block done in the phase, for -v.
QString BlockDoneText(const QString& phase, const EepromBlock& block);

// Prints a link failure's lines (for a port that cannot be opened, where to look next) and
// gives ExitLinkFailure.
int ReportLinkFailure(ProgressReport& report, const LinkError& error, const QString& port);

// Returns the exit status of the work, which may throw LinkError.
using PhoneWork = std::function<int(CliPhoneSession&)>;

// The summary line with the requests repeated after line errors, if any: "read 300 blocks in
// 15.4 s, saved to backup.eep, 3 requests repeated after line errors".
QString WithRepeats(const QString& summary, const LinkCounts& counts);

// Init (open the port, service boot, identification), the work, then Exit (ExitQuery, close),
// telling what goes on through the report, all on the session's own thread (SessionThread) as
// the window's commands run; this thread meanwhile takes the signals. Gives the work's status;
// ExitLinkFailure when the port cannot be opened or a reply fails its checks (the message and the
// reason on standard error); ExitNoPhone when no boot loader answered within the wait or five
// LinkQuery tries failed; ExitFailure when the trace file cannot be written; 128 + the signal when
// SIGINT or SIGTERM interrupted the command. The first signal stops the work after its current
// block and lets the phone leave service mode; a second one ends the current wait at once. A
// failure in service mode says that the phone is still there. Once more than a few requests needed
// a retry, a note says that the cable is unreliable. counts: what went over the line.
int RunPhoneSession(const CliPhoneSettings& settings, ProgressReport& report, const PhoneWork& work,
                    LinkCounts* counts = nullptr);

class InterruptWatcher;
// What a command does with the phone, on the session's thread; gives the exit status.
using SessionSteps = std::function<int(PhoneLink& link, const InterruptWatcher& interrupts)>;
// Runs the steps on a session thread of their own, the port made there (makePort, or the real
// serial port), while this thread takes SIGINT and SIGTERM: the abortAt-th of them ends the
// link's wait at once. Every phone command of the tool runs so, as the window's commands do.
int RunOnSessionThread(const PortMaker& makePort, int abortAt, const SessionSteps& steps);
