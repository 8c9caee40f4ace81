#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"

namespace {

// As the window's labels: a value of 0 is not shown, so its line ends after the colon.
QString InfoLine(const QString& label, const QString& value) {
    return value.isEmpty() ? label : label + QLatin1Char(' ') + value;
}

QString NumberText(quint16 value) {
    return value == 0 ? QString() : QString::number(value);
}

int PrintIdentity(CliPhoneSession& session) {
    const PhoneIdentity& phone = session.Identity();
    StandardOutput() << InfoLine("Mobile phone:", phone.PhoneName) << '\n'
                     << InfoLine("Mobile SW ver:", NumberText(phone.SwVersion)) << '\n'
                     << InfoLine("Language group:", phone.LanguageGroup) << '\n'
                     << InfoLine("Mobile HW ver:", NumberText(phone.ChipsetId)) << Qt::endl;
    return ExitSuccess;
}

} // namespace

int RunInfoCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Brings the phone into service mode, prints what it tells about itself and lets it\n"
        "leave service mode. A software or hardware version of 0 is not shown: its line\n"
        "ends after the colon, as the window leaves its label empty.");
    const PhoneOptions phoneOptions(parser);
    if (const auto exitStatus = ParseCommandArguments(parser, "info", arguments))
        return *exitStatus;
    if (!parser.positionalArguments().isEmpty())
        return FailUsage("info", "unexpected argument \"" + parser.positionalArguments()[0] + '"');
    CliPhoneSettings settings;
    if (const auto exitStatus = phoneOptions.Read(parser, "info", settings))
        return *exitStatus;
    return RunPhoneSession(settings, PrintIdentity);
}
