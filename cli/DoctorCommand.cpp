// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"
#include "Console.h"
#include "Doctor.h"
#include "PhoneLink.h"
#include "Ports.h"
#include "Progress.h"
#include "QtSerialPort.h"
#include "ServiceBoot.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace {

// The compare is exact and case-sensitive, so these names must match, letter for letter, the Check
// strings that the system checks put into their lines. A name changed on one side only would not
// fail to compile; the line would just no longer be recognised here.
bool IsCheck(const CheckLine& line, const char* check) {
    return line.Check == QLatin1String(check);
}

// A port that the checks found closed to the tool is not opened for the probe.
bool CannotOpen(const QList<CheckLine>& lines) {
    // Only a Problem verdict closes the port to the probe. An access or in_use line that is a note
    // or was skipped still lets it be tried, and so does an empty list.
    return std::any_of(lines.cbegin(), lines.cend(), [](const CheckLine& line) {
        return line.Result == Verdict::Problem &&
               (IsCheck(line, "access") || IsCheck(line, "in_use"));
    });
}

// These two lines are replaced during the probe by what is read with the port open, so their text
// output is held back until then.
bool ReadWhileOpen(const CheckLine& line) {
    return IsCheck(line, "latency_timer") || IsCheck(line, "low_latency");
}

// The Device field keeps the port as given, while the text that goes to the terminal carries its
// Printable form.
CheckLine BootLine(const QString& port, Verdict verdict, const QString& text,
                   const QString& fix = {}) {
    return {"boot_loader", port, verdict, Printable(port) + QStringLiteral(": ") + text, fix};
}

// Opens the port as the phone commands do, reads what the driver made of the request for low
// latency, and probes for the boot loader until it answers or the wait is over. Gives the
// boot loader's line, and the latency lines as they read while the port was open; a signal
// ends it with its exit status.
std::optional<int> ProbeOn(PhoneLink& link, const InterruptWatcher& interrupts, const QString& port,
                           int waitSeconds, const SystemLook& system, QList<CheckLine>& found,
                           ProgressReport& report) {
    try {
        // Opening comes first because the latency values below are to be read while the port is
        // held open. If it throws, the two latency lines stay as SystemChecks made them.
        link.Open(port);
        AdapterFacts open = system.Adapter(QtSerialPort::SystemPortPath(port));
        open.DevicePath = QtSerialPort::SystemPortPath(port); // as the other lines name it
        // Lines are replaced in place, never added or removed, because the caller counted the list
        // before the probe and tells the new lines by their index.
        for (CheckLine& line : found) {
            if (IsCheck(line, "latency_timer"))
                line = LatencyCheck(open, true);
            else if (IsCheck(line, "low_latency"))
                line = LowLatencyCheck(open, true);
            else
                continue;
            // The fresh line is made from the adapter's facts, so the name the user gave has to be
            // put back. Lines that hit the continue above already carry it.
            line.Device = port;
        }
        const int boundMs = waitSeconds * 1000;
        const auto scanning = [&](qint64 probedMs) {
            report.Step(ScanningText(port, boundMs, probedMs));
        };
        BootOptions options;
        options.ProbeBoundMs = boundMs;
        options.Unanswered = scanning;
        // Shows the progress line at once, with nothing probed yet, instead of only after the
        // first unanswered probe.
        scanning(0);
        // Started after the port is open, so the durations reported below cover the probing alone.
        QElapsedTimer clock;
        clock.start();
        const ProbeResult result = ProbeBootLoader(link, options);
        link.Close();
        report.EndLine();
        if (result == ProbeResult::Answered)
            found.append(BootLine(port, Verdict::Ok,
                                  QStringLiteral("a boot loader answered the probe after %1; it "
                                                 "waits for the service boot of the next command")
                                      .arg(DurationText(clock.elapsed()))));
        else if (result == ProbeResult::InServiceMode)
            found.append(BootLine(
                port, Verdict::Ok,
                QStringLiteral("a phone left in service mode answered the LinkQuery after %1; "
                               "the next command goes on with it, and %2 exit --port %3 lets it "
                               "out")
                    .arg(DurationText(clock.elapsed()), ToolName, Printable(port))));
        else
            found.append(BootLine(
                port, Verdict::Problem,
                QStringLiteral("no boot loader answered within %1 s").arg(waitSeconds),
                QStringLiteral("connect the phone and switch it on in its boot loader; a phone "
                               "left in service mode answers no probe: %1 exit --port %2")
                    .arg(ToolName, Printable(port))));
        return std::nullopt;
    } catch (const LinkError& error) {
        // Reached when Open throws as well as when the probe does, so Close must cope with a link
        // that never opened.
        link.Close();
        report.EndLine();
        // Asked before the error is reported: once a signal has come in, the failure counts as the
        // interruption and no boot loader line is added.
        if (interrupts.Signal()) {
            report.Note(QStringLiteral("interrupted by %1")
                            .arg(InterruptWatcher::SignalName(interrupts.Signal())));
            // The shell's convention for a program ended by a signal: SIGINT, which is 2, gives
            // 130.
            return 128 + interrupts.Signal();
        }
        // A link error becomes a problem line, not the end of the command, so the other findings
        // are still reported. The error's detail takes the place of the fix.
        found.append({"boot_loader", port, Verdict::Problem, error.Message(), error.Detail()});
        return std::nullopt;
    }
}

// On the phone session's thread, as every phone command; a signal ends the probe at once.
std::optional<int> Probe(const QString& port, int waitSeconds, const SystemLook& system,
                         QList<CheckLine>& found, ProgressReport& report) {
    std::optional<int> ended;
    // The lambda's 0 says nothing about the outcome; the result travels in ended. It is captured
    // by reference, like the list and the report, so the call must not return before the lambda
    // has finished.
    RunOnSessionThread({}, 1, [&](PhoneLink& link, const InterruptWatcher& interrupts) {
        ended = ProbeOn(link, interrupts, port, waitSeconds, system, found, report);
        return 0;
    });
    return ended;
}

QString CountText(int problems) {
    if (problems == 0)
        return QStringLiteral("no problem found");
    return problems == 1 ? QStringLiteral("1 problem found")
                         : QStringLiteral("%1 problems found").arg(problems);
}

} // namespace

// Runs the system checks, prints what is already final, probes the port if one was given and can
// be opened, then prints the rest and the count. All findings gather in one list, from which the
// text, the JSON and the exit status are made.
int RunDoctorCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Looks for the usual reasons why a serial port does not answer on Linux and prints\n"
        "one line per check: its verdict (ok, note, PROBLEM, skipped), what it found and,\n"
        "where something is to be done, the fix. For each USB serial adapter plugged in, or\n"
        "the port given with --port: whether you may open the device and which group would\n"
        "let you; another program that has it open, named; ModemManager running and not told\n"
        "to leave the adapter alone; brltty's udev rules claiming the adapter's USB ids; the\n"
        "adapter's driver, latency timer and low-latency flag. With --port it then opens the\n"
        "port and probes for the boot loader until it answers or --wait runs out; a boot\n"
        "loader that answered waits for the service boot of the next command.\n"
        "Exit status 0 when no problem was found, 1 when one was.");
    const QCommandLineOption port(
        "port",
        "Check this port only, and probe it for the boot loader: a device path, COM1 to COM4, "
        "or auto for the one USB serial adapter plugged in.",
        "DEV");
    const QCommandLineOption wait(
        "wait", "How long to probe for the phone's boot loader (default 60).", "SECONDS", "60");
    QCommandLineOption root("system-root", "Read the system below DIR, for tests.", "DIR");
    root.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption json = JsonOption();
    parser.addOptions({port, wait, json, root});
    if (const auto exitStatus = ParseCommandArguments(
            parser, "doctor", arguments,
            {"dravemot-cli doctor", "dravemot-cli doctor --port /dev/ttyUSB0 --wait 20",
             "dravemot-cli doctor --json"}))
        return *exitStatus;
    if (!parser.positionalArguments().isEmpty())
        return FailUsage("doctor",
                         "unexpected argument \"" + parser.positionalArguments()[0] + '"');
    // Read even without --port, so a malformed --wait is refused although nothing would be probed.
    const auto waitSeconds = ParseWaitSeconds(parser.value(wait));
    if (!waitSeconds)
        return FailUsage("doctor", "--wait takes a whole number of seconds, not \"" +
                                       parser.value(wait) + '"');
    std::optional<QString> device;
    if (parser.isSet(port)) {
        device = parser.value(port);
        if (*device == AutoPortName) {
            // Resolved before any check runs, so that everything below deals with an actual path
            // and never with the word auto. A refusal ends the command with the choice's own exit
            // status.
            const AutoPortChoice choice = ChooseAutoPort(ListSystemPorts());
            if (!choice.Path) {
                Fail(choice.Refusal);
                return choice.ExitStatus;
            }
            device = choice.Path;
        }
    }

    // The root applies only to what SystemLook reads; the probe opens the port by the name given,
    // whatever the root.
    const SystemLook system(parser.isSet(root) ? parser.value(root) : QStringLiteral("/"));
    QList<CheckLine> found =
        SystemChecks(system, UserFacts::Current(),
                     device ? std::optional(QtSerialPort::SystemPortPath(*device)) : std::nullopt);
    // With --port every line is labelled with the name the user typed, even those about the system
    // as a whole. Without it the lines keep the device each check set.
    for (CheckLine& line : found) {
        if (device)
            line.Device = *device;
    }
    const bool probing = device && !CannotOpen(found);
    const bool text = !parser.isSet(json);
    // The lines that do not wait for the probe come first.
    for (const CheckLine& line : found) {
        // The test in the last loop complements this one, so each line is printed once. With
        // --json nothing is printed here, which keeps standard output a single document.
        if (text && !(probing && ReadWhileOpen(line)))
            StandardOutput() << CheckLineText(line) << Qt::endl;
    }
    // Lines from this index on are added by the probe, or by the skipped line in its place, and
    // have not been printed yet.
    const qsizetype before = found.size();
    if (probing) {
        // Progress goes to standard error, so it does not mix with the results on standard output.
        ProgressReport report(StandardError(), StandardErrorIsTerminal(), Verbosity::Normal);
        // An interrupted probe leaves at once: the held back latency lines, the count and the JSON
        // are not printed.
        if (const auto interrupted = Probe(*device, *waitSeconds, system, found, report))
            return *interrupted;
    } else if (device) {
        found.append(BootLine(*device, Verdict::Skipped,
                              QStringLiteral("not probed: the port cannot be opened (see above)")));
    }
    int problems = 0;
    QJsonArray checks;
    // Walks the whole list again, since the probe may have changed verdicts. If seven lines were
    // found, the last two about latency, the first loop printed 0 to 4 and this one prints 5, 6
    // and the boot loader's line at 7.
    for (qsizetype index = 0; index < found.size(); ++index) {
        const CheckLine& line = found.at(index);
        problems += line.Result == Verdict::Problem ? 1 : 0;
        checks.append(CheckLineJson(line));
        if (text && (index >= before || (probing && ReadWhileOpen(line))))
            StandardOutput() << CheckLineText(line) << Qt::endl;
    }
    if (text)
        StandardOutput() << CountText(problems) << Qt::endl;
    else
        PrintJson({{"port", device ? QJsonValue(*device) : QJsonValue()},
                   {"checks", checks},
                   {"problems", problems}});
    // Notes and skipped checks do not count as problems, so they leave the exit status at success.
    return problems > 0 ? ExitProblemFound : ExitSuccess;
}
