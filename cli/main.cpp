// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSupport.h"
#include "Commands.h"
#include "SeveralPorts.h"

#include <QCoreApplication>

namespace {

// Starts the command line tool and passes control to one of its commands. main sets up the Qt
// application, RunTool deals with the options before the command word, and FindCommand looks that
// word up so the command's Run gets the arguments after it. The help text is built from the same
// list of commands that the lookup uses. The exit status comes back through RunTool to main, which
// flushes both output streams before returning it.
QString ToolHelpText(const QCommandLineParser& parser) {
    QString text = HelpText(parser, {}, {});
    text += QStringLiteral("\nCommands:\n");
    for (const CliCommand& command : AllCommands())
        text += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromLatin1(command.Name), -9)
                    .arg(command.Summary);
    text +=
        QStringLiteral("\nRun '%1 COMMAND --help' for the options of a command.\n").arg(ToolName);
    text += u'\n' + ExitStatusText();
    text += QStringLiteral("\nExamples:\n"
                           "  dravemot-cli ports\n"
                           "  dravemot-cli read --port auto -o backup.eep\n"
                           "  dravemot-cli list backup.eep\n"
                           "  dravemot-cli write --port /dev/ttyUSB0 backup.eep\n");
    return text;
}

// The match is exact, including case. The pointer leads into the list of commands and is null for
// an unknown name.
const CliCommand* FindCommand(const QString& name) {
    for (const CliCommand& command : AllCommands()) {
        if (name == QLatin1String(command.Name))
            return &command;
    }
    return nullptr;
}

int RunTool(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Works with Dravemot's EEPROM copy files and with a phone on a serial port.");
    // Parsing stops at the command word: in "read --port auto" the --port is left for the command,
    // where this parser would reject it as unknown.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addPositionalArgument("COMMAND", "The command to run (see below).", "COMMAND [...]");
    const QCommandLineOption help = HelpOption();
    const QCommandLineOption version({"V", "version"}, "Show the version and end.");
    QCommandLineOption forParent(ForParentOption, "One port of several, run for its parent.");
    forParent.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, forParent});
    // parse only reports an error, where process would end the program itself and skip the
    // flushing in main.
    if (!parser.parse(arguments))
        return Fail(parser.errorText() + QStringLiteral("\nTry '%1 --help'.").arg(ToolName));
    if (parser.isSet(help)) {
        StandardOutput() << ToolHelpText(parser);
        return ExitSuccess;
    }
    if (parser.isSet(version)) {
        StandardOutput() << ToolName << ' ' << QCoreApplication::applicationVersion() << '\n';
        return ExitSuccess;
    }
    if (parser.isSet(forParent))
        RunForParent();
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty())
        return Fail(QStringLiteral("no command given\nTry '%1 --help'.").arg(ToolName));
    const CliCommand* command = FindCommand(rest.first());
    if (!command)
        return Fail(
            QStringLiteral("unknown command '%1'\nTry '%2 --help'.").arg(rest.first(), ToolName));
    // Drops the command word: "read", "--port", "auto" becomes "--port", "auto".
    return command->Run(rest.mid(1));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ToolName);
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVEMOT_VERSION));
    const int exitStatus = RunTool(QCoreApplication::arguments());
    StandardOutput().flush();
    StandardError().flush();
    return exitStatus;
}
