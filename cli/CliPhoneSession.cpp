// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPhoneSession.h"

#include "CliSupport.h"
#include "Console.h"
#include "PhoneLink.h"
#include "Ports.h"
#include "QtSerialPort.h"
#include "Requests.h"
#include "ServiceStart.h"
#include "TraceFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// Turns a command's phone options into settings and runs its work on a phone in service mode.
// PhoneOptions registers the options, and Read() checks them once the parser has run.
// RunPhoneSession() opens the trace and passes its steps to RunOnSessionThread(), which runs them
// on the session's thread while the calling thread handles events and signals. The steps start
// service mode, give the work a CliPhoneSession and leave service mode again. A ServiceModeState
// follows them, so that a failure or an interruption can tell where the phone was left.
PhoneOptions::PhoneOptions(QCommandLineParser& parser, bool boots)
    : m_port("port",
             "The serial port: a device path such as /dev/ttyUSB0, COM1 to COM4, or auto for "
             "the one USB serial adapter plugged in. read and write take it more than once, "
             "or all for every USB serial adapter, to serve several phones at once.",
             "DEV"),
      m_wait("wait", "How long to probe for the phone's boot loader (default 60).", "SECONDS",
             "60"),
      m_trace("trace",
              "Write every frame sent and received to FILE, one line each, with the time, "
              "the query and whether the reply passed its checks.",
              "FILE"),
      m_retries("retries",
                "How often a request whose reply was spoiled or lost is sent again (default "
                "4); 0 is the literal protocol: the first failure ends the command.",
                "N", QString::number(LinkBounds().Retries)),
      m_quiet({"q", "quiet"}, "Show no progress and no summary: only errors and warnings."),
      m_verbose({"v", "verbose"}, "Also show one line per block read or written."),
      m_bounds("link-bounds", "Reply bounds in milliseconds, for tests.", "REPLY,SLOW,INTERIM"),
      m_boots(boots) {
    m_bounds.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(m_port);
    if (m_boots)
        parser.addOption(m_wait);
    parser.addOptions({m_trace, m_retries, m_quiet, m_verbose, m_bounds});
}

namespace {

// "1500,3000,3000" -> the reply, slow reply and interim run bounds; false when it is not that.
bool ReadBounds(const QString& text, LinkBounds& bounds) {
    const QStringList items = text.split(u',');
    if (items.size() != 3)
        return false;
    // The order here is the order of the numbers in the text: reply, slow reply, interim run.
    int* const fields[] = {&bounds.ReplyMs, &bounds.SlowReplyMs, &bounds.InterimRunMs};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        *fields[i] = items.at(i).toInt(&ok);
        // The number is already stored when it is checked, so a false return can leave bounds
        // partly changed; Read() then ends the command.
        if (!ok || *fields[i] <= 0)
            return false;
    }
    return true;
}

// "dravemot-cli doctor --port DEV": the command that looks for why a port does not answer.
QString DoctorHint(const QString& port) {
    // One arg() call puts in both texts, so a port name that itself contains "%2" is not replaced
    // a second time.
    return QStringLiteral("'%1 doctor --port %2' checks the usual causes")
        .arg(ToolName, Printable(port));
}

} // namespace

// Returns nullopt when the command can go on. Any other value is the exit status to end with, and
// settings may then be only partly filled.
std::optional<int> PhoneOptions::Read(const QCommandLineParser& parser, const QString& command,
                                      CliPhoneSettings& settings) const {
    settings.Port = parser.value(m_port);
    if (settings.Port.isEmpty())
        return FailUsage(command, "no serial port given (--port DEV)");
    if (parser.isSet(m_quiet) && parser.isSet(m_verbose))
        return FailUsage(command, "-q and -v exclude each other");
    settings.Level = parser.isSet(m_quiet)     ? Verbosity::Quiet
                     : parser.isSet(m_verbose) ? Verbosity::Verbose
                                               : Verbosity::Normal;
    // Only a command that boots the phone has registered --wait; asking the parser for an
    // unregistered option gives a warning and an empty value.
    if (m_boots) {
        const auto seconds = ParseWaitSeconds(parser.value(m_wait));
        if (!seconds)
            return FailUsage(command, "--wait takes a whole number of seconds, not \"" +
                                          parser.value(m_wait) + '"');
        settings.WaitSeconds = *seconds;
    }
    settings.TraceFileName = parser.value(m_trace);
    constexpr int MostRetries = 20;
    bool ok = false;
    settings.Bounds.Retries = parser.value(m_retries).toInt(&ok);
    // A text that is no number converts to 0, which is a valid count of retries, so ok has to be
    // checked as well.
    if (!ok || settings.Bounds.Retries < 0 || settings.Bounds.Retries > MostRetries)
        return FailUsage(
            command,
            QStringLiteral("--retries takes a number from 0 to %1, not \"").arg(MostRetries) +
                parser.value(m_retries) + '"');
    // Without the option the reply bounds already in settings stay as they are; the retries set
    // above are kept either way.
    if (parser.isSet(m_bounds) && !ReadBounds(parser.value(m_bounds), settings.Bounds))
        return FailUsage(command, "--link-bounds takes three numbers of milliseconds, not \"" +
                                      parser.value(m_bounds) + '"');
    // Done last, so the system's ports are listed only when all other options are valid. From here
    // on settings.Port is the path found, which is what later messages show.
    if (settings.Port == AutoPortName) {
        const AutoPortChoice choice = ChooseAutoPort(ListSystemPorts());
        if (!choice.Path) {
            Fail(choice.Refusal);
            return choice.ExitStatus;
        }
        settings.Port = *choice.Path;
    }
    return std::nullopt;
}

int ReportLinkFailure(ProgressReport& report, const LinkError& error, const QString& port) {
    report.EndLine();
    for (const QString& line : error.Lines())
        report.Note(line);
    // The hint is added only when the port could not be opened; other link failures get just their
    // own lines.
    if (error.Reason() == LinkFailure::PortNotOpened)
        report.Note(DoctorHint(port));
    return ExitLinkFailure;
}

QString BlockDoneText(const QString& phase, const EepromBlock& block) {
    // The verb hangs on the exact phase text: any phase but "Writing" and "Verifying" is told as a
    // read, so renaming a phase must be matched here.
    const QString verb = phase == u"Writing"     ? QStringLiteral("wrote")
                         : phase == u"Verifying" ? QStringLiteral("read back")
                                                 : QStringLiteral("read");
    return QStringLiteral("%1 block %2 (%3, version %4, %5 bytes)")
        .arg(verb)
        .arg(block.BlockId)
        .arg(AreaText(block.BlockId))
        .arg(block.BlockVer)
        .arg(block.Data.size());
}

// Starts the phase on the report at once and returns the hooks that feed it. They hold this
// session's address, so they must not be called after it is gone; the phase text is copied into
// them.
TransferHooks CliPhoneSession::Progress(const QString& phase, ProgressUnit unit) {
    const bool numbers = unit == ProgressUnit::Numbers;
    m_report.BeginPhase(phase, numbers ? QStringLiteral("block numbers") : QStringLiteral("blocks"),
                        numbers);
    TransferHooks hooks;
    hooks.ShouldStop = [this] { return StopAsked(); };
    hooks.Progress = [this](int value, int maximum) { m_report.Show(value, maximum); };
    hooks.BlockDone = [this, phase](const EepromBlock& block) {
        m_report.BlockDone(BlockDoneText(phase, block));
    };
    return hooks;
}

QString WithRepeats(const QString& summary, const LinkCounts& counts) {
    // An empty text means there is nothing to tell of repeats, and the summary stays without a
    // trailing comma.
    const QString repeated = RepeatedText(counts);
    return repeated.isEmpty() ? summary : summary + QStringLiteral(", ") + repeated;
}

namespace {

// What the text leaves empty is null.
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue NumberOrNull(quint16 value) {
    // 0 is written as null, so a reader of the JSON does not take it for a real version.
    return value == 0 ? QJsonValue() : QJsonValue(value);
}

} // namespace

QJsonObject IdentityJson(const PhoneIdentity& phone) {
    return {{"phone_name", TextOrNull(phone.PhoneName)},
            {"sw_version", NumberOrNull(phone.SwVersion)},
            {"language_group", TextOrNull(phone.LanguageGroup)},
            {"hw_version", NumberOrNull(phone.ChipsetId)}};
}

// Works on its own copy of document. insert() replaces a value of the same name, so a command's
// own "port", "phone", "retries" or "seconds" would be lost.
QJsonObject WithSession(QJsonObject document, const SessionFacts& facts) {
    document.insert("port", facts.Port);
    document.insert("phone", IdentityJson(facts.Identity));
    document.insert("retries", facts.Counts.Retries);
    // Milliseconds become seconds with a fraction: 1500 gives 1.5.
    document.insert("seconds", double(facts.Ms) / 1000.0);
    return document;
}

namespace {

// The messages that end a session follow the last state shown, which stays on the screen.
int NoPhone(ProgressReport& report, const QString& why) {
    report.EndLine();
    report.Note(why);
    return ExitNoPhone;
}

// Where a command leaves the phone: what an interruption or a failure has to tell.
enum class ServiceModeState { NotInServiceMode, InServiceMode, LeftServiceMode };

QString StillInServiceMode(const QString& port) {
    return QStringLiteral("the phone is still in service mode: the next command finds it there "
                          "after a few seconds of probing, or '%1 exit --port %2' lets it out")
        .arg(ToolName, Printable(port));
}

int LinkFailed(ProgressReport& report, const LinkError& error, ServiceModeState state,
               const QString& port) {
    ReportLinkFailure(report, error, port);
    // Only in this state is there something left for the user to do; the exit status is the same
    // in all three.
    if (state == ServiceModeState::InServiceMode)
        report.Note(StillInServiceMode(port));
    return ExitLinkFailure;
}

int Interrupted(ProgressReport& report, int signal, ServiceModeState state, const QString& port) {
    QString where;
    switch (state) {
    case ServiceModeState::NotInServiceMode:
        where = QStringLiteral("the phone was not brought into service mode");
        break;
    case ServiceModeState::InServiceMode:
        where = StillInServiceMode(port);
        break;
    case ServiceModeState::LeftServiceMode:
        where = QStringLiteral("stopped after the current step; the phone has left service mode");
        break;
    }
    report.EndLine();
    report.Note(QStringLiteral("interrupted by ") + InterruptWatcher::SignalName(signal) +
                QStringLiteral("; ") + where);
    // The shell's convention for a command ended by a signal: SIGINT, number 2, gives 130.
    return 128 + signal;
}

// Init, the work and Exit; link failures are left to the caller. A stop asked for while the boot
// loader is probed ends the start; once the phone has taken the image it is identified and let
// out of service mode again, and a stop skips only the work.
int RunInServiceMode(PhoneLink& link, const CliPhoneSettings& settings, ProgressReport& report,
                     const PhoneWork& work, const std::function<int()>& stopSignal,
                     ServiceModeState& state) {
    // Set when the boot image starts to go out and never cleared; from then on ShouldStop answers
    // no and the start runs to its end.
    bool booting = false;
    ServiceStartOptions start;
    const int boundMs = settings.WaitSeconds * 1000;
    // The wait for the boot loader tells where, how long still and what to do.
    const auto scanning = [&](qint64 probedMs) {
        report.Step(ScanningText(settings.Port, boundMs, probedMs));
    };
    start.Step = [&](StartStep step) {
        booting = booting || step == StartStep::SendingBoot;
        // This step is taken as the sign that the phone has entered service mode. A link failure
        // from here on therefore tells the user how to let it out.
        if (step == StartStep::GettingInfo)
            state = ServiceModeState::InServiceMode;
        // The first scanning text shows no time spent; the Unanswered hook then renews it with the
        // time probed so far.
        if (step == StartStep::Scanning)
            scanning(0);
        else
            report.Step(StartStepText(step));
    };
    start.Unanswered = scanning;
    start.ShouldStop = [&] { return !booting && stopSignal() != 0; };
    start.ProbeBoundMs = boundMs;
    PhoneIdentity identity;
    switch (StartServiceMode(link, settings.Port, identity, start)) {
    case StartResult::ServiceMode:
        break;
    case StartResult::Stopped:
        // Stopped happens only after a signal, so this status is not the final one:
        // RunSessionSteps() sees the signal and returns the interruption's status instead.
        return ExitSuccess;
    case StartResult::NoBootAnswer:
        return NoPhone(report,
                       QStringLiteral("no answer from the phone's boot loader within %1 s; the "
                                      "phone must be connected and switched on in its boot "
                                      "loader (%2)")
                           .arg(settings.WaitSeconds)
                           .arg(DoctorHint(settings.Port)));
    case StartResult::NoLink:
        return NoPhone(report, "the phone did not answer in service mode (five LinkQuery tries)");
    }
    int status = ExitSuccess;
    // A signal that came during the start skips the work, but not the exit from service mode
    // below.
    if (stopSignal() == 0) {
        CliPhoneSession session(link, settings.Port, identity, report, stopSignal);
        status = work(session);
    }
    // Reached whatever status the work returned, but not when it throws a LinkError: state then
    // stays InServiceMode, and so it does when this call returns false.
    if (ExitServiceMode(link))
        state = ServiceModeState::LeftServiceMode;
    return status;
}

} // namespace

namespace {

// The session's steps on its thread: Init, the work and Exit, and what ends them.
int RunSessionSteps(PhoneLink& link, const CliPhoneSettings& settings, ProgressReport& report,
                    const PhoneWork& work, const InterruptWatcher& interrupts, TraceFile& trace,
                    LinkCounts* counts) {
    link.SetBounds(settings.Bounds);
    link.SetConfirmReads(settings.ConfirmReads);
    link.SetOnUnreliableLine(
        [&report](const LinkCounts& seen) { report.Note(UnreliableLineText(seen)); });
    // A destructor copies the counts, so the caller gets them on every way out, after a link
    // failure too. counts may be null when the caller does not want them.
    const struct CountsOnExit {
        PhoneLink& Link;
        LinkCounts* Counts;
        ~CountsOnExit() {
            if (Counts)
                *Counts = Link.Counts();
        }
    } countsOnExit{link, counts};
    if (!settings.TraceFileName.isEmpty())
        trace.Attach(link);
    const auto stopSignal = [&interrupts] { return interrupts.Signal(); };
    // Lives outside the try block, so that the handler knows how far the steps had come when the
    // error was thrown.
    ServiceModeState state = ServiceModeState::NotInServiceMode;
    try {
        const int status = RunInServiceMode(link, settings, report, work, stopSignal, state);
        report.EndLine();
        // A signal outweighs the work's own status, even when the work had finished before it was
        // noticed.
        return interrupts.Signal() ? Interrupted(report, interrupts.Signal(), state, settings.Port)
                                   : status;
    } catch (const LinkError& error) {
        link.Close();
        // Without a signal the failure is the whole story, and LinkFailed() adds where the phone
        // was left.
        if (!interrupts.Signal())
            return LinkFailed(report, error, state, settings.Port);
        // An Aborted error is the result of the interruption itself and is not told apart. Any
        // other failure is reported first, through ReportLinkFailure() and not LinkFailed(),
        // because Interrupted() below tells the service mode and it would otherwise appear twice.
        if (error.Reason() != LinkFailure::Aborted)
            ReportLinkFailure(report, error, settings.Port);
        return Interrupted(report, interrupts.Signal(), state, settings.Port);
    }
}

} // namespace

int RunPhoneSession(const CliPhoneSettings& settings, ProgressReport& report, const PhoneWork& work,
                    LinkCounts* counts) {
    // Opened before the session starts, so a trace file that cannot be written ends the command
    // before the phone is touched. It is declared here to outlive the link it gets attached to.
    TraceFile trace;
    QString traceError;
    if (!settings.TraceFileName.isEmpty() && !trace.Open(settings.TraceFileName, traceError))
        return Fail(Printable(traceError));

    // The first signal stops after the current block; a second one ends the wait at once.
    return RunOnSessionThread(
        settings.MakePort, 2, [&](PhoneLink& link, const InterruptWatcher& interrupts) {
            // Capturing by reference works because RunOnSessionThread() does not return until
            // these steps have ended.
            return RunSessionSteps(link, settings, report, work, interrupts, trace, counts);
        });
}

// Runs steps on the session's thread and returns their status, while this thread stays in the
// event loop. Signals below abortAt are only counted, for the steps to notice through Signal();
// with abortAt 2 the first one asks for a stop and the second aborts the link.
int RunOnSessionThread(const PortMaker& makePort, int abortAt, const SessionSteps& steps) {
    // An empty makePort means the real serial port; a caller can pass a maker of its own to put
    // another port in its place.
    SessionThread session(makePort ? makePort : PortMaker([] { return new QtSerialPort; }));
    // Declared after session and so destroyed before it: the callback cannot reach a session that
    // is already gone.
    const InterruptWatcher interrupts([&session, &interrupts, abortAt] {
        if (interrupts.Count() >= abortAt)
            session.Abort();
    });
    int status = ExitFailure;
    session.Post([&](PhoneLink& link) {
        status = steps(link, interrupts);
        // Queued, so that it ends the loop below once that runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(); }, Qt::QueuedConnection);
    });
    // The tool's one loop of events, for the signals, until the steps have ended.
    QCoreApplication::exec();
    // Written on the session's thread before it queued the end of the loop, so the value is
    // complete once exec() has returned.
    return status;
}
