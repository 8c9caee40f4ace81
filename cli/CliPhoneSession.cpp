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

// "    12.345 -> 02 01 03 14": seconds since the port was opened; -> sent, <- received.
QByteArray TraceLine(const TraceEvent& event) {
    const char* arrow = event.Direction == TraceDirection::Sent ? "->" : "<-";
    return QStringLiteral("%1 %2 %3\n")
        .arg(double(event.ElapsedMs) / 1000.0, 10, 'f', 3)
        .arg(QLatin1String(arrow), QString::fromLatin1(event.Bytes.toHex(' ').toUpper()))
        .toLatin1();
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

int Interrupted(int signal) {
    StandardError() << ToolName << ": interrupted by " << InterruptWatcher::SignalName(signal)
                    << "; the phone was not told to leave service mode" << Qt::endl;
    return 128 + signal;
}

// Init, the work and Exit; link failures are left to the caller.
int RunInServiceMode(PhoneLink& link, const CliPhoneSettings& settings, const PhoneWork& work) {
    ServiceStartOptions start;
    // The steps are told only to a person watching.
    if (StandardErrorIsTerminal())
        start.Step = [](StartStep step) { StandardError() << StartStepText(step) << Qt::endl; };
    start.ProbeBoundMs = settings.WaitSeconds * 1000;
    PhoneIdentity identity;
    switch (StartServiceMode(link, settings.Port, identity, start)) {
    case StartResult::ServiceMode:
        break;
    case StartResult::Stopped: // nothing asks the tool to stop while it starts
    case StartResult::NoBootAnswer:
        return NoPhone(QStringLiteral("no answer from the phone's boot loader within %1 s")
                           .arg(settings.WaitSeconds));
    case StartResult::NoLink:
        return NoPhone("the phone did not answer in service mode (five LinkQuery tries)");
    }
    int status = ExitSuccess;
    {
        CliPhoneSession session(link, identity);
        status = work(session);
    }
    ExitServiceMode(link);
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
    const InterruptWatcher interrupts([&link] { link.Abort(); });
    try {
        const int status = RunInServiceMode(link, settings, work);
        return interrupts.Signal() ? Interrupted(interrupts.Signal()) : status;
    } catch (const LinkError& error) {
        link.Close();
        return interrupts.Signal() ? Interrupted(interrupts.Signal()) : LinkFailed(error);
    }
}
