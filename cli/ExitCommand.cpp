// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"
#include "Console.h"
#include "Identification.h"
#include "TraceFile.h"

#include <QElapsedTimer>

namespace {

// Asks the phone on one serial port to leave service mode and turns the outcome into an exit
// status. RunExitCommand reads the options, prepares the trace, clock and progress report, then
// hands RunOnSessionThread a lambda in which LetPhoneOut does the talking. ExitEnd brings the
// result back: NoAnswer becomes ExitNoPhone, Sent becomes ExitSuccess. A failing link arrives as a
// LinkError instead, and whether a signal came in decides how that is reported.
enum class ExitEnd { Sent, NoAnswer };

// The LinkQuery tells whether a phone in service mode is there; only then the ExitQuery goes
// out, since it has no reply of its own.
ExitEnd LetPhoneOut(PhoneLink& link, const QString& port, ProgressReport& report) {
    link.Open(port);
    report.Step(QStringLiteral("Asking %1 for a phone in service mode...").arg(Printable(port)));
    if (!LinkAnswers(link)) {
        link.Close();
        return ExitEnd::NoAnswer;
    }
    ExitServiceMode(link);
    return ExitEnd::Sent;
}

QJsonObject ExitJson(const QString& port, bool answered, qint64 ms) {
    // Dividing by 1000.0 keeps the fraction: 1234 ms is told as 1.234.
    return {{"port", port}, {"answered", answered}, {"seconds", double(ms) / 1000.0}};
}

} // namespace

int RunExitCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lets a phone that was left in service mode (by a command that was killed, or ended\n"
        "at once by a second Ctrl+C) leave it without switching it off. It sends the\n"
        "LinkQuery, up to five tries, and when the phone answers it in service mode, the\n"
        "ExitQuery. The ExitQuery has no reply of its own: the answer to the LinkQuery is\n"
        "what tells that a phone in service mode was there to be let out. No phone in service\n"
        "mode answering gives exit status 3: a phone in its boot loader or switched off has\n"
        "no service mode to leave.");
    const PhoneOptions phoneOptions(parser, false);
    const QCommandLineOption json = JsonOption();
    parser.addOption(json);
    if (const auto exitStatus = ParseCommandArguments(
            parser, "exit", arguments,
            {"dravemot-cli exit --port /dev/ttyUSB0", "dravemot-cli exit --port auto --json"}))
        return *exitStatus;
    if (!parser.positionalArguments().isEmpty())
        return FailUsage("exit", "unexpected argument \"" + parser.positionalArguments()[0] + '"');
    CliPhoneSettings settings;
    if (const auto exitStatus = phoneOptions.Read(parser, "exit", settings))
        return *exitStatus;
    // Declared outside the lambda so that it outlives the link it is attached to. It is opened
    // before the session starts, so a trace file that can't be opened ends the command before the
    // phone is sent anything.
    TraceFile trace;
    QString traceError;
    if (!settings.TraceFileName.isEmpty() && !trace.Open(settings.TraceFileName, traceError))
        return Fail(Printable(traceError));

    // Started before the port is opened, so the time told includes opening it and every LinkQuery
    // try.
    QElapsedTimer clock;
    clock.start();
    ProgressReport report(StandardError(), StandardErrorIsTerminal(), settings.Level);
    const QString port = Printable(settings.Port);
    // The exchanges are short: a signal ends them at once.
    return RunOnSessionThread(
        settings.MakePort, 1, [&](PhoneLink& link, const InterruptWatcher& interrupts) {
            // Bounds and trace must be in place before LetPhoneOut opens the link, or the first
            // exchange would run without them.
            link.SetBounds(settings.Bounds);
            if (!settings.TraceFileName.isEmpty())
                trace.Attach(link);
            try {
                const ExitEnd end = LetPhoneOut(link, settings.Port, report);
                report.EndLine();
                const bool answered = end == ExitEnd::Sent;
                // Printed before the answer is judged, so --json gives a document in both cases;
                // without an answer it holds "answered": false and the exit status is still 3.
                if (parser.isSet(json))
                    PrintJson(ExitJson(settings.Port, answered, clock.elapsed()));
                if (!answered) {
                    report.Note(QStringLiteral("no phone in service mode answered on %1 (five "
                                               "LinkQuery tries); a phone in its boot loader or "
                                               "switched off has no service mode to leave")
                                    .arg(port));
                    return ExitNoPhone;
                }
                if (!parser.isSet(json))
                    report.Summary(
                        QStringLiteral("the phone on %1 answered in service mode and was "
                                       "sent the ExitQuery in %2")
                            .arg(port, DurationText(clock.elapsed())));
                return ExitSuccess;
            } catch (const LinkError& error) {
                link.Close();
                // An exchange cut short by a signal also ends up here as a LinkError, so the
                // signal is looked at before the error is reported as a link failure.
                if (interrupts.Signal()) {
                    report.EndLine();
                    report.Note(QStringLiteral("interrupted by %1; no ExitQuery was sent")
                                    .arg(InterruptWatcher::SignalName(interrupts.Signal())));
                    // The shell's convention for a run ended by a signal: SIGINT is 2, which gives
                    // 130.
                    return 128 + interrupts.Signal();
                }
                return ReportLinkFailure(report, error, settings.Port);
            }
        });
}
