// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowDriver.h"

#include "BlockDescriptions.h"
#include "CopyFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Drives the main window as a user would, against a virtual phone that loads and saves one image
// file. PrepareFolder sets the paths that the other steps use, so it comes first; FreshImage then
// supplies the image, StartPhone puts the phone behind a fixed link path, and NewWindow opens a
// window on that same path. Click waits for the command it starts, so the checks that follow see a
// settled window.
const char* const PhoneSideControls[] = {
    "SelectAllPhonesButton", "DeletePhonesButton", "LoadPhonesButton", "SavePhonesButton",
    "CopyLeftButton",        "CopyRightButton",    "Check3",           "VerifyCheck"};

} // namespace

void WindowDriver::PrepareFolder() {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(QFile::copy(VirtualPhone::SampleDescriptions(), DescriptionFileName));
    m_image = m_dir.filePath(QStringLiteral("phone.eep"));
    m_linkPath = m_dir.filePath(QStringLiteral("phone-port"));
}

void WindowDriver::FreshImage() {
    // QFile::copy does not overwrite, so the image of the test before has to go first.
    QFile::remove(m_image);
    QVERIFY(QFile::copy(VirtualPhone::SampleImage(), m_image));
    // The copy takes over the sample's permissions, which may be read-only, while the phone saves
    // back into this file.
    QFile::setPermissions(m_image, QFile::ReadOwner | QFile::WriteOwner);
    m_dialogs = FakeDialogs();
}

void WindowDriver::CloseAll() {
    // The session was built on a reference to the window, so it is destroyed before it.
    m_session.reset();
    m_window.reset();
    m_phone.reset();
}

bool WindowDriver::StartPhone(const QStringList& options) {
    m_phone.reset(); // frees the link path
    m_phone = std::make_unique<VirtualPhone>();
    return m_phone->Start(QStringList{"--image", m_image, "--save", m_image, "--link", m_linkPath} +
                          options);
}

void WindowDriver::NewWindow(bool ownDialogs) {
    m_session.reset();
    m_window =
        std::make_unique<MainForm>(StartOptions{m_linkPath, {}}, ownDialogs ? nullptr : &m_dialogs);
    m_session = std::make_unique<WindowPhoneSession>(*m_window);
    m_window->SetPhoneCommands(m_session.get());
    m_session->SetBounds(ShortBounds());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The status can be compared at once because Click returns only after the command has ended.
void WindowDriver::Init() {
    Click("StartButton");
    QCOMPARE(Status(), QStringLiteral("Service mode ready."));
}

void WindowDriver::Click(const char* name) {
    QPushButton* button = Button(name);
    QVERIFY(button && button->isEnabled());
    // Taken before the click: when a command is already running, the click returns without
    // waiting, so a test can act in the middle of that command.
    const bool running = m_session && m_session->CommandRunning();
    QTest::mouseClick(button, Qt::LeftButton);
    // A command the click started runs on the session's thread: its end is waited for.
    if (!running && m_session)
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->CommandRunning(), CommandMs);
}

QString WindowDriver::Shown(const char* name) const {
    const QLabel* label = Find<QLabel>(name);
    // Text wider than its label comes back marked, so a comparison with the plain text fails: 120
    // pixels of text in a 100-pixel label gives "(cut off: ...)". Otherwise a tooltip, when there
    // is one, is preferred to the label's text.
    if (label->fontMetrics().horizontalAdvance(label->text()) > label->width())
        return QStringLiteral("(cut off: %1)").arg(label->text());
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

QString WindowDriver::TransferText() const {
    const QLabel* panel = Find<QLabel>("StatusBarPanel2");
    return panel->toolTip().isEmpty() ? panel->text() : panel->toolTip();
}

void WindowDriver::VerifyIdleControls(bool afterFailure) {
    QCOMPARE(Button("StartButton")->text(), QStringLiteral("Init"));
    QVERIFY(Button("StartButton")->isEnabled());
    QVERIFY(Find<QComboBox>("Combo3")->isEnabled());
    QCOMPARE(Button("LoadPhonesButton")->text(), QStringLiteral("Load"));
    QCOMPARE(Button("SavePhonesButton")->text(), QStringLiteral("Save"));
    // After a failure what survived can be copied over, and saved, before the next Init.
    const auto copies = [this, afterFailure](const QByteArray& control) {
        if (!afterFailure)
            return false;
        if (control == "CopyLeftButton")
            return m_window->PhoneList().Count() > 0;
        return control == "CopyRightButton" && m_window->UserList().Count() > 0;
    };
    // Compared for equality, so a control that is enabled when it should not be fails too.
    for (const char* control : PhoneSideControls)
        QVERIFY2(Find<QWidget>(control)->isEnabled() == copies(control), control);
    QVERIFY(!m_session->Port()->IsOpen());
}

void WindowDriver::VerifyServiceControls() {
    QCOMPARE(Button("StartButton")->text(), QStringLiteral("Exit"));
    QVERIFY(Button("StartButton")->isEnabled());
    for (const char* control : PhoneSideControls)
        QVERIFY2(Find<QWidget>(control)->isEnabled(), control);
}

// Returns at once; the action runs later from the event loop, at most once, when the condition is
// first seen to hold.
void When(std::function<bool()> condition, std::function<void()> action) {
    // Looked at on a timer, and whenever a progress bar moves: the session's states and
    // progress may come several in one turn of the event loop, and a short state between two
    // turns of the timer.
    auto* watch = new QObject;
    const auto check = [watch, condition, action] {
        if (watch->property("done").toBool() || !condition())
            return;
        // Set before the action, which may itself turn the event loop or move a bar and so enter
        // this check again; deleteLater alone would not yet have removed the watch.
        watch->setProperty("done", true);
        watch->deleteLater();
        action();
    };
    auto* timer = new QTimer(watch);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, watch, check);
    timer->start();
    // Only the bars that exist now are connected; for changes elsewhere the 2 ms timer does the
    // looking.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* bar = qobject_cast<QProgressBar*>(widget))
            QObject::connect(bar, &QProgressBar::valueChanged, watch, check);
    }
}

// "Saved to /tmp/a/data/dravemot/backups/b.eep" becomes "Saved to FILE", so a message compares
// equal whatever the folder and the backup's name.
QString WithFiles(QString text) {
    static const QRegularExpression file(QStringLiteral(R"(/\S+/dravemot/backups/\S+\.eep)"));
    return text.replace(file, QStringLiteral("FILE"));
}

// A failed read only warns and still returns the blocks the result holds, leaving it to the
// caller's comparison to fail.
QList<EepromBlock> ReadImage(const QString& path) {
    const CopyRead read = ReadEepromFile(path);
    if (!read.Ok())
        qWarning("cannot read %s", qPrintable(path));
    return read.Blocks;
}
