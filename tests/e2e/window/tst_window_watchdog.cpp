// SPDX-License-Identifier: GPL-3.0-or-later
// The window's thread while a phone command runs against the virtual phone: a watchdog on that
// thread times every event it handles, and no handling may block it for more than 16 ms (a
// frame of the screen). Blocked is the time a handling took less the processor time the thread
// spent in it, when the thread gave the processor up meanwhile: drawing counts as work, and so
// does time the scheduler gave to other programs of a busy machine, but waiting for the phone
// (a nested loop, a sleep, a blocking read) does not.
#include "WindowDriver.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr qint64 FrameNs = 16'000'000;

qint64 Ns(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How often the thread has given the processor up of its own accord: it slept or waited.
long VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Times each event the window's thread handles, outside any handling in progress.
class WatchedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        const qint64 wall = Ns(CLOCK_MONOTONIC);
        const qint64 processor = Ns(CLOCK_THREAD_CPUTIME_ID);
        const long switches = VoluntarySwitches();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 blocked =
            VoluntarySwitches() == switches
                ? 0
                : (Ns(CLOCK_MONOTONIC) - wall) - (Ns(CLOCK_THREAD_CPUTIME_ID) - processor);
        --m_depth;
        if (m_watching && blocked > m_longestNs) {
            m_longestNs = blocked;
            m_longestEvent = int(event->type());
        }
        return handled;
    }

    void Watch(bool on) {
        m_watching = on;
        if (on)
            m_longestNs = 0;
    }
    qint64 LongestBlockedNs() const { return m_longestNs; }
    int LongestEvent() const { return m_longestEvent; }

private:
    int m_depth = 0;
    bool m_watching = false;
    qint64 m_longestNs = 0;
    int m_longestEvent = 0;
};

WatchedApplication& App() {
    return static_cast<WatchedApplication&>(*QCoreApplication::instance());
}

} // namespace

class WindowWatchdogTest : public QObject, private WindowDriver {
    Q_OBJECT

private slots:
    void initTestCase() { PrepareFolder(); }
    void init() { FreshImage(); }
    void cleanup() { CloseAll(); }

    void fullReadAndExitNeverBlockTheWindow_data();
    void fullReadAndExitNeverBlockTheWindow();
    void aDialogOpenLeavesTheWindowTurning_data();
    void aDialogOpenLeavesTheWindowTurning();
};

void WindowWatchdogTest::fullReadAndExitNeverBlockTheWindow_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status"); // when the command has ended
    QTest::newRow("full read") << "LoadPhonesButton"
                               << "Ready";
    QTest::newRow("Exit") << "StartButton"
                          << "Stopped.";
}

void WindowWatchdogTest::fullReadAndExitNeverBlockTheWindow() {
    QFETCH(QString, button);
    QFETCH(QString, status);
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    // The thread keeps turning meanwhile: a timer of its own ticks.
    int ticks = 0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    connect(&watchdog, &QTimer::timeout, this, [&ticks] { ++ticks; });
    watchdog.start(1);
    App().Watch(true);
    Click(button.toLatin1());
    App().Watch(false);
    watchdog.stop();
    QCOMPARE(Status(), status);
    QVERIFY(ticks > 0);
    QVERIFY2(App().LongestBlockedNs() <= FrameNs,
             qPrintable(QStringLiteral("blocked %1 ms handling an event of type %2")
                            .arg(App().LongestBlockedNs() / 1e6)
                            .arg(App().LongestEvent())));
    QVERIFY(m_phone->Violations().isEmpty());
}

void WindowWatchdogTest::aDialogOpenLeavesTheWindowTurning_data() {
    QTest::addColumn<QString>("opener"); // the user side's button that opens the dialog
    QTest::newRow("the Load dialog") << "LoadUsersButton";
    QTest::newRow("the Save dialog") << "SaveUsersButton";
    QTest::newRow("\"Confirm delete\"") << "DeleteUsersButton";
}

// A dialog of the user side opened during a full read is not waited for: the window's thread
// keeps turning under it, and the read's end is shown while it is still open.
void WindowWatchdogTest::aDialogOpenLeavesTheWindowTurning() {
    QFETCH(QString, opener);
    QVERIFY(StartPhone());
    NewWindow(true);
    m_window->UserList().Fill({{100, QByteArray("user"), 1}});
    m_window->UserList().SelectAll();
    Init();
    int ticks = 0;
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, this, [&ticks] { ++ticks; });
    watchdog.start(1);
    QPointer<QDialog> dialog;
    int ticksAtOpen = 0;
    bool nested = false;
    bool clickReturned = false;
    When([this] { return Find<QProgressBar>("ProgressBar")->value() >= 3; },
         [&] {
             // Run inside the click only when the dialog turns a loop of its own: answered
             // then, so that the test fails at once instead of hanging.
             QTimer::singleShot(0, this, [&clickReturned, &nested] {
                 nested = !clickReturned;
                 if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                     open && nested)
                     open->reject();
             });
             QTest::mouseClick(Button(opener.toLatin1()), Qt::LeftButton);
             clickReturned = true;
             dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
             ticksAtOpen = ticks;
         });
    Click("LoadPhonesButton");
    QVERIFY(!nested);
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QVERIFY(m_window->PhoneList().Count() > 0);
    QVERIFY(ticks > ticksAtOpen);
    dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);
    // Closed as its close control closes it: nothing opened, saved or deleted.
    QCOMPARE(m_window->UserList().Count(), 1);
    QVERIFY(m_phone->Violations().isEmpty());
}

int main(int argc, char* argv[]) {
    WatchedApplication app(argc, argv);
    WindowWatchdogTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_watchdog.moc"
