#include "CliPhoneSession.h"

#include "CliSupport.h"
#include "Console.h"
#include "PhoneLink.h"
#include "QtSerialPort.h"
#include "ServiceStart.h"

#include <QCommandLineParser>
#include <QFile>

PhoneOptions::PhoneOptions(QCommandLineParser& parser)
    : m_port("port", "The serial port: a device path such as /dev/ttyUSB0, or COM1 to COM4.",
             "DEV"),
      m_wait("wait", "How long to probe for the phone's boot loader (default 60).", "SECONDS",
             "60"),
      m_trace("trace", "Write every byte sent and received to FILE as timestamped hex lines.",
              "FILE"),
      m_bounds("link-bounds", "Reply bounds in milliseconds, for tests.", "REPLY,SLOW,INTERIM") {
    m_bounds.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({m_port, m_wait, m_trace, m_bounds});
}

namespace {

// "1500,3000,3000" -> the reply, slow reply and interim run bounds; false when it is not that.
bool ReadBounds(const QString& text, LinkBounds& bounds) {
    const QStringList items = text.split(u',');
    if (items.size() != 3)
        return false;
    int* const fields[] = {&bounds.ReplyMs, &bounds.SlowReplyMs, &bounds.InterimRunMs};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        *fields[i] = items.at(i).toInt(&ok);
        if (!ok || *fields[i] <= 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<int> PhoneOptions::Read(const QCommandLineParser& parser, const QString& command,
                                      CliPhoneSettings& settings) const {
    settings.Port = parser.value(m_port);
    if (settings.Port.isEmpty())
        return FailUsage(command, "no serial port given (--port DEV)");
    bool ok = false;
    settings.WaitSeconds = parser.value(m_wait).toInt(&ok);
    // A bound in milliseconds must fit an int.
    if (!ok || settings.WaitSeconds < 0 || settings.WaitSeconds > 2000000)
        return FailUsage(command, "--wait takes a whole number of seconds, not \"" +
                                      parser.value(m_wait) + '"');
    settings.TraceFileName = parser.value(m_trace);
    if (parser.isSet(m_bounds) && !ReadBounds(parser.value(m_bounds), settings.Bounds))
        return FailUsage(command, "--link-bounds takes three numbers of milliseconds, not \"" +
                                      parser.value(m_bounds) + '"');
    return std::nullopt;
}

TransferHooks CliPhoneSession::Progress(const QString& what) {
    TransferHooks hooks;
    hooks.ShouldStop = m_stopAsked;
    if (!StandardErrorIsTerminal())
        return hooks;
    hooks.Progress = [this, what](int value, int maximum) {
        StandardError() << '\r' << what << ' ' << value << " of " << maximum << Qt::flush;
        m_lineOpen = true;
    };
    return hooks;
}

void CliPhoneSession::EndProgressLine() {
    if (m_lineOpen)
        StandardError() << Qt::endl;
    m_lineOpen = false;
}

namespace {

// "    12.345 -> 02 01 03 14": seconds since the port was opened; -> sent, <- received, and
// "    12.612 -- 0E 0F 01 07 ... dropped: late reply to NameQuery" for bytes set aside.
QByteArray TraceLine(const TraceEvent& event) {
    const char* arrow = event.Direction == TraceDirection::Sent       ? "->"
                        : event.Direction == TraceDirection::Received ? "<-"
                                                                      : "--";
    QString line =
        QStringLiteral("%1 %2 %3")
            .arg(double(event.ElapsedMs) / 1000.0, 10, 'f', 3)
            .arg(QLatin1String(arrow), QString::fromLatin1(event.Bytes.toHex(' ').toUpper()));
    if (event.Direction == TraceDirection::Dropped)
        line += QStringLiteral(" dropped: ") + event.Note;
    return (line + u'\n').toLatin1();
}

int NoPhone(const QString& why) {
    StandardError() << ToolName << ": " << why << Qt::endl;
    return ExitNoPhone;
}

int LinkFailed(const LinkError& error) {
    for (const QString& line : error.Lines())
        StandardError() << ToolName << ": " << line << '\n';
    StandardError().flush();
    return ExitLinkFailure;
}

// Where a command leaves the phone: what an interruption has to tell.
enum class PhoneState { NotInServiceMode, InServiceMode, LeftServiceMode };

int Interrupted(int signal, PhoneState state) {
    QString where;
    switch (state) {
    case PhoneState::NotInServiceMode:
        where = QStringLiteral("the phone was not brought into service mode");
        break;
    case PhoneState::InServiceMode:
        where = QStringLiteral(
            "the phone is still in service mode: switch it off and on before the next command");
        break;
    case PhoneState::LeftServiceMode:
        where = QStringLiteral("stopped after the current step; the phone has left service mode");
        break;
    }
    StandardError() << ToolName << ": interrupted by " << InterruptWatcher::SignalName(signal)
                    << "; " << where << Qt::endl;
    return 128 + signal;
}

// Init, the work and Exit; link failures are left to the caller. A stop asked for while the boot
// loader is probed ends the start; once the phone has taken the image it is identified and let
// out of service mode again, and a stop skips only the work.
int RunInServiceMode(PhoneLink& link, const CliPhoneSettings& settings, const PhoneWork& work,
                     const std::function<bool()>& stopAsked, PhoneState& state) {
    bool booting = false;
    ServiceStartOptions start;
    start.Step = [&](StartStep step) {
        booting = booting || step == StartStep::SendingBoot;
        if (step == StartStep::GettingInfo)
            state = PhoneState::InServiceMode;
        // The steps are told only to a person watching.
        if (StandardErrorIsTerminal())
            StandardError() << StartStepText(step) << Qt::endl;
    };
    start.ShouldStop = [&] { return !booting && stopAsked(); };
    start.ProbeBoundMs = settings.WaitSeconds * 1000;
    PhoneIdentity identity;
    switch (StartServiceMode(link, settings.Port, identity, start)) {
    case StartResult::ServiceMode:
        break;
    case StartResult::Stopped:
        return ExitSuccess;
    case StartResult::NoBootAnswer:
        return NoPhone(QStringLiteral("no answer from the phone's boot loader within %1 s; the "
                                      "phone must be connected and switched on in its boot loader")
                           .arg(settings.WaitSeconds));
    case StartResult::NoLink:
        return NoPhone("the phone did not answer in service mode (five LinkQuery tries)");
    }
    int status = ExitSuccess;
    if (!stopAsked()) {
        CliPhoneSession session(link, identity, stopAsked);
        status = work(session);
    }
    if (ExitServiceMode(link))
        state = PhoneState::LeftServiceMode;
    return status;
}

} // namespace

int RunPhoneSession(const CliPhoneSettings& settings, const PhoneWork& work) {
    QFile trace(settings.TraceFileName);
    if (!settings.TraceFileName.isEmpty() &&
        !trace.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail(QStringLiteral("%1: %2").arg(settings.TraceFileName, trace.errorString()));

    PhoneLink link(new QtSerialPort);
    link.SetBounds(settings.Bounds);
    if (trace.isOpen()) {
        link.SetTrace([&trace](const TraceEvent& event) {
            trace.write(TraceLine(event));
            trace.flush(); // the trace is read most when a command went wrong
        });
    }
    // The first signal stops after the current block; a second one ends the wait at once.
    const InterruptWatcher interrupts([&link, &interrupts] {
        if (interrupts.Count() > 1)
            link.Abort();
    });
    const auto stopAsked = [&interrupts] { return interrupts.Signal() != 0; };
    PhoneState state = PhoneState::NotInServiceMode;
    try {
        const int status = RunInServiceMode(link, settings, work, stopAsked, state);
        return interrupts.Signal() ? Interrupted(interrupts.Signal(), state) : status;
    } catch (const LinkError& error) {
        link.Close();
        if (!interrupts.Signal())
            return LinkFailed(error);
        if (error.Reason() != LinkFailure::Aborted)
            LinkFailed(error);
        return Interrupted(interrupts.Signal(), state);
    }
}
