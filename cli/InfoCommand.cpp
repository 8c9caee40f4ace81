// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"
#include "Console.h"

#include <QElapsedTimer>

namespace {

// As the window's labels: a value of 0 is not shown, so its line ends after the colon.
QString InfoLine(const QString& label, const QString& value) {
    return value.isEmpty() ? label : label + QLatin1Char(' ') + value;
}

// Turns 0 into an empty string, which InfoLine then prints as the bare label; 52 gives "52".
QString NumberText(quint16 value) {
    return value == 0 ? QString() : QString::number(value);
}

void PrintIdentity(const PhoneIdentity& phone) {
    // Only the last line flushes, which puts the whole identity out before the caller writes its
    // summary to standard error.
    StandardOutput() << InfoLine("Mobile phone:", Printable(phone.PhoneName)) << '\n'
                     << InfoLine("Mobile SW ver:", NumberText(phone.SwVersion)) << '\n'
                     << InfoLine("Language group:", Printable(phone.LanguageGroup)) << '\n'
                     << InfoLine("Mobile HW ver:", NumberText(phone.ChipsetId)) << Qt::endl;
}

QJsonObject InfoJson(const PhoneIdentity& phone, const QString& port, qint64 ms,
                     const LinkCounts& counts) {
    // Starts from the identity's own fields and adds those of the run. insert() replaces a field
    // of the same name, so the run's values would win.
    QJsonObject document = IdentityJson(phone);
    document.insert("port", port);
    document.insert("retries", counts.Retries);
    document.insert("seconds", double(ms) / 1000.0);
    return document;
}

// "identified VirtualPhone in 1.2 s"
QString Summary(const PhoneIdentity& phone, qint64 ms) {
    // A phone that gives no name still makes a whole sentence: "identified the phone in 1.2 s".
    const QString who =
        phone.PhoneName.isEmpty() ? QStringLiteral("the phone") : Printable(phone.PhoneName);
    return QStringLiteral("identified %1 in %2").arg(who, DurationText(ms));
}

} // namespace

int RunInfoCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Brings the phone into service mode, prints what it tells about itself and lets it\n"
        "leave service mode. A software or hardware version of 0 is not shown: its line\n"
        "ends after the colon, as the window leaves its label empty.");
    const PhoneOptions phoneOptions(parser);
    const QCommandLineOption json = JsonOption();
    parser.addOption(json);
    if (const auto exitStatus = ParseCommandArguments(
            parser, "info", arguments,
            {"dravemot-cli info --port /dev/ttyUSB0", "dravemot-cli info --port auto --json"}))
        return *exitStatus;
    if (!parser.positionalArguments().isEmpty())
        return FailUsage("info", "unexpected argument \"" + parser.positionalArguments()[0] + '"');
    CliPhoneSettings settings;
    if (const auto exitStatus = phoneOptions.Read(parser, "info", settings))
        return *exitStatus;

    QElapsedTimer clock;
    clock.start();
    ProgressReport report(StandardError(), StandardErrorIsTerminal(), settings.Level);
    // Both are filled during the session and read after it: the lambda sets identity, and
    // RunPhoneSession gets the address of counts. An identity that is still empty means the lambda
    // did not get to run.
    std::optional<PhoneIdentity> identity;
    LinkCounts counts;
    const int status = RunPhoneSession(
        settings, report,
        [&](CliPhoneSession& session) {
            // Kept in the outer variable because the session is only at hand inside this call,
            // while the printing waits until RunPhoneSession has returned and its status is known.
            identity = session.Identity();
            return ExitSuccess;
        },
        &counts);
    // A failed session passes its status on and nothing is printed here as a result, even if the
    // identity had already been read. The second test guards the dereferences below.
    if (status != ExitSuccess || !identity)
        return status;
    // With --json the summary line is left out, since the document already carries the retries and
    // the seconds.
    if (parser.isSet(json)) {
        PrintJson(InfoJson(*identity, settings.Port, clock.elapsed(), counts));
        return ExitSuccess;
    }
    PrintIdentity(*identity);
    report.Summary(WithRepeats(Summary(*identity, clock.elapsed()), counts));
    return ExitSuccess;
}
