// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeveralPorts.h"

#include "CliSupport.h"
#include "PhoneBackups.h"
#include "Ports.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

// Turns one command for several ports into a command line for each port, and merges what those
// runs print into one display and one result. The port values are split from the other arguments
// here, resolved to distinct devices by ChoosePorts() and put back one at a time by
// OnePortArguments(). Each line a run prints is sorted by its leading mark in ReadChildLine();
// PortRun keeps what explains the outcome, while PortBoard shows the current states. The closing
// table, the JSON and the exit status are then drawn from the PortRun list, so End() has to be
// called on each run first.
PortArguments PortArgumentsOf(const QCommandLineParser& parser) {
    PortArguments given;
    given.Ports = parser.values(QStringLiteral("port"));
    QStringList seen;
    // Only the last value of any other option counts, so each is given once, with that value.
    for (const QString& name : parser.optionNames()) {
        // optionNames() repeats a name for each time it was given, so the names already handled
        // are skipped.
        if (name == u"port" || seen.contains(name))
            continue;
        seen.append(name);
        const QStringList values = parser.values(name);
        // An option without a value is kept as nullopt, which is how OnePortArguments() knows to
        // add no argument after it.
        given.Options.append(
            {name, values.isEmpty() ? std::nullopt : std::optional<QString>(values.last())});
    }
    given.Positional = parser.positionalArguments();
    return given;
}

// The name for all ports counts as several even when only one adapter turns out to be plugged in.
bool SeveralPorts(const QStringList& ports) {
    return ports.size() > 1 || ports.contains(AllPortsName);
}

namespace {

// A device is the same under any of its names.
QString DeviceKey(const QString& path) {
    // The canonical path follows symbolic links and is empty for a path that does not exist; such
    // a path stands for itself, so a missing device is still chosen.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

QStringList UsbAdapters(const QList<SystemPort>& system) {
    QStringList paths;
    for (const SystemPort& port : system) {
        if (port.IsUsb())
            paths.append(port.Path);
    }
    return paths;
}

} // namespace

// Keeps the order given and, for a device named twice, the first name. A refusal for any value
// returns at once without the ports gathered so far, so the choice holds either ports or a
// refusal.
PortsChoice ChoosePorts(const QStringList& given, const QList<SystemPort>& system) {
    PortsChoice choice;
    QStringList keys;
    const auto add = [&](const QString& path) {
        const QString key = DeviceKey(path);
        if (!keys.contains(key)) {
            keys.append(key);
            choice.Ports.append(path);
        }
    };
    for (const QString& value : given) {
        if (value == AllPortsName) {
            const QStringList adapters = UsbAdapters(system);
            if (adapters.isEmpty()) {
                // Worded as auto's refusal, which lists the ports there are.
                const AutoPortChoice none = ChooseAutoPort(system);
                const QString autoLead = QStringLiteral("--port ") + AutoPortName;
                // The lead is cut off by its length alone, so this relies on the refusal beginning
                // with "--port " and the name for auto.
                return {{},
                        QStringLiteral("--port ") + AllPortsName +
                            none.Refusal.mid(autoLead.size()),
                        none.ExitStatus};
            }
            for (const QString& path : adapters)
                add(path);
        } else if (value == AutoPortName) {
            const AutoPortChoice one = ChooseAutoPort(system);
            if (!one.Path)
                return {{}, one.Refusal, one.ExitStatus};
            add(*one.Path);
        } else {
            add(value);
        }
    }
    return choice;
}

// "logs/run.txt" for /dev/ttyUSB0 becomes "logs/run_ttyUSB0.txt". Only the last ending counts as
// the suffix: "a.b.txt" keeps "a.b" before the port.
QString PortFileName(const QString& fileName, const QString& port) {
    QString part = port.startsWith(QStringLiteral("/dev/")) ? port.mid(5) : port;
    // Slashes left in the port, as in serial/by-id/x, would otherwise be read as folders of the
    // file name.
    part = SafeFileNamePart(part.replace(u'/', u'-'));
    const QFileInfo info(fileName);
    // The folder is cut from the name as typed, with its closing slash, and is empty when there is
    // none.
    const QString folder = fileName.left(fileName.size() - info.fileName().size());
    const QString suffix = info.suffix();
    return folder + info.completeBaseName() + u'_' + part +
           (suffix.isEmpty() ? QString() : u'.' + suffix);
}

// The trace file gets a name of its own for each port, since runs at the same time would otherwise
// share one file. Other values are passed on unchanged.
QStringList OnePortArguments(const QString& command, const PortArguments& given,
                             const QString& port) {
    QStringList arguments{command};
    for (const auto& [name, value] : given.Options) {
        arguments.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        if (value)
            arguments.append(name == u"trace" ? PortFileName(*value, port) : *value);
    }
    arguments << QStringLiteral("--port") << port;
    // A file whose name looks like an option came after "--".
    if (std::any_of(given.Positional.cbegin(), given.Positional.cend(),
                    [](const QString& argument) { return argument.startsWith(u'-'); }))
        arguments.append(QStringLiteral("--"));
    return arguments + given.Positional;
}

// Undoes the marking done by ProgressReport: the one-character mark is dropped, and a line without
// a mark is a message, kept whole.
std::pair<ChildLine, QString> ReadChildLine(const QString& line) {
    if (line.startsWith(ParentMark::State))
        return {ChildLine::State, line.mid(1)};
    if (line.startsWith(ParentMark::Tenth))
        return {ChildLine::Tenth, line.mid(1)};
    if (line.startsWith(ParentMark::Summary))
        return {ChildLine::Summary, line.mid(1)};
    if (line.startsWith(ParentMark::Block))
        return {ChildLine::Block, line.mid(1)};
    return {ChildLine::Message, line};
}

namespace {

const QString ToolPrefix = ToolName + QStringLiteral(": ");

QString WithoutToolName(const QString& line) {
    return line.startsWith(ToolPrefix) ? line.mid(ToolPrefix.size()) : line;
}

} // namespace

// The port goes after the tool's name, not before it: the name, then "/dev/ttyUSB0: ", then the
// text.
QString PortPrefixed(const QString& port, const QString& line) {
    const QString shownPort = Printable(port) + QStringLiteral(": ");
    if (line.startsWith(ToolPrefix))
        return ToolPrefix + shownPort + line.mid(ToolPrefix.size());
    return shownPort + line;
}

void PortRun::Take(ChildLine kind, const QString& text) {
    switch (kind) {
    case ChildLine::State:
        // A new state means that the run went on after the message, so that message is not why it
        // ended. What remains at the end is the first message after the last state.
        m_firstSinceState.clear();
        break;
    case ChildLine::Tenth:
    case ChildLine::Block: // a block done tells nothing of how the run ended
        break;
    case ChildLine::Summary:
        m_summary = WithoutToolName(text);
        break;
    case ChildLine::Message:
        // A link failure's message ("Error №5 (BlockInfoQuery)...") goes on with its reason.
        if (m_firstSinceState.isEmpty())
            m_firstSinceState = WithoutToolName(text);
        else if (m_firstSinceState.endsWith(QStringLiteral("...")))
            m_firstSinceState += u' ' + WithoutToolName(text);
        break;
    }
}

// The reason is only used when there is no exit status; a run that gave one is explained by its
// own lines.
void PortRun::End(std::optional<int> exitStatus, const QString& why) {
    m_ended = true;
    m_exitStatus = exitStatus;
    if (!exitStatus)
        m_crash = why.isEmpty() ? QStringLiteral("the run ended without an exit status: it crashed "
                                                 "or was killed")
                                : why;
}

QString PortRun::Detail() const {
    if (!m_exitStatus)
        return m_crash;
    return Succeeded() ? m_summary : m_firstSinceState;
}

QString PortRun::ResultText() const {
    if (!m_exitStatus)
        return QStringLiteral("crashed");
    return *m_exitStatus == ExitSuccess ? QStringLiteral("ok")
                                        : QStringLiteral("exit %1").arg(*m_exitStatus);
}

// When the run printed a JSON object, that object is kept and gains its exit status. Otherwise a
// new one is made from the port and the error. A run that crashed has null as its exit status.
QJsonObject PortRun::Json() const {
    const QJsonDocument document = QJsonDocument::fromJson(m_output);
    QJsonObject object = document.isObject() ? document.object() : QJsonObject{{"port", m_port}};
    object.insert("exit_status", m_exitStatus ? QJsonValue(*m_exitStatus) : QJsonValue());
    if (!document.isObject())
        object.insert("error", Detail().isEmpty() ? QJsonValue() : QJsonValue(Detail()));
    return object;
}

QString ClosingTable(const QList<PortRun>& runs) {
    QList<std::pair<QString, QString>> rows = {{QStringLiteral("Port"), QStringLiteral("Result")}};
    for (const PortRun& run : runs)
        rows.append({Printable(run.Port()), run.ResultText()});
    qsizetype portWidth = 0;
    qsizetype resultWidth = 0;
    // The heading is among the rows, so the columns are never narrower than their titles.
    for (const auto& [port, result] : rows) {
        portWidth = qMax(portWidth, port.size());
        resultWidth = qMax(resultWidth, result.size());
    }
    const auto row = [&](const QString& port, const QString& result, const QString& detail) {
        return (port.leftJustified(portWidth) + QStringLiteral("  ") +
                result.leftJustified(resultWidth) + QStringLiteral("  ") + detail)
                   .trimmed() +
               u'\n';
    };
    QString table = row(rows.first().first, rows.first().second, QStringLiteral("Details"));
    int succeeded = 0;
    for (qsizetype k = 0; k < runs.size(); ++k) {
        // Row 0 is the heading, so run k stands in row k + 1.
        table += row(rows.at(k + 1).first, rows.at(k + 1).second, runs.at(k).Detail());
        succeeded += runs.at(k).Succeeded() ? 1 : 0;
    }
    return table + ToolPrefix +
           QStringLiteral("%1 of %2 ports succeeded\n").arg(succeeded).arg(runs.size());
}

// A signal outweighs the runs' results and follows the shell's convention: SIGINT, 2, gives 130.
int SeveralPortsExitStatus(const QList<PortRun>& runs, int signal) {
    if (signal != 0)
        return 128 + signal;
    const bool all =
        std::all_of(runs.cbegin(), runs.cend(), [](const PortRun& run) { return run.Succeeded(); });
    return all ? ExitSuccess : ExitSomePortsFailed;
}

QJsonArray PortsJson(const QList<PortRun>& runs) {
    QJsonArray array;
    for (const PortRun& run : runs)
        array.append(run.Json());
    return array;
}

PortBoard::PortBoard(QTextStream& stream, bool terminal, const QStringList& ports, int columns)
    : m_stream(stream), m_terminal(terminal), m_ports(ports), m_columns(columns), m_width(0) {
    for (const QString& port : m_ports) {
        m_states.append(QString());
        m_width = qMax(m_width, int(Printable(port).size()));
    }
}

// Only notes the change; nothing is written until Draw(), so several changes in between cost one
// redraw.
void PortBoard::SetState(int port, const QString& text) {
    if (m_states.at(port) == text)
        return;
    m_states[port] = text;
    m_changed = true;
}

void PortBoard::Tenth(int port, const QString& text) {
    if (!m_terminal)
        m_stream << PortPrefixed(m_ports.at(port), text) << Qt::endl;
}

void PortBoard::Message(int port, const QString& text) {
    if (!m_terminal) {
        m_stream << PortPrefixed(m_ports.at(port), text) << Qt::endl;
        return;
    }
    // Over the ports' lines, which follow it again.
    Up();
    // Clears from the cursor to the end of the screen, or the rest of the old rows would show
    // behind a shorter message.
    m_stream << "\x1b[J" << PortPrefixed(m_ports.at(port), text) << '\n';
    // The cursor now stands below the message with no rows under it; were this still true, Draw()
    // would move up and write over the message.
    m_drawn = false;
    m_changed = true;
    Draw();
}

QString PortBoard::Row(int port) const {
    // One column short of the width: a row that fills it would wrap on some terminals.
    const QString& state = m_states.at(port);
    const QString shownPort = Printable(m_ports.at(port));
    const QString row = state.isEmpty()
                            ? shownPort
                            : shownPort.leftJustified(m_width) + QStringLiteral("  ") + state;
    // At least one character is kept, even when the width is given as 0 or 1.
    return row.left(qMax(1, m_columns - 1));
}

// Draw() leaves the cursor on the line below the last row, so going up by the number of ports
// reaches the first: 3 ports give "\x1b[3A". Other output written in between would shift the rows.
void PortBoard::Up() {
    if (m_drawn)
        m_stream << "\x1b[" << m_ports.size() << "A\r";
}

void PortBoard::Draw() {
    if (!m_terminal || (m_drawn && !m_changed))
        return;
    Up();
    // Each row clears what a longer state left to its right.
    for (int port = 0; port < m_ports.size(); ++port)
        m_stream << Row(port) << "\x1b[K\n";
    m_stream.flush();
    m_drawn = true;
    m_changed = false;
}

// Removes the rows and leaves the cursor where the first one was, so later text takes their place.
// A second call does nothing, and a later Draw() starts a new set of rows there.
void PortBoard::Close() {
    if (!m_terminal || !m_drawn)
        return;
    Up();
    m_stream << "\x1b[J" << Qt::flush;
    m_drawn = false;
}
