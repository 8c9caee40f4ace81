// SPDX-License-Identifier: GPL-3.0-or-later
// The window on one small or dense screen, set by the offscreen platform's screen file (one test
// program per screen: 1280 x 800, 800 x 480, 1280 x 800 at 144 dpi scaled and with the fonts at
// 144 dpi): it opens within the screen's room with a title bar's room left, its status bar and
// every control on the screen, and stays so at its smallest, with the block view folded, and
// when a larger screen's place was kept.
#include "WindowTestKit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A desktop's title bar, beside the thin frame the offscreen platform draws.
constexpr int TitleBar = 30;

} // namespace

class ScreensTest : public QObject, public WindowTestKit {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void windowFitsTheScreen_data();
    void windowFitsTheScreen();

private:
    // Everything of the window that shows lies within the screen's room.
    void VerifyOnScreen();
};

void ScreensTest::initTestCase() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    qInfo("screen %d x %d, %g dpi, device pixel ratio %g", screen->geometry().width(),
          screen->geometry().height(), screen->logicalDotsPerInch(), screen->devicePixelRatio());
}

void ScreensTest::cleanup() {
    m_window.reset();
    QCOMPARE(m_dialogs.Unscripted, 0);
}

void ScreensTest::VerifyOnScreen() {
    const QRect room = m_window->screen()->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    QVERIFY2(room.contains(frame),
             qPrintable(QStringLiteral("the window's frame %1,%2 %3 x %4 in %5 x %6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(room.width())
                            .arg(room.height())));
    QVERIFY2(frame.height() + TitleBar <= room.height(), "no room for a title bar");
    QList<QWidget*> shown{m_window->statusBar()};
    for (QWidget* widget : m_window->findChildren<QWidget*>()) {
        // A folded block view's controls are visible, but have no room to show in.
        if (widget->isVisible() && !widget->visibleRegion().isEmpty() &&
            (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget) ||
             qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)))
            shown.append(widget);
    }
    for (QWidget* widget : shown) {
        const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        QVERIFY2(room.contains(place) && m_window->geometry().contains(place),
                 qPrintable(widget->objectName() + QStringLiteral(" is off the screen")));
    }
}

void ScreensTest::windowFitsTheScreen_data() {
    QTest::addColumn<QString>("how");
    // At 800 x 480 and at 144 dpi on 1280 x 800 the window opened taller than the screen, the
    // status bar off it.
    QTest::newRow("as it opens") << "opens";
    QTest::newRow("at its smallest, the block view folded") << "smallest";
    QTest::newRow("placed as on a larger screen") << "kept";
}

void ScreensTest::windowFitsTheScreen() {
    QFETCH(QString, how);
    NewWindow(StartOptions{QStringLiteral("/dev/ttyUSB0"), {}});
    m_window->UserList().Fill(Blocks({1, 2, 3}));
    ShowPhoneState(PhoneState::Reading, false);
    m_window->ShowProgress(1, 3, QStringLiteral("block 1 of 3 read"));
    QApplication::processEvents();
    if (how == QLatin1String("smallest")) {
        Find<QSplitter>("BlockSplitter")->setSizes({1000, 0});
        m_window->resize(1, 1);
    } else if (how == QLatin1String("kept")) {
        // Where a window on a 1920 x 1080 screen was, as kept settings bring it back.
        m_window->setGeometry(900, 500, 1000, 560);
        QTemporaryDir folder;
        QSettings settings(folder.filePath("window.conf"), QSettings::IniFormat);
        m_window->RememberIn(&settings);
    }
    QApplication::processEvents();
    VerifyOnScreen();
}

QTEST_MAIN(ScreensTest)
#include "tst_screens.moc"
