// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndSignals.h"
#include "MainForm.h"
#include "ProgramInfo.h"
#include "TraceFile.h"
#include "WindowPhoneSession.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <memory>

namespace {

QStringList RawArguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char* argv[]) {
    // Help, the version and bad usage are answered before a display is opened.
    const CommandLine line = ParseCommandLine(RawArguments(argc, argv));
    if (line.What != CommandLine::Action::Run) {
        const bool printed = line.What == CommandLine::Action::Print;
        std::fputs(qPrintable(line.Text), printed ? stdout : stderr);
        return printed ? 0 : 2;
    }
    // Native dialogs can block or hang where no desktop runs; ours always work.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    SetProgramIdentity();
    QApplication app(argc, argv);
    // Before the window opens: a trace that cannot be written is a wrong start.
    TraceFile trace;
    QString traceError;
    if (!line.TraceFile.isEmpty() && !trace.Open(line.TraceFile, traceError)) {
        std::fprintf(stderr, "dravemot: %s\n", qPrintable(traceError));
        return 2;
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/dravemot.svg")));
    // The window outlives the session, and both outlive every command: the session's thread
    // is joined as the session ends, after its command has stopped.
    // ~/.config/dravemot/window.conf: what the window keeps between runs.
    QSettings memory(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dravemot"),
                     QStringLiteral("window"));
    MainForm window(line.Options);
    WindowPhoneSession session(window);
    if (!line.TraceFile.isEmpty())
        session.WithLink([&trace](PhoneLink& link) { trace.Attach(link); });
    window.SetPhoneCommands(&session);
    window.RememberIn(&memory);
    // Logging out, Ctrl+C or a closed terminal: as the window's close, without its questions.
    EndSignals endSignals;
    QObject::connect(&endSignals, &EndSignals::EndAsked, &window, &MainForm::EndBySignal);
    window.show();
    return app.exec();
}
