// SPDX-License-Identifier: GPL-3.0-or-later
// A paced full read in the real window against the virtual phone, once with the user side's
// Load dialog open for the whole read and once without: a dialog's own loop of events must not
// hold the transfer up, since the read runs on the phone session's thread.
#include "BenchTable.h"
#include "MainForm.h"
#include "VirtualPhone.h"
#include "WindowPhoneSession.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

namespace {

constexpr double TargetRatio = 1.01;
constexpr int CommandBoundMs = 120000;

[[noreturn]] void Quit(const QString& why) {
    std::fprintf(stderr, "bench: %s\n", qPrintable(why));
    std::exit(1);
}

void Click(MainForm& window, const char* name) {
    auto* button = window.findChild<QPushButton*>(QLatin1String(name));
    if (!button || !button->isEnabled())
        Quit(QStringLiteral("%1 cannot be clicked").arg(QLatin1String(name)));
    button->click();
}

// Clicks the phone side's button and waits for the command it starts to end; withDialog: the
// user side's Load dialog is opened meanwhile and closed once the command has ended. Returns
// the command's wall time in seconds.
double RunCommand(MainForm& window, WindowPhoneSession& session, const char* name,
                  bool withDialog = false) {
    QEventLoop loop;
    QElapsedTimer clock;
    double seconds = 0;
    bool dialogSeen = false;
    const auto ended = QObject::connect(&session, &WindowPhoneSession::CommandEnded, [&] {
        seconds = clock.nsecsElapsed() / 1e9;
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogSeen = true;
            dialog->reject();
        }
        loop.quit();
    });
    QTimer::singleShot(CommandBoundMs, &loop, [] { Quit(QStringLiteral("a command hung")); });
    clock.start();
    Click(window, name);
    if (withDialog)
        QTimer::singleShot(0, &window, [&window] { Click(window, "LoadUsersButton"); });
    loop.exec();
    QObject::disconnect(ended);
    if (withDialog && !dialogSeen)
        Quit(QStringLiteral("the dialog was not open when the read ended"));
    return seconds;
}

double PacedFullRead(bool withDialog) {
    VirtualPhone phone;
    if (!phone.Start({QStringLiteral("--image"), VirtualPhone::SampleImage(),
                      QStringLiteral("--pace"), QStringLiteral("57600")}))
        Quit(QStringLiteral("the virtual phone did not start"));
    MainForm window(StartOptions{phone.PortPath(), {}});
    WindowPhoneSession session(window);
    window.SetPhoneCommands(&session);
    window.show();
    RunCommand(window, session, "StartButton");
    if (window.StatusText() != QLatin1String("Service mode ready."))
        Quit(QStringLiteral("Init ended in \"%1\"").arg(window.StatusText()));
    const double seconds = RunCommand(window, session, "LoadPhonesButton", withDialog);
    if (window.StatusText() != QLatin1String("Ready") || window.PhoneList().Count() == 0)
        Quit(QStringLiteral("the read ended in \"%1\"").arg(window.StatusText()));
    RunCommand(window, session, "StartButton");
    if (!phone.Violations().isEmpty())
        Quit(QStringLiteral("the virtual phone saw violations: ") + phone.Violations().join(u'\n'));
    return seconds;
}

QString Seconds(double s) {
    return QStringLiteral("%1 s").arg(s, 0, 'f', 2);
}

} // namespace

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    const double without = PacedFullRead(false);
    const double with = PacedFullRead(true);
    const double ratio = with / without;
    PrintRow(QStringLiteral("full read, paced, in the window: the Load dialog open all along / "
                            "no dialog"),
             Seconds(with) + QStringLiteral(" with"), Seconds(without) + QStringLiteral(" without"),
             Ratio(ratio), QStringLiteral("<= %1x").arg(TargetRatio), ratio <= TargetRatio);
    return 0;
}
