// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

namespace {

// Holds the program's fixed texts and turns its arguments into a CommandLine for the caller to act
// on. Nothing here prints or ends the process: help, version and usage errors come back as an
// action with the text to show, and a normal start comes back as Run with its options.
// SetProgramIdentity and VersionText share this name and the DRAVEMOT_VERSION macro, which must be
// a string literal.
const QString ProgramName = QStringLiteral("dravemot");

// Qt's own options of a window program, taken by the application itself: name, takes a value.
const std::pair<const char*, bool> QtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"display", true},       {"style", true},
    {"stylesheet", true},    {"session", true},
    {"geometry", true},      {"qwindowgeometry", true},
    {"qwindowtitle", true},  {"qwindowicon", true},
    {"reverse", false},      {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
};

QString HelpText() {
    return QStringLiteral(
        "Usage: dravemot [--port PATH] [--trace FILE] [FILE...]\n"
        "Backs up, repairs and moves the settings of phones of one family through a serial\n"
        "cable: a window with your own list of blocks beside the phone's.\n"
        "\n"
        "  FILE           copy files (.eep, .bin, .txt) to open into your list\n"
        "  --port PATH    list the serial device PATH and select it\n"
        "  --trace FILE   write every frame to and from the phone to FILE\n"
        "  -h, --help     show this help and end\n"
        "  -V, --version  show the version and end\n"
        "\n"
        "Block descriptions come from eeprom.dsc in the working folder, else from\n"
        "~/.local/share/dravemot/ or /usr/share/dravemot/.\n"
        "Bad usage ends with exit status 2.\n"
        "\n"
        "Examples:\n"
        "  dravemot --port /dev/ttyUSB0\n"
        "  dravemot backup.eep\n"
        "See also dravemot-cli --help, dravemot-phonesim --help and man dravemot.\n");
}

// Wraps a reason in the form shared by the usage errors. Options and TraceFile keep their
// defaults, so they mean nothing in a Fail result.
CommandLine Failed(const QString& why) {
    CommandLine line;
    line.What = CommandLine::Action::Fail;
    line.Text = QStringLiteral("dravemot: %1\nTry 'dravemot --help'.\n").arg(why);
    return line;
}

} // namespace

// These setters are static, so they work before the application object exists.
void SetProgramIdentity() {
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVEMOT_VERSION));
    QGuiApplication::setDesktopFileName(DesktopFileName);
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Qt's options are words after one dash ("-style"); ours have letters of their own.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The descriptions stay empty because the parser's own help is not used; HelpText is written
    // by hand, so a new option must be added there too.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, QString());
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption trace(QStringLiteral("trace"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, version, port, trace});
    // Registering Qt's options keeps the parser from failing on them, and the flag tells it which
    // take the next argument. For "-style fusion a.eep" the value is "fusion" and the one file is
    // "a.eep"; with a false flag "fusion" would be taken for a file to open.
    for (const auto& [name, takesValue] : QtOptions)
        parser.addOption(
            takesValue ? QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("VALUE"))
                       : QCommandLineOption(QLatin1String(name), QString()));
    // Unlike process(), parse() reports an unknown option or a missing value by returning false
    // instead of ending the program. It comes first, so a bad option fails even beside --help.
    if (!parser.parse(arguments))
        return Failed(parser.errorText());
    CommandLine line;
    // Answered before the check for repeats: "--help --port A --port B" still prints the help.
    // With both -h and -V the help wins.
    if (parser.isSet(help) || parser.isSet(version)) {
        line.What = CommandLine::Action::Print;
        line.Text = parser.isSet(help) ? HelpText() : VersionText() + u'\n';
        return line;
    }
    for (const QString& name : {QStringLiteral("port"), QStringLiteral("trace")}) {
        // value() would quietly take the last of several, so "--port A --port B" is refused rather
        // than opened with B.
        if (parser.values(name).size() > 1)
            return Failed(QStringLiteral("--%1 given more than once").arg(name));
    }
    // An option that was not given yields an empty string, the same as one given an empty value.
    // The positional arguments no longer hold the program's name.
    line.Options = {parser.value(port), parser.positionalArguments()};
    line.TraceFile = parser.value(trace);
    return line;
}

QString VersionText() {
    return ProgramName + u' ' + QStringLiteral(DRAVEMOT_VERSION);
}

QString AboutText() {
    return QStringLiteral(
               "<p><b>Dravemot %1</b></p>"
               "<p>Backs up, repairs and moves the settings of phones of one family through a "
               "serial cable.</p>"
               "<p>Dravemot is free software: you can redistribute it and change it under the "
               "terms of the GNU General Public License as published by the Free Software "
               "Foundation, either version 3 of the License or (at your option) any later "
               "version. It comes with no warranty, to the extent permitted by law.</p>"
               "<p>The licence's full text is in /usr/share/common-licenses/GPL-3 on Debian "
               "and at <a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">"
               "https://www.gnu.org/licenses/gpl-3.0.html</a>.</p>")
        .arg(QStringLiteral(DRAVEMOT_VERSION));
}

QString KeysText() {
    // Nothing ties this table to the real shortcuts. WindowMenus sets Ctrl+O or Ctrl+Q itself, for
    // example, so a key changed there must be changed here as well.
    const std::pair<const char*, const char*> keys[] = {
        {"Tab, Shift+Tab", "the next or the previous control; a list is left by them"},
        {"Arrows, Home, End", "move in a list; Shift with them selects"},
        {"Alt + the underlined letter", "presses that button"},
        {"Return, Space", "press the focused button"},
        {"Alt+Left, Alt+Right", "copy the selected blocks to your list or the phone's"},
        {"Ctrl+A, Delete", "select all, delete the selected blocks of the list you are in"},
        {"Ctrl+F", "find blocks in the list you are in: numbers, ranges, words"},
        {"Down, Return (in the find field)", "go on into the list"},
        {"Escape (in the find field)", "show every block again"},
        {"Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y", "undo, redo in the list you are in"},
        {"F2", "change the version of the current block"},
        {"Ctrl+O, Ctrl+S, Ctrl+Shift+S", "open a copy, save your list, save it as"},
        {"F10", "the menus"},
        {"Ctrl+Q", "quit"},
    };
    QString rows;
    // Both columns are plain Latin-1 text, escaped because the result is rich text. The
    // two-argument arg() fills both places at once, so a percent sign in a key could not be
    // mistaken for a place.
    for (const auto& [key, what] : keys)
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(QString::fromLatin1(key).toHtmlEscaped(),
                         QString::fromLatin1(what).toHtmlEscaped());
    return QStringLiteral("<table cellspacing=\"4\">%1</table>").arg(rows);
}
