#include "MainForm.h"
#include "WindowPhoneSession.h"

#include <QApplication>
#include <QCommandLineParser>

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

StartOptions ParseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Services phones through a serial cable."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Lists this serial device and selects it."),
                                        QStringLiteral("PATH"));
    parser.addOption(portOption);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Copy files to open into the user's list."),
                                 QStringLiteral("[FILE...]"));
    parser.process(app);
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
    const StartOptions options = ParseOptions(*app);

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/dravemot.svg")));
    // The window outlives the session, and both outlive every command: a command still
    // running when the window closes unwinds before app->exec() returns.
    MainForm window(options);
    WindowPhoneSession session(window);
    window.SetPhoneCommands(&session);
    window.show();
    return app->exec();
}
