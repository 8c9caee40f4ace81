#include "MainForm.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[]) {
    // Native dialogs can block or hang where no desktop runs; ours always work.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dravemot"));
    QApplication::setApplicationVersion(QStringLiteral(DRAVEMOT_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/dravemot.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Services phones through a serial cable."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Lists this serial device and selects it."),
                                        QStringLiteral("PATH"));
    parser.addOption(portOption);
    parser.process(app);

    MainForm window(StartOptions{parser.value(portOption)});
    window.show();
    return app.exec();
}
