// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Progress.h"
#include "SystemPorts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <utility>

class QCommandLineParser;

// read and write on several phones at once: --port given more than once, or --port all. Each
// phone runs in a dravemot-cli of its own, the same command with one --port, so that nothing
// one phone does (a link failure, a pulled adapter, a crash) reaches another; this process
// starts them, draws their progress, passes Ctrl+C on and tells each port's result.

// What --port takes to mean every USB serial adapter plugged in.
inline const QString AllPortsName = QStringLiteral("all");

// A command's arguments as the parser read them, with the --port values apart.
struct PortArguments {
    QStringList Ports; // every --port value, in the order given
    // Every other option in the order given, with its value when it takes one.
    QList<std::pair<QString, std::optional<QString>>> Options;
    QStringList Positional;
};
PortArguments PortArgumentsOf(const QCommandLineParser& parser);

// More than one --port, or all: the command runs on each port in a process of its own.
bool SeveralPorts(const QStringList& ports);

struct PortsChoice {
    QStringList Ports; // the device paths, each device once, in the order given
    QString Refusal;   // why they cannot be chosen, with the ports there are; empty when they can
    int ExitStatus = 0;
};
// The ports the --port values name: all for every USB adapter, auto for the one adapter (as
// for a single port), any other as given. A device named twice (also by another name, such as
// its /dev/serial/by-id/ link) runs once. all without an adapter is refused as auto is.
PortsChoice ChoosePorts(const QStringList& given, const QList<SystemPort>& system);

// "read_ttyUSB0.trace": a file named with --trace, for one port of several, so that each phone
// writes its own.
QString PortFileName(const QString& fileName, const QString& port);

// The arguments of the one-port run: the command, the other options (a --trace file named
// for the port), --port PORT and the files.
QStringList OnePortArguments(const QString& command, const PortArguments& given,
                             const QString& port);

// A line that a one-port run writes on standard error for its parent (see ParentMark).
enum class ChildLine { State, Tenth, Summary, Block, Message };
// What the line is, and its text without the mark.
std::pair<ChildLine, QString> ReadChildLine(const QString& line);

// "dravemot-cli: /dev/ttyUSB0: backup of ...", "/dev/ttyUSB0: Reading  ...  10%": a line of a
// one-port run, told as the port's.
QString PortPrefixed(const QString& port, const QString& line);

// One port's run, as its lines and its end tell it.
class PortRun {
public:
    explicit PortRun(QString port) : m_port(std::move(port)) {}
    const QString& Port() const { return m_port; }

    // A line of its standard error, without the line end.
    void Take(ChildLine kind, const QString& text);
    // How it ended: its exit status, or nullopt when it crashed (or could not start: why).
    void End(std::optional<int> exitStatus, const QString& why = {});
    // Its standard output, once it ended.
    void SetOutput(const QByteArray& output) { m_output = output; }

    bool Ended() const { return m_ended; }
    bool Succeeded() const { return m_ended && m_exitStatus == 0; }
    std::optional<int> ExitStatus() const { return m_exitStatus; }
    const QByteArray& Output() const { return m_output; }
    // "read 300 blocks in 15.1 s, saved to ..." on success; otherwise the first message after
    // its last progress, which is what stopped it ("no answer from the phone's boot loader
    // within 60 s; ...", "Error №5 (BlockInfoQuery)..."), or why it crashed.
    QString Detail() const;
    // "ok", "exit 3", "crashed".
    QString ResultText() const;
    // Its own JSON document with exit_status added (null for a crash); a run that printed
    // none (a read that failed) gives port, exit_status and error (the detail).
    QJsonObject Json() const;

private:
    QString m_port;
    QString m_summary;
    QString m_firstSinceState;
    QString m_crash;
    QByteArray m_output;
    std::optional<int> m_exitStatus;
    bool m_ended = false;
};

// The closing table: a heading, one row per port (port, result, detail) and a count line
// ("dravemot-cli: 3 ports: 2 succeeded, 1 failed").
QString ClosingTable(const QList<PortRun>& runs);
// 0 when every port succeeded, 128 + the signal when one came, else ExitSomePortsFailed.
int SeveralPortsExitStatus(const QList<PortRun>& runs, int signal);
// One object per port, in the order of the ports.
QJsonArray PortsJson(const QList<PortRun>& runs);

// The progress of several ports. On a terminal each port has a line of its own, redrawn in
// place, below the messages, which scroll above; elsewhere the 10% lines and the messages
// are printed as they come, each with its port.
class PortBoard {
public:
    // columns: the terminal's width; a port's line is cut to fit, so that it takes one row.
    PortBoard(QTextStream& stream, bool terminal, const QStringList& ports, int columns);
    // A port's line: its progress, or how it ended.
    void SetState(int port, const QString& text);
    // A 10% line (shown elsewhere than on a terminal).
    void Tenth(int port, const QString& text);
    // A message of the port's, on a line of its own.
    void Message(int port, const QString& text);
    // Draws the ports' lines again if they changed since last drawn.
    void Draw();
    // Takes the ports' lines off the terminal, for what comes after.
    void Close();

private:
    QString Row(int port) const;
    void Up();

    QTextStream& m_stream;
    bool m_terminal;
    QStringList m_ports;
    QStringList m_states;
    int m_columns;
    int m_width; // of the longest port name
    bool m_drawn = false;
    bool m_changed = false;
};

// Starts a one-port run of the command for each port that the --port values name, shows
// their progress and messages, then the closing table (unless quiet or JSON), or with
// json prints the array of their documents. Gives SeveralPortsExitStatus(); a refusal of the
// ports is printed and its status returned.
int RunOnEveryPort(const QString& command, const PortArguments& given, Verbosity level, bool json);

// A one-port run started by RunOnEveryPort(): the progress goes to it marked, and a parent
// that went away does not end the run in the middle of a phone's write.
void RunForParent();

// The hidden tool option that RunForParent() answers to.
inline const QString ForParentOption = QStringLiteral("report-to-parent");
