// SPDX-License-Identifier: GPL-3.0-or-later
// The processes of RunOnEveryPort(): one dravemot-cli per port, whose lines come back here.
#include "SeveralPorts.h"

#include "CliSupport.h"
#include "Console.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// The terminal's width, 80 when it does not say.
int StandardErrorColumns() {
#ifdef Q_OS_UNIX
    winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

// The line a port shows once its run ended.
QString EndState(const PortRun& run) {
    return run.Succeeded() ? run.Detail() : run.ResultText() + QStringLiteral(": ") + run.Detail();
}

// The runs, their processes and what their lines do on the board.
class PortRunner {
public:
    PortRunner(const QString& command, const PortArguments& given, const QStringList& ports,
               bool drawn)
        : m_command(command), m_given(given),
          m_board(StandardError(), drawn, ports, StandardErrorColumns()) {
        for (const QString& port : ports)
            m_runs.append(PortRun(port));
    }

    // Runs every port to its end; a signal that comes meanwhile goes to every run.
    void Run() {
        const InterruptWatcher interrupts([this, &interrupts] { PassOn(interrupts.Signal()); });
        m_signal = [&interrupts] { return interrupts.Signal(); };
        for (int k = 0; k < m_runs.size(); ++k)
            Start(k);
        QTimer redraw;
        QObject::connect(&redraw, &QTimer::timeout, [this] { m_board.Draw(); });
        redraw.start(100);
        m_board.Draw();
        if (m_running > 0)
            m_loop.exec();
        m_board.Draw();
        m_board.Close();
        m_stopSignal = interrupts.Signal();
        m_signal = [] { return 0; };
    }

    const QList<PortRun>& Runs() const { return m_runs; }
    int StopSignal() const { return m_stopSignal; }

private:
    void Start(int k) {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *m_processes.back();
        m_buffers.append(QByteArray());
        if (const int signal = m_signal()) { // Ctrl+C before this port was reached
            m_runs[k].End(128 + signal);
            return;
        }
#ifdef Q_OS_UNIX
        // A group of its own: Ctrl+C on the terminal reaches this process only, which passes
        // each signal on once.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
        QObject::connect(&process, &QProcess::readyReadStandardError, [this, k] { Read(k); });
        QObject::connect(
            &process, &QProcess::finished, [this, k](int exitCode, QProcess::ExitStatus status) {
                Finish(k, status == QProcess::NormalExit ? std::optional(exitCode) : std::nullopt);
            });
        QObject::connect(&process, &QProcess::errorOccurred, [this, k](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                Finish(k, std::nullopt,
                       QStringLiteral("not started: ") + m_processes[size_t(k)]->errorString());
        });
        ++m_running;
        process.start(QCoreApplication::applicationFilePath(),
                      QStringList{QStringLiteral("--") + ForParentOption} +
                          OnePortArguments(m_command, m_given, m_runs.at(k).Port()));
    }

    void PassOn(int signal) {
#ifdef Q_OS_UNIX
        for (const auto& process : m_processes) {
            if (process->state() == QProcess::Running)
                ::kill(pid_t(process->processId()), signal);
        }
#else
        Q_UNUSED(signal);
#endif
    }

    void Read(int k) {
        QByteArray& buffer = m_buffers[k];
        buffer += m_processes[size_t(k)]->readAllStandardError();
        for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
            Take(k, QString::fromUtf8(buffer.left(end)));
            buffer.remove(0, end + 1);
        }
    }

    void Take(int k, const QString& line) {
        const auto [kind, text] = ReadChildLine(line);
        m_runs[k].Take(kind, text);
        switch (kind) {
        case ChildLine::State:
            m_board.SetState(k, text);
            break;
        case ChildLine::Tenth:
            m_board.Tenth(k, text);
            break;
        case ChildLine::Summary: // in the closing table
            break;
        case ChildLine::Block:
        case ChildLine::Message:
            m_board.Message(k, text);
            break;
        }
    }

    void Finish(int k, std::optional<int> exitStatus, const QString& why = {}) {
        PortRun& run = m_runs[k];
        if (run.Ended())
            return;
        Read(k);
        if (!m_buffers[k].isEmpty()) // a last line without its end
            Take(k, QString::fromUtf8(std::exchange(m_buffers[k], QByteArray())));
        run.SetOutput(m_processes[size_t(k)]->readAllStandardOutput());
        run.End(exitStatus, why);
        m_board.SetState(k, EndState(run));
        if (--m_running == 0)
            m_loop.quit();
    }

    QString m_command;
    PortArguments m_given;
    PortBoard m_board;
    QList<PortRun> m_runs;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QList<QByteArray> m_buffers;
    QEventLoop m_loop;
    std::function<int()> m_signal = [] { return 0; };
    int m_running = 0;
    int m_stopSignal = 0;
};

// A run's standard output that is no JSON (a dry run's plan), each line told as the port's.
void PrintOutputs(const QList<PortRun>& runs) {
    for (const PortRun& run : runs) {
        const QString output = QString::fromUtf8(run.Output());
        for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts))
            StandardOutput() << PortPrefixed(run.Port(), line) << '\n';
    }
    StandardOutput().flush();
}

} // namespace

int RunOnEveryPort(const QString& command, const PortArguments& given, Verbosity level, bool json) {
    const PortsChoice choice = ChoosePorts(given.Ports, ListSystemPorts());
    if (!choice.Refusal.isEmpty()) {
        Fail(choice.Refusal);
        return choice.ExitStatus;
    }
    const bool quiet = level == Verbosity::Quiet;
    PortRunner runner(command, given, choice.Ports, StandardErrorIsTerminal() && !quiet);
    runner.Run();
    if (json)
        PrintJsonArray(PortsJson(runner.Runs()));
    else
        PrintOutputs(runner.Runs());
    if (!json && !quiet)
        StandardError() << ClosingTable(runner.Runs()) << Qt::flush;
    return SeveralPortsExitStatus(runner.Runs(), runner.StopSignal());
}

void RunForParent() {
    ReportToParent();
#ifdef Q_OS_UNIX
    // Without a reader a write to the pipe would end the run, perhaps half-way through a
    // phone's write; the run goes on and its lines are lost.
    ::signal(SIGPIPE, SIG_IGN);
#endif
}
