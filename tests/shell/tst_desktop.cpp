// SPDX-License-Identifier: GPL-3.0-or-later
// The window on the desktop: copy files given on the command line or dropped from a file
// manager, the port list following the system's ports, the desktop entry it belongs to, what it
// keeps between runs, and the signals a desktop or a terminal ends it with.
#include "CopyFiles.h"
#include "EndSignals.h"
#include "ListEditing.h"
#include "OwnDataHome.h"
#include "PortWatcher.h"
#include "ProgramInfo.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

#include <csignal>
#include <memory>

namespace {

// The system's ports as a test sets them.
class FakePorts : public PortWatcher {
    Q_OBJECT
public:
    QList<SystemPort> Now;

    QList<SystemPort> Ports() const override { return Now; }
    // The list is replaced before the signal, so a window that reads Ports() in answer to it gets
    // the new ports. Assigning Now alone tells nobody, which suits ports that are there before the
    // window is made.
    void Change(const QList<SystemPort>& ports) {
        Now = ports;
        emit PortsChanged();
    }
};

SystemPort Usb(const QString& path, const QString& product) {
    SystemPort port;
    port.Path = path;
    port.Maker = QStringLiteral("FTDI");
    port.Product = product;
    port.VendorId = 0x0403;
    port.ProductId = 0x6001;
    return port;
}

// Only the path is known, so the window has nothing else to show such a port by. The first four,
// /dev/ttyS0 to /dev/ttyS3, are COM1 to COM4 in its list.
SystemPort BuiltIn(const QString& path) {
    SystemPort port;
    port.Path = path;
    return port;
}

const SystemPort Ftdi = Usb("/dev/ttyUSB0", "FT232R USB UART");
const SystemPort Cable = Usb("/dev/ttyACM0", "Phone cable");
const QString FtdiText = QStringLiteral("/dev/ttyUSB0 — FT232R USB UART");
const QString CableText = QStringLiteral("/dev/ttyACM0 — Phone cable");

} // namespace

Q_DECLARE_METATYPE(SystemPort)

class DesktopTest : public QObject, public WindowTestKit {
    Q_OBJECT

public:
    // The base is built before m_phone and m_ports, so it may only store these addresses here, not
    // use what they point to.
    DesktopTest() : WindowTestKit({.Phone = &m_phone, .Ports = &m_ports}) {}

private slots:
    void initTestCase();
    void cleanup();

    void filesFromTheCommandLine_data();
    void filesFromTheCommandLine();
    void droppedCopiesOpen_data();
    void droppedCopiesOpen();
    void refusedDropsChangeNothing_data();
    void refusedDropsChangeNothing();
    void failedDropSaysWhyAsLoadDoes();
    void portListFollowsTheSystem_data();
    void portListFollowsTheSystem();
    void selectionHoldsUnderAnOpenConnection();
    void goneAdapterLeavesOnceDeselected();
    void windowBelongsToItsDesktopEntry();
    void settingsKeepThePlaceTheFoldThePortAndTheFolder();
    void aSignalClosesAsTheWindowDoes_data();
    void aSignalClosesAsTheWindowDoes();

private:
    QString Path(const QString& name) const { return m_files.filePath(name); }
    QStringList Paths(const QStringList& names) const {
        QStringList paths;
        for (const QString& name : names)
            paths.append(Path(name));
        return paths;
    }
    QTableView* UserView() const {
        return m_window->findChild<QTableView*>(QStringLiteral("UserEEPList"));
    }
    QComboBox* PortBox() const { return m_window->findChild<QComboBox*>(QStringLiteral("Combo3")); }
    // The entries after "COM1" to "COM4".
    QStringList PortTexts() const {
        QStringList texts;
        for (int i = 4; i < PortBox()->count(); ++i)
            texts.append(PortBox()->itemText(i));
        return texts;
    }
    // Looks a port up by the device path kept as the entry's data, as the text shown may be "COM1"
    // or carry the product's name.
    void SelectPort(const QString& path) {
        const int index = PortBox()->findData(path);
        QVERIFY2(index >= 0, qPrintable(path));
        PortBox()->setCurrentIndex(index);
    }
    // Counts the undo steps of the user's list. Fill adds none, so what is counted after it comes
    // from opening files.
    int OpenSteps() { return m_window->Editing().History(m_window->UserList()).count(); }
    struct Dropped {
        bool Entered, Taken;
        Qt::DropAction Action;
    };
    // Drags data over the user's list and drops it there, as a file manager's drag would;
    // Shift asks it to move the files.
    Dropped Drop(QMimeData* data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                 Qt::KeyboardModifiers keys = Qt::NoModifier) {
        // Item views take drags at their viewport. Both events are delivered at once, but the
        // files may be opened later, so callers wait for the list to change.
        QWidget* viewport = UserView()->viewport();
        const QPoint at = viewport->rect().center();
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &enter);
        // Sent even when the enter event was refused, which shows that the drop itself is refused
        // too. Its action starts as the one the keys propose, and the receiver can change it.
        QDropEvent drop(at, actions, data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &drop);
        return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
    }
    // The caller owns what is returned; the events in Drop only borrow it.
    static QMimeData* FileData(const QStringList& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    QTemporaryDir m_files;
    FakePorts m_ports;
    FakePhone m_phone;
};

void DesktopTest::initTestCase() {
    EnterWorkFolder(m_files); // no eeprom.dsc here
    QVERIFY(WriteEepromFile(Path("first.eep"), {Block(300), Block(100), Block(5000)}).Ok());
    // Shares block 100 with first.eep but holds 9 bytes instead of 4, so the length tells which
    // file the block came from.
    QVERIFY(WriteEepromFile(Path("second.eep"), {Block(100, 9)}).Ok());
    QVERIFY(WriteBlockFile(Path("single.bin"), Block(52)).Ok());
    QFile damaged(Path("damaged.eep"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("\xff\xff\xff\x7f junk");
}

void DesktopTest::cleanup() {
    // The window was given pointers to the phone, the ports and the dialogs, so it goes before
    // they are reset. NewWindow renews only the kit's own phone, not one handed to the kit, hence
    // the next line.
    m_window.reset();
    m_phone = FakePhone();
    QCOMPARE(m_dialogs.Unscripted, 0);
    m_dialogs = FakeDialogs();
    m_ports.Now.clear();
    // An override cursor belongs to the whole application, so a wait cursor left behind would
    // carry over into the next test.
    QVERIFY(!QApplication::overrideCursor());
}

void DesktopTest::filesFromTheCommandLine_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("failedFile"); // named in the message, empty when none
    QTest::newRow("one copy") << QStringList{"first.eep"} << QList<int>{100, 300, 5000}
                              << QString();
    QTest::newRow("several, the later block wins")
        << QStringList{"first.eep", "second.eep", "single.bin"} << QList<int>{52, 100, 300, 5000}
        << QString();
    QTest::newRow("damaged") << QStringList{"damaged.eep"} << QList<int>{} << "damaged.eep";
    // One bad file spoils the lot: the blocks of the good one before it must not reach the list
    // either.
    QTest::newRow("good, then damaged: nothing")
        << QStringList{"first.eep", "damaged.eep"} << QList<int>{} << "damaged.eep";
    QTest::newRow("missing") << QStringList{"second.eep", "gone.eep"} << QList<int>{} << "gone.eep";
}

void DesktopTest::filesFromTheCommandLine() {
    QFETCH(QStringList, files);
    QFETCH(QList<int>, ids);
    QFETCH(QString, failedFile);
    NewWindow({.PortPath = {}, .Files = Paths(files)});
    if (failedFile.isEmpty()) {
        // The files may be opened only once the event loop runs after the start, so this retries
        // instead of comparing once.
        QTRY_COMPARE(Ids(m_window->UserList()), ids);
        QCOMPARE(OpenSteps(), 1); // one undo step, as a Load
        // In the row that gets here with second.eep the ids are 52, 100, 300, 5000, so At(1) is
        // block 100. Its 9 bytes show that the block of second.eep replaced the 4-byte one of
        // first.eep.
        if (files.contains("second.eep"))
            QCOMPARE(m_window->UserList().Store().At(1).Data.size(), 9);
        QCOMPARE(m_dialogs.Log.size(), 0);
        return;
    }
    QTRY_COMPARE(m_dialogs.Log.size(), 1);
    const FakeDialogs::Asked& asked = m_dialogs.Log.first();
    QCOMPARE(asked.Kind, QString("message"));
    QCOMPARE(asked.Title, QString("Dravemot"));
    QVERIFY2(asked.Text.startsWith("The copy could not be opened.\n"), qPrintable(asked.Text));
    QVERIFY2(asked.Text.contains(failedFile), qPrintable(asked.Text));
    QVERIFY(m_window->UserList().Store().IsEmpty());
    QCOMPARE(OpenSteps(), 0);
}

void DesktopTest::droppedCopiesOpen_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("one copy replaces the list")
        << QStringList{"first.eep"} << QList<int>{100, 300, 5000};
    QTest::newRow("several") << QStringList{"second.eep", "single.bin"} << QList<int>{52, 100};
    // A file manager sorts single.bid before single.bin; the list is replaced all the same.
    QTest::newRow("a block file's companion first")
        << QStringList{"single.bid", "single.bin"} << QList<int>{52};
}

void DesktopTest::droppedCopiesOpen() {
    QFETCH(QStringList, names);
    QFETCH(QList<int>, ids);
    NewWindow();
    m_window->UserList().Fill(Blocks({7}));
    m_window->Editing().MarkSaved(m_window->UserList()); // as opened: nothing to ask about
    std::unique_ptr<QMimeData> data(FileData(Paths(names)));
    const Dropped dropped = Drop(data.get(), Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier);
    QVERIFY(dropped.Entered);
    QVERIFY(dropped.Taken);
    QCOMPARE(dropped.Action, Qt::CopyAction); // a move would let the file manager delete them
    QTRY_COMPARE(Ids(m_window->UserList()), ids);
    QCOMPARE(OpenSteps(), 1);
    QVERIFY(m_dialogs.Log.isEmpty());
}

void DesktopTest::refusedDropsChangeNothing_data() {
    QTest::addColumn<QList<QUrl>>("urls"); // none: plain text is dragged
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<bool>("loadEnabled");
    QTest::addColumn<QString>("reason");
    const QUrl local = QUrl::fromLocalFile(m_files.filePath("first.eep"));
    const Qt::DropActions any = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const QString notCopies = "Only copy files (.eep, .bin, .txt) open here.";
    QTest::newRow("text") << QList<QUrl>{} << any << true << notCopies;
    QTest::newRow("no copy files")
        << QList<QUrl>{QUrl::fromLocalFile(m_files.filePath("single.bid")),
                       QUrl::fromLocalFile(m_files.filePath("notes.pdf"))}
        << any << true << notCopies;
    // The local file beside it would open by itself, yet the whole drop is refused and the reason
    // names the remote one.
    QTest::newRow("a remote file among local ones")
        << QList<QUrl>{local, QUrl("sftp://host/home/me/b.eep")} << any << true
        << "b.eep is not on this computer: copy it here first.";
    // With copying not on offer, accepting would let the source delete its files, so the drop is
    // refused.
    QTest::newRow("only a move offered") << QList<QUrl>{local} << Qt::DropActions(Qt::MoveAction)
                                         << true << "Files dropped here are copied, never moved.";
    QTest::newRow("Load disabled")
        << QList<QUrl>{local} << any << false << "The user's list cannot be changed now.";
}

void DesktopTest::refusedDropsChangeNothing() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(Qt::DropActions, actions);
    QFETCH(bool, loadEnabled);
    QFETCH(QString, reason);
    NewWindow();
    m_window->UserList().Fill(Blocks({7, 8}));
    // Drops follow the Load button: while it is disabled, the same copy that opens elsewhere is
    // turned away.
    m_window->findChild<QPushButton*>(QStringLiteral("LoadUsersButton"))->setEnabled(loadEnabled);
    QMimeData data;
    if (urls.isEmpty())
        data.setText("first.eep");
    else
        data.setUrls(urls);
    const Dropped dropped = Drop(&data, actions);
    QVERIFY(!dropped.Entered);
    QVERIFY(!dropped.Taken);
    QCOMPARE(m_window->statusBar()->currentMessage(), reason);
    QTest::qWait(0); // nothing was queued to open
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{7, 8}));
    QCOMPARE(OpenSteps(), 0);
    QVERIFY(m_dialogs.Log.isEmpty());
}

void DesktopTest::failedDropSaysWhyAsLoadDoes() {
    NewWindow();
    m_window->UserList().Fill(Blocks({7, 8}));
    m_window->Editing().MarkSaved(m_window->UserList());
    std::unique_ptr<QMimeData> data(FileData(Paths({"second.eep", "damaged.eep"})));
    // The drop is taken although one file is damaged, so the failure comes as a message and not as
    // a refusal. Block 100 of the good file must not arrive either.
    QVERIFY(Drop(data.get()).Taken);
    QTRY_COMPARE(m_dialogs.AskedOf("message").size(), 1);
    QVERIFY(m_dialogs.AskedOf("message").first().contains("damaged.eep"));
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{7, 8}));
    QCOMPARE(OpenSteps(), 0);
}

void DesktopTest::portListFollowsTheSystem_data() {
    QTest::addColumn<QString>("extra"); // --port
    QTest::addColumn<QList<SystemPort>>("before");
    QTest::addColumn<QString>("selected"); // a device path, chosen before the change
    QTest::addColumn<QList<SystemPort>>("after");
    QTest::addColumn<QStringList>("texts"); // after "COM1" to "COM4"
    QTest::addColumn<QString>("selectedText");
    using Ports = QList<SystemPort>;
    const SystemPort nameless = Usb("/dev/ttyUSB0", QString());
    QTest::newRow("an adapter plugged in")
        << QString() << Ports{} << "/dev/ttyS0" << Ports{Ftdi} << QStringList{FtdiText} << "COM1";
    // /dev/ttyACM0 is put in front of the entry already there, so the selected --port path moves
    // from index 5 to 6 and must stay selected.
    QTest::newRow("in the system's order, before --port")
        << "/tmp/phone" << Ports{Ftdi} << "/tmp/phone" << Ports{Cable, Ftdi}
        << QStringList{CableText, FtdiText, "/tmp/phone"} << "/tmp/phone";
    QTest::newRow("unplugged") << QString() << Ports{Ftdi, Cable} << "/dev/ttyACM0" << Ports{Cable}
                               << QStringList{CableText} << CableText;
    // An unplugged adapter that is selected keeps its entry and its place, here before the cable;
    // in the row above it was not selected and goes.
    QTest::newRow("the selected one unplugged stays")
        << QString() << Ports{Ftdi, Cable} << "/dev/ttyUSB0" << Ports{Cable}
        << QStringList{FtdiText, CableText} << FtdiText;
    // The path given by --port is kept even unselected, but without the system's product name: the
    // text shrinks from the path with the product to the bare path.
    QTest::newRow("--port stays when the system no longer lists it")
        << "/dev/ttyUSB0" << Ports{Ftdi} << "/dev/ttyS1" << Ports{} << QStringList{"/dev/ttyUSB0"}
        << "COM2";
    QTest::newRow("the product told later") << QString() << Ports{nameless} << "/dev/ttyUSB0"
                                            << Ports{Ftdi} << QStringList{FtdiText} << FtdiText;
    // /dev/ttyS0 adds no entry, as COM1 stands for it already; /dev/ttyS4 has no such name and is
    // listed by its path.
    QTest::newRow("built-in ports beyond COM4 by their path")
        << QString() << Ports{} << "/dev/ttyS3"
        << Ports{BuiltIn("/dev/ttyS0"), BuiltIn("/dev/ttyS4"), nameless}
        << QStringList{"/dev/ttyS4", "/dev/ttyUSB0"} << "COM4";
}

void DesktopTest::portListFollowsTheSystem() {
    QFETCH(QString, extra);
    QFETCH(QList<SystemPort>, before);
    QFETCH(QString, selected);
    QFETCH(QList<SystemPort>, after);
    QFETCH(QStringList, texts);
    QFETCH(QString, selectedText);
    // Set without a signal, as the window reads the ports when it is made.
    m_ports.Now = before;
    NewWindow({.PortPath = extra, .Files = {}});
    SelectPort(selected);
    m_ports.Change(after);
    QCOMPARE(PortTexts(), texts);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(PortBox()->itemText(i), QString("COM%1").arg(i + 1));
    QCOMPARE(PortBox()->currentText(), selectedText);
    // The path has to be the same after the change, even where the entry's index or text is not.
    QCOMPARE(m_window->SelectedPortName(), selected);
}

void DesktopTest::selectionHoldsUnderAnOpenConnection() {
    m_ports.Now = {Ftdi};
    NewWindow();
    SelectPort("/dev/ttyUSB0");
    ShowPhoneState(PhoneState::ServiceReady, false);
    QVERIFY(!PortBox()->isEnabled());
    m_ports.Change({Cable}); // one comes before it, and it is gone from the system
    // Ftdi moves from index 4 to 5, so a selection kept by index would now point to the cable.
    QCOMPARE(PortTexts(), (QStringList{CableText, FtdiText}));
    QCOMPARE(m_window->SelectedPortName(), QString("/dev/ttyUSB0"));
    // The adapter is back: the kept entry is taken over, not listed a second time.
    m_ports.Change({Cable, Ftdi});
    QCOMPARE(PortTexts(), (QStringList{CableText, FtdiText}));
    QCOMPARE(m_window->SelectedPortName(), QString("/dev/ttyUSB0"));
}

void DesktopTest::goneAdapterLeavesOnceDeselected() {
    m_ports.Now = {Ftdi};
    NewWindow();
    SelectPort("/dev/ttyUSB0");
    m_ports.Change({});
    QCOMPARE(PortTexts(), QStringList{FtdiText});
    // Once another port is selected nothing holds the entry. The removal may come after the change
    // of selection, hence the retries.
    SelectPort("/dev/ttyS2");
    QTRY_COMPARE(PortTexts(), QStringList{});
    QCOMPARE(PortBox()->currentText(), QString("COM3"));
}

// Docks matched neither the window's class nor its id with the desktop entry.
void DesktopTest::windowBelongsToItsDesktopEntry() {
    SetProgramIdentity();
    QCOMPARE(QGuiApplication::desktopFileName(), QString("org.dravemot.Dravemot"));
    QFile entry(QStringLiteral(DRAVEMOT_SOURCE_DIR "/packaging/") + DesktopFileName +
                QStringLiteral(".desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    // On X11 the window's class is the application's name.
    QVERIFY2(lines.contains("StartupWMClass=" + QCoreApplication::applicationName()),
             qPrintable(lines.join(u'\n')));
    QVERIFY(lines.contains("Exec=dravemot %F"));
}

void DesktopTest::settingsKeepThePlaceTheFoldThePortAndTheFolder() {
    const QString file = Path("window.conf");
    QFile::remove(file);
    QTemporaryDir folder;
    const QString copy = folder.filePath("kept.eep");
    QVERIFY(WriteEepromFile(copy, Blocks({5})).Ok());
    QSize kept;
    {
        // An INI file of the test's own, so that the user's settings are neither read nor changed.
        // The object goes at the end of the block, which writes the file out for the second run.
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("unknown", 1); // only what the window keeps stays
        NewWindow({}, true);
        m_window->RememberIn(&settings);
        m_window->resize(m_window->width(), 470);
        kept = m_window->size();
        Find<QSplitter>("BlockSplitter")->setSizes({1000, 0});
        // Index 2 is COM3, which is expected back below by its path, /dev/ttyS2.
        PortBox()->setCurrentIndex(2);
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            dialog->selectFile(copy);
            // accept is protected in QFileDialog but can be invoked by name as a slot.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Click("LoadUsersButton");
        QVERIFY(AllAnswered());
        QVERIFY(m_window->close());
    }
    {
        QSettings settings(file, QSettings::IniFormat);
        // allKeys is sorted, so the order here is alphabetical and not that of writing; "unknown"
        // must be gone.
        QCOMPARE(settings.allKeys(),
                 (QStringList{"folder", "port", "window/blockViewFolded", "window/geometry"}));
        NewWindow({}, true);
        // RememberIn also brings back what was kept, so the checks for size, fold and port follow
        // it directly.
        m_window->RememberIn(&settings);
        QCOMPARE(m_window->size(), kept);
        QCOMPARE(Find<QSplitter>("BlockSplitter")->sizes().value(1), 0);
        QCOMPARE(PortBox()->currentData().toString(), QString("/dev/ttyS2"));
        QString startedIn;
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            startedIn = dialog->directory().absolutePath();
            dialog->reject();
        });
        Click("LoadUsersButton");
        // startedIn is filled in by the lambda from the event loop, so it is read only after this
        // wait.
        QVERIFY(AllAnswered());
        QCOMPARE(startedIn, QDir(folder.path()).absolutePath());
        // A port given to the program wins over the one kept.
        NewWindow(StartOptions{QStringLiteral("/tmp/phone"), {}});
        m_window->RememberIn(&settings);
        QCOMPARE(PortBox()->currentData().toString(), QString("/tmp/phone"));
    }
    QVERIFY(QFile::remove(file));
}

void DesktopTest::aSignalClosesAsTheWindowDoes_data() {
    QTest::addColumn<bool>("questionOpen"); // a question of the window's own shows meanwhile
    QTest::newRow("unsaved edits are not asked about") << false;
    QTest::newRow("an open question is closed as its close control does") << true;
}

// SIGTERM, SIGINT and SIGHUP close the window as its close control does, but ask nothing: the
// phone session stops and leaves service mode without a question (see the end-to-end tests).
void DesktopTest::aSignalClosesAsTheWindowDoes() {
    QFETCH(bool, questionOpen);
    // Gives the test a data folder of its own, where the copy of the unsaved edits is looked for
    // below.
    const OwnDataHome home;
    // Only the open question needs a real message box; in the other row the scripted dialogs would
    // log any question asked.
    NewWindow({}, questionOpen);
    m_window->UserList().Fill(Blocks({1, 2})); // never saved
    // Has to be in place before SIGTERM is raised, whose default action would end the test
    // program.
    EndSignals ends;
    QVERIFY(ends.Catching());
    connect(&ends, &EndSignals::EndAsked, m_window.get(), &MainForm::EndBySignal);
    if (questionOpen) {
        // The signal is raised from the event loop once the question shows, so it arrives while
        // the answer is still awaited.
        WhenShown<QMessageBox>([](QMessageBox*) { std::raise(SIGTERM); });
        m_window->UserList().SelectAll();
        Click("DeleteUsersButton");
    } else {
        std::raise(SIGTERM);
    }
    QTRY_VERIFY(!m_window->isVisible());
    // An open question closed as its close control closes it: No.
    QVERIFY(AllAnswered());
    // With the question open, all blocks were selected and Delete was clicked, so a Yes would have
    // emptied the list.
    QCOMPARE(m_window->UserList().Count(), 2);
    QVERIFY(m_dialogs.Log.isEmpty());
    // The phone session is asked exactly once, with confirm false.
    QCOMPARE(m_phone.UnconfirmedCloses, 1);
    // The edits nobody was asked about are kept beside the backups, the phone's list has none.
    const QList<BackupEntry> kept = home.UnsavedCopies();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().PhoneName, QString("users-list-unsaved"));
    QCOMPARE(ReadEepromFile(kept.first().FileName).Blocks, Blocks({1, 2}));
}

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
