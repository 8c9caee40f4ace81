// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainForm.h"
#include "TraceFile.h"
#include "WindowPhoneSession.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// --version and --help print and end without opening a display.
bool OnlyPrints(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"--version", "-v", "--help", "-h", "--help-all"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// traceFile: the --trace FILE given, if any.
StartOptions ParseOptions(const QCoreApplication& app, QString& traceFile) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Services phones through a serial cable."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Lists this serial device and selects it."),
                                        QStringLiteral("PATH"));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Writes every frame sent to and received from the phone to FILE."),
        QStringLiteral("FILE"));
    parser.addOptions({portOption, traceOption});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Copy files to open into the user's list."),
                                 QStringLiteral("[FILE...]"));
    parser.process(app);
    traceFile = parser.value(traceOption);
    return {parser.value(portOption), parser.positionalArguments()};
}

} // namespace

int main(int argc, char* argv[]) {
    // Native dialogs can block or hang where no desktop runs; ours always work.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    std::unique_ptr<QCoreApplication> app;
    if (OnlyPrints(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravemot"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRAVEMOT_VERSION));
    QString traceFileName;
    const StartOptions options = ParseOptions(*app, traceFileName);
    // Before the window opens: a trace that cannot be written is a wrong start.
    TraceFile trace;
    QString traceError;
    if (!traceFileName.isEmpty() && !trace.Open(traceFileName, traceError)) {
        std::fprintf(stderr, "dravemot: %s\n", qPrintable(traceError));
        return 2;
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/dravemot.svg")));
    // The window outlives the session, and both outlive every command: a command still
    // running when the window closes unwinds before app->exec() returns.
    MainForm window(options);
    WindowPhoneSession session(window);
    if (!traceFileName.isEmpty())
        trace.Attach(session.Link());
    window.SetPhoneCommands(&session);
    window.show();
    return app->exec();
}
