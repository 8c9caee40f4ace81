// SPDX-License-Identifier: GPL-3.0-or-later
// The window at any font size and from the keyboard: texts that fit, mnemonics, Return, the tab
// order, Home and End, the file dialogs' endings and folders, and the current row after an open
// and a delete. Real widgets, offscreen.
#include "BlockView.h"
#include "ButtonKeys.h"
#include "CopyFiles.h"
#include "FittedWidgets.h"
#include "FocusRing.h"
#include "ListEditing.h"
#include "QtDialogs.h"
#include "RewritePromtForm.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Armed before the step that opens the dialog, since a dialog run in its own loop can only be
// answered from inside that loop.
void WhenFileDialogShown(std::function<void(QFileDialog*)> action) {
    WhenShown<QFileDialog>(std::move(action));
}

// Chooses the file dialog's kind of file as a user does, by the keyboard, and types a name.
void ChooseAndType(QFileDialog* dialog, int filterSteps, const QString& name) {
    // fileTypeCombo and fileNameEdit are the object names inside Qt's own widget dialog. A native
    // desktop dialog has no such children, and findChild would give null here.
    auto* kinds = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    // Each Down moves one kind further from the one the dialog starts on, so 0 steps keeps that
    // one and 2 steps takes the third when it starts on the first.
    for (int step = 0; step < filterSteps; ++step)
        QTest::keyClick(kinds, Qt::Key_Down);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // The dialog may have put a name in already; typing without clearing would add to it.
    edit->clear();
    QTest::keyClicks(edit, name);
    // Return in the name field accepts the dialog, so the caller's dialog is finished when this
    // returns, unless the dialog refuses the name.
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

// QObject has to be the first base, as moc requires. Qt Test runs initTestCase() once, then init()
// and cleanup() around every test function and every row of its _data() function; a _data() slot
// is tied to its test by name alone, so the two must be renamed together.
class WindowFitTest : public QObject, public WindowTestKit {
    Q_OBJECT

public:
    // The base is built before the members, so m_phone does not exist yet when its address is
    // handed over: the kit may keep the pointer but must not read through it in its constructor.
    // The pointer stays good for all tests because init() assigns to m_phone and never replaces
    // the object.
    WindowFitTest() : WindowTestKit({.Phone = &m_phone}) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textsFitAtAnyFontSize_data();
    void textsFitAtAnyFontSize();
    void smallestWindowFitsA800By480Screen();
    void listsTakeTheExtraRoom();
    void longPortNameIsCutWithItsToolTip();
    void pictureButtonsSayWhatTheyDo();
    void returnPressesTheFocusedButton();
    void mnemonicsPressButtons_data();
    void mnemonicsPressButtons();
    void mnemonicsAreOnePerButtonInEveryState();
    void questionsHaveAltLetters_data();
    void questionsHaveAltLetters();
    void focusIsClearlyMarked();
    void tabFollowsTheWindow_data();
    void tabFollowsTheWindow();
    void homeAndEndGoToTheEnds();
    void saveDialogFilterDecidesTheEnding_data();
    void saveDialogFilterDecidesTheEnding();
    void dialogsOpenInTheLastFolder();
    void editsAreAskedAboutWithoutWaiting_data();
    void editsAreAskedAboutWithoutWaiting();
    void openMakesTheFirstRowCurrent();
    void deleteMakesTheNextRowCurrent_data();
    void deleteMakesTheNextRowCurrent();
    void scanningSaysWhatToDo();

private:
    // Every caption (buttons, check boxes, labels) is drawn whole, and no two controls overlap.
    void VerifyCaptionsFit();
    // The tests poll this with the QTRY macros after they change the current row, so a summary
    // that follows the row a moment later still passes.
    QString Summary() const { return Find<BlockView>("BlockView")->Summary(); }

    // The font as it was before any test changed it: textsFitAtAnyFontSize() scales from it and
    // cleanup() puts it back.
    QFont m_desktopFont;
    // Temporary folders live as long as the test object and are removed with it, so files put
    // there by one test are still there for the next.
    QTemporaryDir m_workDir;
    QTemporaryDir m_files;
    FakePhone m_phone;
};

// The font has to be taken here, before the first test, as textsFitAtAnyFontSize() sets the
// application's font.
void WindowFitTest::initTestCase() {
    m_desktopFont = QApplication::font();
    // Gives block 120 the description "Language selection", which textsFitAtAnyFontSize() reads
    // back from the list's description column.
    EnterWorkFolder(m_workDir, "120\r\nLanguage selection\r\n4\r\n5000\r\nPhonebook\r\n4\r\n");
}

// Fresh fakes for each row: scripted answers, questions asked and click counts of the row before
// would otherwise leak into this one.
void WindowFitTest::init() {
    m_dialogs = FakeDialogs();
    m_phone = FakePhone();
}

// Runs after a failed test too. The window goes first, so that putting the font back does not lay
// out a window about to be deleted.
void WindowFitTest::cleanup() {
    m_window.reset();
    QApplication::setFont(m_desktopFont);
    // Checked here and not in each test, so that a nonzero count fails whichever test raised it.
    QCOMPARE(m_dialogs.Unscripted, 0);
}

// A failing QVERIFY2 returns from this helper only, not from the test that called it. A caller
// that goes on afterwards, in a loop for instance, has to ask QTest::currentTestFailed() itself.
void WindowFitTest::VerifyCaptionsFit() {
    QList<QWidget*> shown;
    QList<QWidget*> all = Find<QWidget>("Canvas")->findChildren<QWidget*>();
    all += Find<QWidget>("StatusBar")->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        // Hidden controls have no geometry worth checking, and a FittedLabel may be cut on
        // purpose; the tests ask it through IsCut() or its tool tip instead.
        if (!widget->isVisible() || qobject_cast<FittedLabel*>(widget))
            continue;
        // A frame's title fits when the frame is no smaller than it may be.
        const bool frame = qobject_cast<QGroupBox*>(widget);
        const bool caption =
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget) || frame;
        if (!caption)
            continue;
        // A group box's size hint covers what is laid out inside it, which says nothing about its
        // title, so the minimum is asked for instead. For buttons and labels the size hint is the
        // room the whole caption wants.
        const int needed = frame ? widget->minimumSizeHint().width() : widget->sizeHint().width();
        QVERIFY2(widget->width() >= needed &&
                     widget->height() >= widget->minimumSizeHint().height(),
                 qPrintable(QStringLiteral("%1 is %2 wide, its caption needs %3")
                                .arg(widget->objectName())
                                .arg(widget->width())
                                .arg(needed)));
        shown.append(widget);
    }
    // Siblings side by side never cover each other.
    for (QWidget* a : shown) {
        // Geometry is in the parent's coordinates, so only controls with the same parent can be
        // compared. Ordering by object name looks at each pair once and leaves out a pair whose
        // names are equal, unnamed ones included.
        for (QWidget* b : shown) {
            if (a != b && a->parentWidget() == b->parentWidget() &&
                a->objectName() < b->objectName())
                QVERIFY2(
                    !a->geometry().intersects(b->geometry()),
                    qPrintable(a->objectName() + QStringLiteral(" covers ") + b->objectName()));
        }
    }
}

// The dpi rows stand for their ratio to 96 dpi: 120 / 96 = 1.25 and 144 / 96 = 1.5.
void WindowFitTest::textsFitAtAnyFontSize_data() {
    QTest::addColumn<double>("growth"); // of the desktop's font
    QTest::newRow("the desktop's font") << 1.0;
    QTest::newRow("120 dpi") << 1.25;
    QTest::newRow("144 dpi") << 1.5;
    QTest::newRow("a large font") << 2.0;
}

void WindowFitTest::textsFitAtAnyFontSize() {
    QFETCH(double, growth);
    QFont font = m_desktopFont;
    font.setPointSizeF(m_desktopFont.pointSizeF() * growth);
    // Set before the window is made, so that every control is built and measured with this font.
    // cleanup() undoes it.
    QApplication::setFont(font);
    NewWindow(StartOptions{QStringLiteral("/dev/ttyUSB0"), {}});
    // Block 120 has a description from the work folder, so the list has a real text to fit in its
    // description column.
    m_window->UserList().Fill({Block(120), Block(5000)});
    m_window->ShowIdentification({QStringLiteral("VirtualPhone"), QStringLiteral("45"),
                                  QStringLiteral("EU-1"), QStringLiteral("4660")});
    // As wide as the texts ask for (a screen that has the room): nothing is cut.
    m_window->resize(m_window->sizeHint());
    // Compared with a hint asked anew each time, as the hint itself can change while the layout
    // settles.
    QTRY_COMPARE(m_window->size(), m_window->sizeHint());
    // Every caption the state table can put on the buttons.
    for (PhoneState state : {PhoneState::StartUp, PhoneState::Probing, PhoneState::ServiceReady,
                             PhoneState::Reading, PhoneState::Writing}) {
        // A new state can change captions and so the sizes asked for. The events are processed
        // before measuring, or the old layout would be checked against the new captions.
        ShowPhoneState(state, false);
        QApplication::processEvents();
        VerifyCaptionsFit();
        // Without this the loop would go on to the next state after a failure, and the first
        // message would be buried under others.
        if (QTest::currentTestFailed())
            return;
    }
    // VerifyCaptionsFit() leaves out fitted labels and looks at no combo box, so these two are
    // asked by name.
    QVERIFY(!Find<FittedLabel>("Label9")->IsCut());
    QVERIFY(!Find<FittedComboBox>("Combo3")->IsCut());
    auto* user = Find<QTableView>("UserEEPList");
    const QModelIndex description = user->model()->index(0, BlockListModel::DescriptionColumn);
    QCOMPARE(description.data().toString(), QString("Language selection"));
    // The size hint is the width the cell's text wants and the visual rectangle the width the
    // column gives it; a narrower column would cut the text.
    QVERIFY(user->sizeHintForIndex(description).width() <= user->visualRect(description).width());

    // At its smallest the captions still fit; only texts with a tool tip may be cut.
    m_window->resize(1, 1);
    // A resize to 1 x 1 is held at the larger of the set minimum and the layout's minimum, taken
    // for width and height apart, which is what expandedTo() gives.
    QTRY_COMPARE(m_window->size(), m_window->minimumSize().expandedTo(m_window->minimumSizeHint()));
    VerifyCaptionsFit();
}

void WindowFitTest::smallestWindowFitsA800By480Screen() {
    NewWindow(StartOptions{QStringLiteral("/dev/ttyUSB0"), {}});
    m_window->UserList().Fill({Block(5000, 600)});
    ShowPhoneState(PhoneState::Reading, false);
    // A long progress text on purpose: the smallest width must not grow with what the status bar
    // has to say.
    m_window->ShowProgress(437, 900,
                           QStringLiteral("block 437 of 900 numbers asked, 145 blocks found, about "
                                          "10 s left"));
    auto* splitter = Find<QSplitter>("BlockSplitter");
    splitter->setSizes({1000, 0}); // the block view folded
    m_window->resize(1, 1);
    QApplication::processEvents();
    // Room left for a title bar and a panel.
    const QSize smallest = m_window->frameGeometry().size();
    // The frame geometry counts the window's own border where there is one. Of the 480 pixels of
    // height, 440 may be used, which leaves 40.
    QVERIFY2(smallest.width() <= 800 && smallest.height() <= 440,
             qPrintable(QStringLiteral("%1 x %2").arg(smallest.width()).arg(smallest.height())));
    VerifyCaptionsFit();
    // The second panel's text may be cut, and its tool tip and the bar's keep it whole.
    auto* transfer = Find<FittedLabel>("StatusBarPanel2");
    // Checked before the tool tip is compared with it: two empty texts would be equal as well.
    QCOMPARE(transfer->text().left(6), QString("block "));
    QCOMPARE(Find<QWidget>("ProgressBar")->toolTip(), transfer->text());
}

void WindowFitTest::listsTakeTheExtraRoom() {
    NewWindow();
    auto* user = Find<QTableView>("UserEEPList");
    auto* phone = Find<QTableView>("PhoneEEPList");
    auto* frame = Find<QGroupBox>("MobileFrame");
    auto* copyLeft = Find<QPushButton>("CopyLeftButton");
    // As drawn: the lists side by side with the copy buttons between them, each side's buttons
    // below its list, the " Mobile " frame between them.
    QVERIFY(qAbs(user->width() - phone->width()) <= 1);
    // Both sides of each comparison are in the parent's coordinates, so this holds only while the
    // lists and the copy buttons share one parent.
    QVERIFY(user->geometry().right() < copyLeft->x() && copyLeft->geometry().right() < phone->x());
    QVERIFY(frame->y() > user->geometry().bottom());
    const QRect userSave = Find<QPushButton>("SaveUsersButton")->geometry();
    const QRect phoneLoad = Find<QPushButton>("LoadPhonesButton")->geometry();
    QVERIFY(userSave.right() < frame->x() && frame->geometry().right() < phoneLoad.x());
    QVERIFY(Find<QPushButton>("StartButton")->x() > Find<QLabel>("Label9")->x());

    // Sizes are kept from before the resize, because the checks below are about the change and not
    // about absolute widths, which depend on the font and the style.
    const QSize before = user->size();
    const QRect frameBefore = frame->geometry();
    m_window->resize(m_window->width() + 200, m_window->height() + 100);
    // Of 200 pixels more, each list takes 100 and the frame none. One pixel either way is allowed,
    // since an odd width cannot be halved. This line polls until the layout is done; the lines
    // after it can then check at once.
    QTRY_VERIFY(qAbs(user->width() - before.width() - 100) <= 1);
    QVERIFY(qAbs(user->width() - phone->width()) <= 1);
    QVERIFY(user->height() > before.height());
    QCOMPARE(frame->size(), frameBefore.size());
    // The list on the left grew by 100, so a frame of unchanged width moves right by the same 100.
    QVERIFY(qAbs(frame->x() - frameBefore.x() - 100) <= 1); // still in the middle
}

void WindowFitTest::longPortNameIsCutWithItsToolTip() {
    const QString device = QStringLiteral(
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-with-a-long-name");
    // The device comes in by the start options, as it is none of the names the box offers by
    // itself, and has to become the current text whole, however little of it is drawn.
    NewWindow(StartOptions{device, {}});
    auto* port = Find<FittedComboBox>("Combo3");
    QCOMPARE(port->currentText(), device);
    QVERIFY2(port->IsCut(), qPrintable(QString::number(port->width())));
    QCOMPARE(port->toolTip(), device);
    // Choosing a short entry has to renew both the tool tip and the cut state; a tip set once at
    // the start would still name the long device.
    port->setCurrentIndex(0);
    QCOMPARE(port->toolTip(), QString("COM1 (/dev/ttyS0)"));
    QVERIFY(!port->IsCut());
}

void WindowFitTest::pictureButtonsSayWhatTheyDo() {
    NewWindow();
    // Gives Alt+Left at the end something to copy: the one block must then arrive in the user's
    // list.
    m_window->PhoneList().Fill(Blocks({7}));
    const std::pair<const char*, QString> buttons[] = {
        {"CopyLeftButton", "Copy the selected blocks to the user's list"},
        {"CopyRightButton", "Copy the selected blocks to the phone's list"}};
    for (const auto& [name, what] : buttons) {
        auto* button = Find<QPushButton>(name);
        // With a picture and no text, the accessible name is all a screen reader can say about the
        // button.
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->accessibleName(), what);
        // Only the beginning is compared, as the tip goes on after it, with the keys for one.
        QVERIFY2(button->toolTip().startsWith(what), qPrintable(button->toolTip()));
    }
    QVERIFY(!Find<QWidget>("ProgressBar")->accessibleName().isEmpty());
    // The tip's keys copy.
    QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::AltModifier);
    QTRY_COMPARE(m_window->UserList().Count(), 1);
}

// Qt lets Return press a push button only if it is the default or an autoDefault one, and outside
// a dialog a button is neither unless told so. The window therefore has to add this itself, and
// the test guards it.
void WindowFitTest::returnPressesTheFocusedButton() {
    NewWindow();
    m_window->UserList().Fill(Blocks({1, 2, 3}));
    auto* selectAll = Find<QPushButton>("SelectAllUsersButton");
    selectAll->setFocus();
    QTest::keyClick(selectAll, Qt::Key_Return);
    QCOMPARE(m_window->UserList().SelectedPositions(), (QList<int>{0, 1, 2}));
    auto* start = Find<QPushButton>("StartButton");
    start->setFocus();
    // The keypad's Enter is a key code of its own and comes with the keypad modifier, so code that
    // looks for Key_Return with no modifier would miss it.
    QTest::keyClick(start, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(m_phone.StartClicks, 1);
    // A held key presses once: its repeats do not press "Stop" right after "Init".
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(start, &repeat);
    QCOMPARE(m_phone.StartClicks, 1);
    ShowPhoneState(PhoneState::Idle, false);
    auto* load = Find<QPushButton>("LoadPhonesButton");
    // A disabled widget drops key events itself, but event filters installed on it still see them,
    // so whatever handles Return in a filter has to look at the enabled state. The count of 0
    // covers both ways.
    QKeyEvent onDisabled(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(load, &onDisabled);
    QCOMPARE(m_phone.LoadClicks, 0);
}

void WindowFitTest::mnemonicsPressButtons_data() {
    // Each row names a state, the button, its bare caption, the Alt key and the caption with its
    // "&". The key must be the letter after the "&": "Ex&it" goes with I.
    QTest::addColumn<PhoneState>("state");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("marked");
    using S = PhoneState;
    QTest::newRow("Init") << S::StartUp << "StartButton"
                          << "Init" << Qt::Key_I << "&Init";
    // One button keeps its letter where its captions share one: Init and Exit both answer to I.
    QTest::newRow("Exit") << S::ServiceReady << "StartButton"
                          << "Exit" << Qt::Key_I << "Ex&it";
    QTest::newRow("Stop Init") << S::Probing << "StartButton"
                               << "Stop" << Qt::Key_P << "Sto&p";
    QTest::newRow("phone's Load") << S::ServiceReady << "LoadPhonesButton"
                                  << "Load" << Qt::Key_O << "L&oad";
    // Load and Stop on this button both answer to O, so the hand finds the same key before and
    // during a read. L is not free for it, as the user's Load has it.
    QTest::newRow("Stop a read") << S::Reading << "LoadPhonesButton"
                                 << "Stop" << Qt::Key_O << "St&op";
    QTest::newRow("phone's Save") << S::ServiceReady << "SavePhonesButton"
                                  << "Save" << Qt::Key_V << "Sa&ve";
    // "Stop" has no V, so this button changes from V to P while writing. The start button's Stop
    // uses P too, but in the probing state, so the two do not meet in these rows.
    QTest::newRow("Stop a write") << S::Writing << "SavePhonesButton"
                                  << "Stop" << Qt::Key_P << "Sto&p";
    QTest::newRow("user's Load") << S::StartUp << "LoadUsersButton"
                                 << "Load" << Qt::Key_L << "&Load";
    QTest::newRow("user's Use selected") << S::StartUp << "Check2"
                                         << "Use selected" << Qt::Key_U << "&Use selected";
    QTest::newRow("phone's Use selected") << S::ServiceReady << "Check3"
                                          << "Use selected" << Qt::Key_C << "Use sele&cted";
}

void WindowFitTest::mnemonicsPressButtons() {
    QFETCH(PhoneState, state);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(Qt::Key, key);
    QFETCH(QString, marked);
    NewWindow();
    ShowPhoneState(state, false);
    auto* pressed = Find<QAbstractButton>(qPrintable(button));
    QCOMPARE(pressed->text(), caption); // the caption itself has no "&"
    // The mark is kept by ButtonKeys and not in the button's text, so both are checked: the text
    // bare, the marked caption with its "&".
    QCOMPARE(m_window->findChild<ButtonKeys*>()->MarkedCaption(pressed), marked);
    int clicks = 0;
    // Counting the clicked signal works for push buttons and check boxes alike and needs no
    // knowledge of what the button does.
    connect(pressed, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
    // One scripted answer that holds no file, so the user's Load ends without opening anything. It
    // is scripted for every row, as the row's button is only a name here.
    m_dialogs.OpenAnswers = {QStringList()};
    // Sent to the list and not to the button: an Alt letter has to work wherever the focus is in
    // the window.
    QTest::keyClick(Find<QTableView>("UserEEPList"), key, Qt::AltModifier);
    QTRY_COMPARE(clicks, 1);
    // Only this row asks for a file. The other rows take back the answer they had no use for.
    if (button == QLatin1String("LoadUsersButton"))
        QCOMPARE(m_dialogs.AskedOf("open").size(), 1);
    else
        m_dialogs.OpenAnswers.clear();
}

void WindowFitTest::mnemonicsAreOnePerButtonInEveryState() {
    NewWindow();
    const ButtonKeys* keys = m_window->findChild<ButtonKeys*>();
    // Walks the states by number, which needs StartUp to be the first and TransferStopped the
    // last, with no gaps between. A state added after TransferStopped is not covered until this
    // bound moves.
    for (int state = int(PhoneState::StartUp); state <= int(PhoneState::TransferStopped); ++state) {
        ShowPhoneState(PhoneState(state), false);
        // Empty again for each state, since a letter may serve different buttons in different
        // states.
        QHash<QChar, QString> taken;
        for (QAbstractButton* button : Find<QWidget>("Canvas")->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty())
                continue;
            // A position in the bare caption, negative when the button has no letter. For the
            // caption marked "Use sele&cted" it is 8, the c.
            const int at = keys->MnemonicAt(button);
            QVERIFY2(at >= 0, qPrintable(button->objectName() + ": " + button->text()));
            const QChar letter = button->text().at(at).toLower();
            // A disabled button must have a letter too, but may share it with another, because it
            // cannot be pressed. The letters are compared in lower case, as Alt does not tell S
            // from s.
            if (button->isEnabled()) {
                QVERIFY2(!taken.contains(letter),
                         qPrintable(button->objectName() + " and " + taken.value(letter)));
                taken.insert(letter, button->objectName());
            }
        }
    }
}

void WindowFitTest::questionsHaveAltLetters_data() {
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("captions"); // with "&" before the Alt letter, in order
    // An index into captions as the row lists them, from 0. In the rewrite prompt 3 is "No for
    // &all", so Alt+A is pressed and NoForAll has to come back.
    QTest::addColumn<int>("pressed");          // the button pressed by its letter
    QTest::addColumn<int>("answer");           // what the question gives then (Yes 0, No 1)
    // Save/Discard/Cancel, the three-way write choice and "Read the phone first" had none.
    QTest::newRow("save changes") << "save changes" << QStringList{"&Save", "&Discard", "&Cancel"}
                                  << 1 << int(SaveAnswer::Discard);
    QTest::newRow("the write's way")
        << "choice way"
        << QStringList{"&Write the 3 changed blocks", "&Erase and write all 300", "&Cancel"} << 1
        << 1;
    QTest::newRow("the backup first")
        << "choice backup"
        << QStringList{"&Read the phone first", "&Write without a backup", "&Cancel"} << 0 << 0;
    QTest::newRow("Yes or No") << "confirm" << QStringList{"&Yes", "&No"} << 1 << 1;
    QTest::newRow("a risk") << "confirm risk" << QStringList{"&Yes", "&No"} << 0 << 0;
    QTest::newRow("a message") << "message" << QStringList{"&OK"} << 0 << 0;
    QTest::newRow("the rewrite prompt")
        << "rewrite" << QStringList{"&Yes", "&No", "Yes &for all", "No for &all", "&Cancel"} << 3
        << int(PromptAnswer::NoForAll);
    // The phone session's questions, shown without a loop of their own.
    QTest::newRow("the write's way, not waited for")
        << "choice way later"
        << QStringList{"&Write the 3 changed blocks", "&Erase and write all 300", "&Cancel"} << 1
        << 1;
    QTest::newRow("a risk, not waited for")
        << "confirm risk later" << QStringList{"&Yes", "&No"} << 1 << 1;
    QTest::newRow("a message, not waited for") << "message later" << QStringList{"&OK"} << 0 << 0;
    QTest::newRow("the rewrite prompt, not waited for")
        << "rewrite later" << QStringList{"&Yes", "&No", "Yes &for all", "No for &all", "&Cancel"}
        << 2 << int(PromptAnswer::YesForAll);
}

void WindowFitTest::questionsHaveAltLetters() {
    QFETCH(QString, question);
    QFETCH(QStringList, captions);
    QFETCH(int, pressed);
    QFETCH(int, answer);
    // Tests that pass true here answer real dialogs on the screen themselves and do not script
    // m_dialogs.
    NewWindow({}, true);
    QStringList shown;
    // Armed before the question is asked, because the waiting rewrite prompt does not return until
    // this has answered it. The captured locals are used while the test function still waits
    // below, so they are alive.
    WhenShown<QDialog>([&](QDialog* dialog) {
        QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
        // In the order the question lists them: by name in the prompt, by place in a box.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            // Buttons with equal names, such as those of a message box that have none, go by their
            // place from left to right; named ones go by name.
            return a->objectName() == b->objectName() ? a->x() < b->x()
                                                      : a->objectName() < b->objectName();
        });
        for (QAbstractButton* button : buttons)
            shown.append(button->text());
        const QString caption = captions.value(pressed);
        // Key codes of letters are those of the capitals, so the letter after the "&" is raised
        // first: "No for &all" gives A and so Qt::Key_A.
        const QChar letter = caption.at(caption.indexOf(u'&') + 1).toUpper();
        dialog->activateWindow();
        // Keys reach the active window only. A failure here leaves the lambda and not the test,
        // which then fails by its own time limit.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Through the dialog's window, as the desktop brings a key.
        QTest::keyClick(dialog->windowHandle(), Qt::Key(letter.unicode()), Qt::AltModifier);
        // A button pressed by its letter shows pressed for a moment first. A box not waited
        // for is deleted once answered.
        const QPointer<QDialog> shownDialog(dialog);
        if (!QTest::qWaitFor([shownDialog] { return !shownDialog || !shownDialog->isVisible(); },
                             5000) &&
            shownDialog)
            shownDialog->reject(); // the letter pressed nothing: fail, never hang
    });
    // The last two arguments are the two ways to ask the rewrite prompt: one returns the answer,
    // the other calls back with it.
    QtDialogs dialogs(
        m_window.get(),
        [this](const QString& text) {
            // This prompt may live on the stack, as AskRewrite() returns only when it has been
            // answered.
            RewritePromtForm prompt(m_window.get());
            return prompt.AskRewrite(text);
        },
        [this](const QString& text, const std::function<void(PromptAnswer)>& answered) {
            // This one has to outlive the call that shows it, so it is on the heap. The window is
            // its parent and would delete it if no answer ever came.
            auto* prompt = new RewritePromtForm(m_window.get());
            prompt->AskRewriteLater(text, [prompt, answered](PromptAnswer given) {
                // The callback runs from within the prompt, so deleting it at once would pull the
                // object out from under its own code; deleteLater() waits for the event loop.
                answered(given);
                prompt->deleteLater();
            });
        });
    int got = -1;
    // Optional, because 0 is a proper answer (Yes, or the first choice) and must be told apart
    // from no answer yet.
    std::optional<int> given; // a question not waited for: its answer, once given
    // A copy is changed, as replaceInStrings() works in place and captions needs its "&" for the
    // handler and the last comparison. The question gets the plain captions, so the letters found
    // on its buttons were put there by the dialog.
    const QStringList plain = QStringList(captions).replaceInStrings("&", "");
    // Every question of the window's own dialogs is shown without waiting, but for the
    // rewrite prompt of the user's copy.
    if (question == "save changes")
        dialogs.AskSaveChangesLater("Dravemot", "edits",
                                    [&given](SaveAnswer answer) { given = int(answer); });
    else if (question.startsWith("choice"))
        dialogs.AskChoiceLater(MessageIcon::None, "Dravemot", {"question", {}, plain, 0},
                               [&given](int answer) { given = answer; });
    else if (question == "confirm")
        dialogs.ConfirmYesNoLater("Dravemot", "question",
                                  [&given](bool yes) { given = yes ? 0 : 1; });
    else if (question.startsWith("confirm risk"))
        dialogs.ConfirmRiskLater("Dravemot", "question",
                                 [&given](bool yes) { given = yes ? 0 : 1; });
    else if (question.startsWith("message"))
        dialogs.ShowMessageLater(MessageIcon::Information, "Dravemot", "said",
                                 [&given] { given = 0; });
    else if (question == "rewrite later")
        dialogs.AskRewriteLater("question", [&given](PromptAnswer answer) { given = int(answer); });
    else
        given = int(dialogs.AskRewrite("question"));
    // For a question not waited for, this is where the events run that show the box, press the
    // letter and bring the answer. The blocking prompt has set it already.
    QTRY_VERIFY_WITH_TIMEOUT(given.has_value(), 5000);
    got = *given;
    QCOMPARE(got, answer);
    std::sort(shown.begin(), shown.end());
    // Only now may captions be sorted: the handler looks up the pressed button by its index in the
    // row's order. Sorting both lists makes the comparison one of texts, whatever places the style
    // gave the buttons.
    std::sort(captions.begin(), captions.end());
    QCOMPARE(shown, captions);
}

// The style's own mark of the focus is faint: a ring in the highlight colour goes round the
// control with the focus, wherever the keyboard takes it.
void WindowFitTest::focusIsClearlyMarked() {
    NewWindow();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto* ring = Find<FocusRing>("FocusRing");
    // Controls of different kinds, as each takes the focus and draws itself in its own way.
    for (const char* name : {"LoadUsersButton", "UserEEPList", "Combo3", "PhoneFind"}) {
        QWidget* target = Find<QWidget>(name);
        target->setFocus(Qt::TabFocusReason);
        // Polled, so the ring may follow the focus a little later. The checks after it are about
        // where it went.
        QTRY_COMPARE(ring->Target(), target);
        QVERIFY(ring->isVisible());
        // A sibling of the control, not a child: a child would be clipped to the control and could
        // not go round it. It also puts both geometries in the same coordinates for the next
        // checks.
        QCOMPARE(ring->parentWidget(), target->parentWidget());
        QVERIFY(ring->geometry().contains(target->geometry()));
        // Together with the line above: the ring holds the control and is larger than it, so some
        // of it shows outside.
        QVERIFY(ring->geometry() != target->geometry());
        // Drawn in the highlight colour, over what lies around the control.
        QApplication::processEvents();
        const QImage picture = m_window->grab().toImage();
        // A point on the ring's top side, halfway along and one pixel in, put into the window's
        // coordinates.
        const QPoint edge = ring->mapTo(m_window.get(), QPoint(ring->width() / 2, 1));
        // The grabbed picture is in device pixels. At a ratio of 2 the point (50, 10) is pixel
        // (100, 20).
        const QColor drawn = picture.pixelColor(edge * picture.devicePixelRatio());
        const QColor highlight = ring->palette().color(QPalette::Active, QPalette::Highlight);
        // Hue is a degree on the colour circle and saturation goes to 255. Some difference in hue
        // is allowed for blending at the edge; the saturation rules out a grey, which has no hue
        // to compare.
        QVERIFY2(qAbs(drawn.hue() - highlight.hue()) < 20 && drawn.saturation() > 60,
                 qPrintable(QStringLiteral("%1: %2 drawn, %3 wanted")
                                .arg(name, drawn.name(), highlight.name())));
    }
    // Hidden, the control gives the focus and the ring to the next one.
    QWidget* hidden = Find<QWidget>("PhoneFind");
    // Qt moves the focus on when the focused widget is hidden, without a key or a click, and the
    // ring must not stay round the empty place.
    hidden->hide();
    QTRY_VERIFY(ring->Target() != hidden);
    QCOMPARE(ring->Target(), QApplication::focusWidget());
    QVERIFY(ring->geometry().contains(ring->Target()->geometry()));
}

void WindowFitTest::tabFollowsTheWindow_data() {
    QTest::addColumn<PhoneState>("state");
    QTest::addColumn<bool>("filled");    // both lists hold blocks, a block is in the dump
    QTest::addColumn<bool>("backwards"); // Shift+Tab
    QTest::addColumn<QStringList>("order");
    QTest::newRow("at start-up") << PhoneState::StartUp << false << false
                                 << QStringList{"UserFind",
                                                "UserEEPList",
                                                "SelectAllUsersButton",
                                                "DeleteUsersButton",
                                                "LoadUsersButton",
                                                "SaveUsersButton",
                                                "Check2",
                                                "CopyLeftButton",
                                                "CopyRightButton",
                                                "StartButton",
                                                "Combo3",
                                                "PhoneFind",
                                                "PhoneEEPList",
                                                "SelectAllPhonesButton",
                                                "DeletePhonesButton"};
    // Starts at a button in the middle and goes on to the phone's side, where the buttons that
    // were disabled at start-up now have their places in the order.
    QTest::newRow("in service mode") << PhoneState::ServiceReady << false << false
                                     << QStringList{"CopyRightButton",
                                                    "StartButton",
                                                    "PhoneFind",
                                                    "PhoneEEPList",
                                                    "SelectAllPhonesButton",
                                                    "DeletePhonesButton",
                                                    "LoadPhonesButton",
                                                    "SavePhonesButton",
                                                    "VerifyCheck",
                                                    "Check3"};
    // Tab used to walk a list holding blocks cell by cell, never out of it, and so did the dump.
    QTest::newRow("lists holding blocks are left by Tab")
        << PhoneState::ServiceReady << true << false
        << QStringList{"UserFind", "UserEEPList", "SelectAllUsersButton", "DeleteUsersButton"};
    QTest::newRow("and by Shift+Tab")
        << PhoneState::ServiceReady << true << true
        << QStringList{"SelectAllPhonesButton", "PhoneEEPList", "PhoneFind", "StartButton"};
    QTest::newRow("the dump: its bytes, its text, then out")
        << PhoneState::ServiceReady << true << false
        << QStringList{"HexDump", "HexDump", "UserFind"};
}

void WindowFitTest::tabFollowsTheWindow() {
    QFETCH(PhoneState, state);
    QFETCH(bool, filled);
    QFETCH(bool, backwards);
    QFETCH(QStringList, order);
    NewWindow();
    ShowPhoneState(state, false);
    if (filled) {
        m_window->UserList().Fill(Blocks({1, 2, 3}));
        m_window->PhoneList().Fill(Blocks({1, 2, 3}));
        // Selects the block in row 1 and makes it current, which brings it into the dump. The
        // selection is checked again at the end.
        ClickRow(Find<QTableView>("UserEEPList"), 1);
        QTRY_VERIFY(Summary().startsWith("User's list: block 2,"));
    }
    QWidget* first = Find<QWidget>(qPrintable(order.first()));
    first->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QStringList visited{order.first()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        // Shift+Tab arrives from a keyboard as Backtab with Shift held, so it is sent that way.
        // The key goes to whatever has the focus now, as each step depends on where the last one
        // landed.
        QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        // Only names are kept, so a widget that uses a Tab within itself appears twice, as HexDump
        // does.
        visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited, order);
    if (filled) // passing through changed no selection
        QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{1});
}

void WindowFitTest::homeAndEndGoToTheEnds() {
    NewWindow();
    m_window->UserList().Fill(Blocks({1, 2, 3, 4, 5}));
    auto* user = Find<QTableView>("UserEEPList");
    // A row in the middle, so that both End and Home have somewhere to go.
    ClickRow(user, 2);
    QTest::keyClick(user, Qt::Key_End);
    QCOMPARE(user->currentIndex().row(), 4);
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{4});
    QTest::keyClick(user, Qt::Key_Home);
    QCOMPARE(user->currentIndex().row(), 0);
    QCOMPARE(m_window->UserList().SelectedPositions(), QList<int>{0});
    // Shift extends from the row Home left, row 0, to the last one, so all five are selected and
    // row 4 is current, which is block 5.
    QTest::keyClick(user, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(m_window->UserList().SelectedPositions(), (QList<int>{0, 1, 2, 3, 4}));
    QTRY_VERIFY(Summary().startsWith("User's list: block 5,"));
}

void WindowFitTest::saveDialogFilterDecidesTheEnding_data() {
    QTest::addColumn<int>("filterSteps"); // from the first kind of file down
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("EEPROM file") << 0 << "copy" << QStringList{"copy.eep"};
    // One name typed, two files written: this kind and the next are a pair of files with different
    // endings.
    QTest::newRow("binary block data") << 1 << "copy" << QStringList{"copy.bin", "copy.bid"};
    QTest::newRow("HEX text block data") << 2 << "copy" << QStringList{"copy.txt", "copy.tid"};
    // The second kind is chosen, yet the typed ending is kept: one .eep file, and no .bin or .bid.
    QTest::newRow("an ending typed wins") << 1 << "copy.eep" << QStringList{"copy.eep"};
}

void WindowFitTest::saveDialogFilterDecidesTheEnding() {
    QFETCH(int, filterSteps);
    QFETCH(QString, typed);
    QFETCH(QStringList, written);
    QTemporaryDir folder;
    NewWindow({}, true);
    m_window->UserList().Fill(Blocks({52}));
    m_window->Editing().MarkSaved(m_window->UserList()); // the open asks nothing
    // The dialog starts in the folder of the last file: one opened from there.
    const QString opened = folder.filePath(QStringLiteral("opened.eep"));
    QVERIFY(WriteEepromFile(opened, {Block(52)}).Ok());
    WhenFileDialogShown([&](QFileDialog* dialog) {
        dialog->selectFile(opened);
        // accept() is a protected slot of QFileDialog, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    Click("LoadUsersButton");
    QVERIFY(AllAnswered());
    // Save would write to the copy opened: "Save as" asks for a name.
    WhenFileDialogShown([&](QFileDialog* dialog) { ChooseAndType(dialog, filterSteps, typed); });
    Find<QAction>("SaveAsAction")->trigger();
    QVERIFY(AllAnswered());
    QStringList made = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    // The file opened above is in the same folder and is not a result of saving.
    made.removeOne(QStringLiteral("opened.eep"));
    // The folder lists by name, where copy.bid comes before copy.bin, while the rows name them the
    // other way round.
    written.sort();
    QCOMPARE(made, written);
}

void WindowFitTest::dialogsOpenInTheLastFolder() {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("first/other")));
    const QString first = folder.filePath(QStringLiteral("first"));
    const QString other = folder.filePath(QStringLiteral("first/other"));
    NewWindow({}, true);
    m_window->UserList().Fill(Blocks({52}));
    QString startedIn;
    // Saved under a name typed with a folder: the next dialog starts in that folder.
    WhenFileDialogShown([&](QFileDialog* dialog) {
        // The dialog stands in "first" and the name typed leads on into "other". Remembering the
        // folder the dialog showed, and not that of the file, would give "first" and fail.
        dialog->setDirectory(first);
        ChooseAndType(dialog, 0, QStringLiteral("other/copy"));
    });
    Click("SaveUsersButton");
    QVERIFY(AllAnswered());
    // The name was typed without an ending, so the first kind of file has added .eep.
    QVERIFY(QFile::exists(other + QStringLiteral("/copy.eep")));
    WhenFileDialogShown([&](QFileDialog* dialog) {
        // Read while the dialog is open, then the dialog is left without choosing, since only its
        // starting folder matters.
        startedIn = dialog->directory().absolutePath();
        dialog->reject();
    });
    Click("LoadUsersButton");
    QVERIFY(AllAnswered());
    QCOMPARE(startedIn, QDir(other).absolutePath());
}

void WindowFitTest::editsAreAskedAboutWithoutWaiting_data() {
    QTest::addColumn<QString>("action"); // "close" the window, or "load" a copy over the edits
    QTest::addColumn<QString>("edited"); // the lists edited: "user", "both"
    // Each box's answer in turn: a button's caption, "Escape", or "close" (its close control).
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("done"); // closed, or the copy opened
    QTest::newRow("close, discarded") << "close"
                                      << "user" << QStringList{"Discard"} << true;
    QTest::newRow("close, saved") << "close"
                                  << "user" << QStringList{"Save"} << true;
    QTest::newRow("close, Escape") << "close"
                                   << "user" << QStringList{"Escape"} << false;
    QTest::newRow("close, its close control") << "close"
                                              << "user" << QStringList{"close"} << false;
    QTest::newRow("close, the user's discarded, the phone's cancelled")
        << "close"
        << "both" << QStringList{"Discard", "Cancel"} << false;
    QTest::newRow("close, both discarded") << "close"
                                           << "both" << QStringList{"Discard", "Discard"} << true;
    QTest::newRow("load, discarded") << "load"
                                     << "user" << QStringList{"Discard"} << true;
    QTest::newRow("load, cancelled") << "load"
                                     << "user" << QStringList{"Cancel"} << false;
}

// Closing and Load ask about edits not saved in a box not waited for; the window closes, or the
// copy opens, once the answers let it.
void WindowFitTest::editsAreAskedAboutWithoutWaiting() {
    QFETCH(QString, action);
    QFETCH(QString, edited);
    QFETCH(QStringList, answers);
    QFETCH(bool, done);
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("other.eep"));
    QVERIFY(WriteEepromFile(copy, {Block(77)}).Ok());
    NewWindow({}, true);
    m_window->show();
    // Both lists are filled and marked as saved, so that only the versions set below count as
    // edits.
    for (BlockList* list : {&m_window->UserList(), &m_window->PhoneList()}) {
        list->Fill(Blocks({1, 2}));
        m_window->Editing().MarkSaved(*list);
    }
    // The first argument picks the list: 0 is the user's, 1 the phone's, as the questions expected
    // further down show.
    m_window->Editing().SetVersion(0, 0, QStringLiteral("9"));
    if (edited == "both")
        m_window->Editing().SetVersion(1, 0, QStringLiteral("9"));
    QStringList asked;
    // A std::function, because the handler has to arm itself again for the next box and a plain
    // lambda cannot name itself.
    std::function<void(QMessageBox*)> answer = [&](QMessageBox* box) {
        asked.append(box->text());
        // The text was added just before, so the first box finds a count of 1 and takes answer 0.
        const QString given = answers.value(asked.size() - 1);
        // What comes next is armed before this box is answered, since the answer can bring it up
        // at once: a file dialog after Save, otherwise another box while answers remain.
        if (given == "Save")
            WhenFileDialogShown([&](QFileDialog* dialog) {
                dialog->setDirectory(folder.path());
                ChooseAndType(dialog, 0, QStringLiteral("kept"));
            });
        else if (asked.size() < answers.size())
            WhenShown<QMessageBox>(answer);
        if (given == "Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (given == "close")
            box->close();
        else
            QTest::mouseClick(box->button(given == "Save"      ? QMessageBox::Save
                                          : given == "Discard" ? QMessageBox::Discard
                                                               : QMessageBox::Cancel),
                              Qt::LeftButton);
    };
    WhenShown<QMessageBox>(answer);
    if (action == "close") {
        // close() gives false when the window refuses to go for now. Once the answers allow it,
        // the window closes by itself, which is checked at the end.
        QVERIFY(!m_window->close()); // the question is shown, not waited for
    } else {
        WhenFileDialogShown([&](QFileDialog* dialog) {
            dialog->selectFile(copy);
            QMetaObject::invokeMethod(dialog, "accept");
            WhenShown<QMessageBox>(answer);
        });
        Click("LoadUsersButton");
    }
    QVERIFY(AllAnswered());
    QCOMPARE(asked.size(), answers.size());
    const QString before = action == "close" ? "closing" : "opening another copy";
    QCOMPARE(asked.first(), "The user's list has edits that are not saved.\nDo you want to save "
                            "them before " +
                                before + "?");
    // The user's list is asked about first, then the phone's, and only if the first answer did not
    // stop the closing.
    if (edited == "both")
        QCOMPARE(asked.at(1), "The phone's list has edits that are not saved.\nDo you want to "
                              "save them before closing?");
    // Saving really wrote the list: two blocks, under the name typed in the handler and with the
    // ending the dialog added.
    if (answers.first() == "Save")
        QCOMPARE(ReadEepromFile(folder.filePath("kept.eep")).Blocks.size(), 2);
    const QList<int> opened{77};
    // The window must be gone exactly when the row says done. For a load, the list must hold block
    // 77 alone when done, and anything else when cancelled.
    if (action == "close")
        QCOMPARE(m_window->isVisible(), !done);
    else
        QCOMPARE(Ids(m_window->UserList()) == opened, done);
}

void WindowFitTest::openMakesTheFirstRowCurrent() {
    NewWindow();
    const QString copy = m_files.filePath(QStringLiteral("copy.eep"));
    // Written out of order on purpose: row 0 must show block 100, so the list is in order of block
    // number and the first row is not simply the first one written.
    QVERIFY(WriteEepromFile(copy, {Block(300), Block(100), Block(200)}).Ok());
    m_window->PhoneList().Fill(Blocks({7, 8}));
    // Puts the block view on the phone's list first, so the open has to bring it over to the
    // user's.
    ClickRow(Find<QTableView>("PhoneEEPList"), 1);
    QTRY_VERIFY(Summary().startsWith("Phone's list: block 8,"));
    m_dialogs.OpenAnswers = {{copy}};
    Click("LoadUsersButton");
    auto* user = Find<QTableView>("UserEEPList");
    QCOMPARE(user->currentIndex().row(), 0);
    QTRY_VERIFY2(Summary().startsWith("User's list: block 100,"), qPrintable(Summary()));
}

void WindowFitTest::deleteMakesTheNextRowCurrent_data() {
    QTest::addColumn<QList<int>>("deleted"); // rows of 10, 20, 30, 40, 50
    QTest::addColumn<int>("current");        // row afterwards, -1 none
    QTest::addColumn<QString>("shown");      // the block view's summary begins so
    QTest::newRow("one") << QList<int>{1} << 1 << "User's list: block 30,";
    // Rows 1 and 3 go, leaving 10, 30, 50. The row after the last deleted one was row 4, block 50;
    // two rows above it are gone, so it is now row 2.
    QTest::newRow("apart") << QList<int>{1, 3} << 2 << "User's list: block 50,";
    // Nothing follows rows 3 and 4, so the current row falls back to the last one left: row 2,
    // block 30.
    QTest::newRow("the last ones") << QList<int>{3, 4} << 2 << "User's list: block 30,";
    QTest::newRow("all") << QList<int>{0, 1, 2, 3, 4} << -1 << "";
}

void WindowFitTest::deleteMakesTheNextRowCurrent() {
    QFETCH(QList<int>, deleted);
    QFETCH(int, current);
    QFETCH(QString, shown);
    NewWindow();
    m_window->UserList().Fill(Blocks({10, 20, 30, 40, 50}));
    auto* user = Find<QTableView>("UserEEPList");
    ClickRow(user, deleted.first());
    // The first click selects one row alone, the clicks with Ctrl add the others to it.
    for (int row : deleted.mid(1))
        ClickRow(user, row, Qt::ControlModifier);
    m_dialogs.ConfirmAnswers = {true};
    Click("DeleteUsersButton");
    QCOMPARE(user->currentIndex().row(), current);
    QVERIFY(m_window->UserList().SelectedPositions().isEmpty()); // the selection is not set again
    QTRY_COMPARE(Summary().left(shown.size()), shown);
    // Undo gives the rows and the selection back, redo the row current after the delete.
    QTest::keyClick(user, Qt::Key_Z, Qt::ControlModifier);
    // After the undo the selection must hold the rows as they were before the delete, in ascending
    // order, which is how the data rows list them.
    QCOMPARE(m_window->UserList().SelectedPositions(), deleted);
    QTest::keyClick(user, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(user->currentIndex().row(), current);
}

void WindowFitTest::scanningSaysWhatToDo() {
    NewWindow();
    ShowPhoneState(PhoneState::Probing, false);
    QCOMPARE(m_window->StatusText(), QString("Scanning..."));
    QCOMPARE(Find<QLabel>("StatusBarPanel2")->text(),
             QString("Switch the phone on in its boot loader."));
    // The hint belongs to the probing state only; when the next state has nothing to tell, the
    // panel has to be emptied and not keep the old text.
    ShowPhoneState(PhoneState::SendingBoot, false);
    QCOMPARE(Find<QLabel>("StatusBarPanel2")->text(), QString());
}

// Makes a main() with a QApplication, as widgets need. The .moc file is included below because the
// class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(WindowFitTest)
#include "tst_windowfit.moc"
