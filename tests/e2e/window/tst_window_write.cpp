// SPDX-License-Identifier: GPL-3.0-or-later
// The phone's Save in the window against the virtual phone: the questions before a write, the
// backup, the shorter way, the verify and the ways a write can end unfinished.
#include "ListEditing.h"
#include "PhoneBackups.h"
#include "RowTimeLimit.h"
#include "WindowDriver.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

namespace {

QList<EepromBlock> ById(QList<EepromBlock> blocks) {
    SortByBlockId(blocks);
    return blocks;
}

QList<EepromBlock> Sample() {
    return ById(ReadImage(VirtualPhone::SampleImage()));
}

// The sample with the blocks at these positions changed: their first byte, or their version
// when they have no byte.
QList<EepromBlock> ChangedAt(QList<EepromBlock> blocks, const QList<int>& positions) {
    for (int position : positions) {
        EepromBlock& block = blocks[position];
        if (block.Data.isEmpty())
            block.BlockVer = quint8(block.BlockVer + 1);
        else
            block.Data[0] = char(block.Data[0] ^ 0x5A);
    }
    return blocks;
}

// The block numbers that a full read of these blocks asks for: 0 to the highest EElite number,
// 5000 to the highest EEfull number.
int NumbersOfAFullRead(const QList<EepromBlock>& blocks) {
    int highestLite = 0;
    int highestFull = 4999;
    for (const EepromBlock& block : blocks) {
        if (block.BlockId < 5000)
            highestLite = std::max(highestLite, int(block.BlockId));
        else
            highestFull = std::max(highestFull, int(block.BlockId));
    }
    return highestLite + 1 + highestFull - 4999;
}

const QString Unfinished = QStringLiteral(
    "The phone was erased and %1 of %2 blocks were written%3. The phone's list still holds all "
    "%2 blocks: press \"Init\", then the phone side's \"Save\" to finish. The phone's list is "
    "also saved in FILE. A backup of the phone's earlier blocks is in FILE.");

// What the window says to do when blocks read back otherwise.
const QString VerifyStep = QStringLiteral(
    "The phone's list is as it was: press the phone side's \"Save\" to write it again. If the "
    "same blocks differ again, the phone does not keep them.");

QString HexByte(quint8 byte) {
    return QString::number(byte, 16).toUpper().rightJustified(2, u'0');
}

} // namespace

class WindowWriteTest : public QObject, private WindowDriver {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void phoneBlockNotInTheListAsksForTheErase_data();
    void phoneBlockNotInTheListAsksForTheErase();
    void backupFromAFreshRead();
    void backupThatCannotBeSavedWritesNothing_data();
    void backupThatCannotBeSavedWritesNothing();
    void shorterWayAndNothingChanged();
    void verify_data();
    void verify();
    void unfinishedWriteIsFinishedBySavingAgain_data();
    void unfinishedWriteIsFinishedBySavingAgain();
    void closingDuringAWriteKeepsThePhonesList();

private:
    int Progress() const { return Find<QProgressBar>("ProgressBar")->value(); }
    QList<EepromBlock> PhoneImage() const { return ById(ReadImage(m_image)); }
    // The backups; unfinished: the recovery copies instead.
    QStringList Backups(bool unfinished = false) const;
    // Requests that reached the phone since `from` requests.
    QStringList RequestsSince(qsizetype from) const { return m_phone->Requests().mid(from); }
    // Leaves service mode, so that the phone's log is complete up to the ExitQuery.
    void Exit();
    void StartAndRead();
    // Changes the versions of these rows of the phone's list as the user does: they are marked.
    void EditVersions(const QList<int>& rows);
    void VerifyNoViolations();

    std::unique_ptr<QTemporaryDir> m_dataHome;
};

void WindowWriteTest::initTestCase() {
    PrepareFolder();
}

void WindowWriteTest::init() {
    RowTimeLimit::Start();
    FreshImage();
    // Every test has a backup folder of its own.
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    qputenv("XDG_DATA_HOME", m_dataHome->path().toLocal8Bit());
}

void WindowWriteTest::cleanup() {
    CloseAll();
    RowTimeLimit::Stop();
}

QStringList WindowWriteTest::Backups(bool unfinished) const {
    QStringList names;
    const QDir folder(BackupFolder());
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (name.contains(QLatin1String("_unfinished")) == unfinished)
            names.append(folder.filePath(name));
    }
    return names;
}

void WindowWriteTest::Exit() {
    Click("StartButton");
    QCOMPARE(Status(), QStringLiteral("Stopped."));
    QTRY_VERIFY(m_phone->Requests().contains(QStringLiteral("ExitQuery")));
}

void WindowWriteTest::StartAndRead() {
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    Click("LoadPhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QCOMPARE(m_window->PhoneList().Store().Blocks(), Sample());
}

void WindowWriteTest::EditVersions(const QList<int>& rows) {
    for (int row : rows) {
        const quint8 version = m_window->PhoneList().Store().At(row).BlockVer;
        m_window->Editing().SetVersion(1, row, QString::number((version + 1) % 256));
    }
    QVERIFY(m_window->PhoneList().Model().HasUnsavedEdits());
}

void WindowWriteTest::VerifyNoViolations() {
    QVERIFY2(m_phone->Violations().isEmpty(), qPrintable(m_phone->Violations().join(u'\n')));
}

// --- Before anything is sent ---

void WindowWriteTest::refusalsSendNothing_data() {
    QTest::addColumn<QList<EepromBlock>>("list");
    QTest::addColumn<QString>("message");
    QList<EepromBlock> tooLong = Sample();
    // More than a long BlockDataQuery reply can leave, and the write commands can carry.
    tooLong.append({4321, QByteArray(32768, 'x'), 1});
    QTest::newRow("an empty list: the phone would only be erased")
        << QList<EepromBlock>{}
        << "The phone's list is empty: writing it would only erase the phone.";
    QTest::newRow("a block the write cannot carry")
        << tooLong
        << "Block 4321 holds 32768 bytes, more than the 32767 that a write can carry: nothing "
           "was sent to the phone.";
    QList<EepromBlock> belowZero = Sample();
    belowZero.append({-3, QByteArray("below"), 1});
    QTest::newRow("a block below 0")
        << belowZero
        << "Block -3 has a number below 0: a full read never asks for such numbers, so it could "
           "not be backed up or checked. Delete it from the phone's list to write the others.";
}

void WindowWriteTest::refusalsSendNothing() {
    QFETCH(QList<EepromBlock>, list);
    QFETCH(QString, message);
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    m_window->PhoneList().Fill(list);
    const qsizetype sent = m_phone->Requests().size();
    Click("SavePhonesButton");
    QCOMPARE(m_dialogs.AskedOf(QStringLiteral("message")), QStringList{message});
    QCOMPARE(m_dialogs.Log.size(), 1);
    QCOMPARE(Status(), QStringLiteral("Service mode ready."));
    VerifyServiceControls();
    Exit();
    QCOMPARE(RequestsSince(sent), QStringList{"ExitQuery"});
    QVERIFY(Backups().isEmpty());
    VerifyNoViolations();
}

// --- The questions and the backup ---

void WindowWriteTest::phoneBlockNotInTheListAsksForTheErase_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No: nothing is sent") << false;
    QTest::newRow("Yes: erased and written, after a backup of the blocks read") << true;
}

void WindowWriteTest::phoneBlockNotInTheListAsksForTheErase() {
    QFETCH(bool, yes);
    StartAndRead();
    // One block less than the phone holds: only an erase removes it.
    QList<EepromBlock> list = Sample();
    list.removeAt(7);
    m_window->PhoneList().Fill(list);
    m_dialogs.ConfirmRiskAnswers = {yes};
    const qsizetype sent = m_phone->Requests().size();

    Click("SavePhonesButton");
    // The blocks were known from the read: the backup is made of them before the question
    // that names it, without a second read.
    QCOMPARE(Backups().size(), 1);
    QCOMPARE(ById(ReadImage(Backups().constFirst())), Sample());
    QCOMPARE(m_dialogs.AskedOf(QStringLiteral("confirm risk")),
             QStringList{QStringLiteral("The phone holds 300 blocks; 1 of them (block %1) is not "
                                        "in the phone's list, and only an erase removes it. "
                                        "Erase the phone's EEPROM and write the 299 blocks of the "
                                        "phone's list? A backup of all 300 is in %2.")
                             .arg(Sample().at(7).BlockId)
                             .arg(Backups().constFirst())});
    QCOMPARE(m_dialogs.Log.size(), 1);
    QCOMPARE(Status(), QStringLiteral("Ready"));
    VerifyServiceControls();
    Exit();
    const QStringList requests = RequestsSince(sent);
    if (!yes) {
        QCOMPARE(requests, QStringList{"ExitQuery"});
        QCOMPARE(PhoneImage(), Sample());
        return;
    }
    QCOMPARE(requests.count("EraseEEPQuery"), 1);
    QCOMPARE(requests.count("MaxBlockIdQuery"), 0);
    QCOMPARE(requests.count("WBlockInfoQuery"), 299);
    QCOMPARE(PhoneImage(), list);
    VerifyNoViolations();
}

void WindowWriteTest::backupFromAFreshRead() {
    QVERIFY(StartPhone({"--name", "VP-1"}));
    NewWindow();
    Init();
    const QList<EepromBlock> user{{100, QByteArray("user"), 1}};
    m_window->UserList().Fill(user);
    QList<EepromBlock> list = Sample();
    list.removeAt(0);
    m_window->PhoneList().Fill(list);
    m_dialogs.ChoiceAnswers = {0}; // read the phone first
    m_dialogs.ConfirmRiskAnswers = {true};
    QStringList states;
    When([&] { return Status() == QLatin1String("Reading..."); },
         [&] { states.append(Button("SavePhonesButton")->text()); });

    Click("SavePhonesButton");
    // The erase question came as the choice, Cancel its default; the read answered what the
    // erase replaces, and the erase was asked for again with it.
    const FakeDialogs::Asked& asked = m_dialogs.Log.constFirst();
    QCOMPARE(asked.Kind, QStringLiteral("choice"));
    QCOMPARE(
        asked.Text,
        QStringLiteral("Erase the phone's EEPROM and write the 299 blocks of the phone's list?"));
    QCOMPARE(asked.Answers,
             (QStringList{"Read the phone first", "Write without a backup", "Cancel"}));
    QCOMPARE(asked.DefaultAnswer, 2);
    QCOMPARE(m_dialogs.Log.size(), 2);
    QCOMPARE(m_dialogs.Log.last().Kind, QStringLiteral("confirm risk"));
    QVERIFY2(m_dialogs.Log.last().Text.startsWith(
                 QStringLiteral("The phone holds 300 blocks; 1 of them (block %1) is not in the "
                                "phone's list")
                     .arg(Sample().at(0).BlockId)),
             qPrintable(m_dialogs.Log.last().Text));
    QCOMPARE(states, QStringList{"Stop"}); // the backup read is stopped by Save's own Stop
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QCOMPARE(Backups().size(), 1);
    const QString backup = Backups().constFirst();
    QVERIFY2(QRegularExpression(R"(/VP-1_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.eep$)")
                 .match(backup)
                 .hasMatch(),
             qPrintable(backup));
    QCOMPARE(ById(ReadImage(backup)), Sample());
    QCOMPARE(TransferText(), "Verified: 299 of 299 blocks as written. Backup of the phone's 300 "
                             "blocks: " +
                                 backup);
    // The read went into the backup only; the lists are as they were.
    QCOMPARE(m_window->PhoneList().Store().Blocks(), list);
    QCOMPARE(m_window->UserList().Store().Blocks(), user);
    QCOMPARE(PhoneImage(), list);
    VerifyNoViolations();
}

void WindowWriteTest::backupThatCannotBeSavedWritesNothing_data() {
    QTest::addColumn<bool>("read");
    QTest::newRow("the phone read in this session") << true;
    // Found before the read that the backup would be made of, not after it.
    QTest::newRow("the phone not read: no question, no read") << false;
}

void WindowWriteTest::backupThatCannotBeSavedWritesNothing() {
    QFETCH(bool, read);
    // The data folder cannot be made: a file stands where it would be.
    QFile blocker(QDir(m_dataHome->path()).filePath(QStringLiteral("dravemot")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    if (read) {
        StartAndRead();
    } else {
        QVERIFY(StartPhone());
        NewWindow();
        Init();
    }
    m_window->PhoneList().Fill(ChangedAt(Sample(), {3}));
    m_dialogs.ChoiceAnswers = {0};
    const qsizetype sent = m_phone->Requests().size();
    Click("SavePhonesButton");
    QCOMPARE(m_dialogs.Log.size(), 1);
    const QStringList messages = m_dialogs.AskedOf(QStringLiteral("message"));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.constFirst(), "The backup of the phone's blocks cannot be saved, so nothing "
                                    "was written: the folder " +
                                        BackupFolder() + " cannot be made");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    Exit();
    QCOMPARE(RequestsSince(sent), QStringList{"ExitQuery"});
    QCOMPARE(PhoneImage(), Sample());
    VerifyNoViolations();
}

// --- The shorter way ---

void WindowWriteTest::shorterWayAndNothingChanged() {
    StartAndRead();
    const QList<EepromBlock> list = ChangedAt(Sample(), {10, 150, 290});
    m_window->PhoneList().Fill(list);
    m_dialogs.ChoiceAnswers = {0};
    qsizetype sent = m_phone->Requests().size();

    Click("SavePhonesButton");
    const FakeDialogs::Asked& asked = m_dialogs.Log.constFirst();
    QCOMPARE(asked.Text,
             QStringLiteral("The phone holds 300 blocks; 3 of them differ from the phone's list."));
    QCOMPARE(asked.Answers,
             (QStringList{"Write the 3 changed blocks", "Erase and write all 300", "Cancel"}));
    QCOMPARE(asked.DefaultAnswer, 0);
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QVERIFY2(TransferText().startsWith("Verified: 3 of 3 blocks as written. Backup of the phone's "
                                       "300 blocks: "),
             qPrintable(TransferText()));
    QStringList requests = RequestsSince(sent);
    QCOMPARE(requests.count("EraseEEPQuery"), 0);
    QCOMPARE(requests.count("CollectEEFULLGarbageQuery"), 1);
    QCOMPARE(requests.count("WBlockInfoQuery"), 3);
    // Read back: the three blocks written, nothing else.
    QCOMPARE(requests.count("BlockInfoQuery"), 3);
    QTRY_COMPARE(PhoneImage(), list);
    QCOMPARE(ById(ReadImage(Backups().constFirst())), Sample());

    // The verify left what the phone holds: the same list again writes nothing.
    m_dialogs = FakeDialogs();
    sent = m_phone->Requests().size();
    Click("SavePhonesButton");
    QCOMPARE(m_dialogs.AskedOf(QStringLiteral("message")),
             QStringList{"The phone already holds the 300 blocks of the phone's list: nothing was "
                         "written."});
    QCOMPARE(m_dialogs.Log.size(), 1);

    // One more change since: only that block goes out.
    m_window->PhoneList().Fill(ChangedAt(list, {20}));
    m_dialogs.ChoiceAnswers = {0};
    Click("SavePhonesButton");
    QCOMPARE(
        m_dialogs.Log.last().Text,
        QStringLiteral("The phone holds 300 blocks; 1 of them differs from the phone's list."));
    Exit();
    requests = RequestsSince(sent);
    QCOMPARE(requests.count("WBlockInfoQuery"), 1);
    QCOMPARE(requests.count("EraseEEPQuery"), 0);
    QCOMPARE(requests.count("MaxBlockIdQuery"), 0);
    QCOMPARE(PhoneImage(), ChangedAt(list, {20}));
    VerifyNoViolations();
}

// --- Verify ---

void WindowWriteTest::verify_data() {
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QString>("panel"); // a pattern: the second panel after the write
    QTest::addColumn<QString>("message");
    const QList<EepromBlock> sample = Sample();
    QTest::newRow("every block as written")
        << QStringList{} << "^Verified: 3 of 3 blocks as written\\. Backup of " << QString();
    // The second block written is kept with a wrong byte 3; the third is not kept at all, so
    // the phone still holds it as it was. Either is written once more (the fourth
    // WBlockOKQuery), and the phone gets it wrong again.
    QTest::newRow("a byte stored wrong")
        << QStringList{"--fault", "wrongbyte:WBlockOKQuery:2:3", "--fault",
                       "wrongbyte:WBlockOKQuery:4:3"}
        << "^Verify failed: 1 of 3 blocks read back is not as written\\. Backup of "
        << (QStringLiteral("Verify failed: 1 of 3 blocks read back is not as written:\n"
                           "Block %1: the byte at offset 3 is 0x%2 instead of 0x%3\n") +
            VerifyStep)
               .arg(sample.at(150).BlockId)
               .arg(HexByte(~quint8(sample.at(150).Data.at(3))),
                    HexByte(quint8(sample.at(150).Data.at(3))));
    QTest::newRow("a byte stored wrong once: written again")
        << QStringList{"--fault", "wrongbyte:WBlockOKQuery:2:3"}
        << "^Verified: 3 of 3 blocks as written\\. Backup of .* 1 request repeated after line "
           "errors\\.$"
        << QString();
    QTest::newRow("a block dropped")
        << QStringList{"--fault", "drop:WBlockOKQuery:3", "--fault", "drop:WBlockOKQuery:4"}
        << "^Verify failed: 1 of 3 blocks read back is not as written\\. Backup of "
        << (QStringLiteral("Verify failed: 1 of 3 blocks read back is not as written:\n"
                           "Block %1: version %2 instead of %3\n") +
            VerifyStep)
               .arg(sample.at(290).BlockId)
               .arg(sample.at(290).BlockVer)
               .arg((sample.at(290).BlockVer + 1) % 256);
    // The first block read back is answered late, so that the Stop comes while it is read.
    QTest::newRow("Stop during the verify")
        << QStringList{"--fault", QStringLiteral("delay:BlockInfoQuery:%1:300")
                                      .arg(NumbersOfAFullRead(sample) + 1)}
        << "^Verify stopped: [12] of 3 blocks checked, all as written\\. Backup of " << QString();
}

void WindowWriteTest::verify() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(QString, panel);
    QFETCH(QString, message);
    const bool stop = phoneOptions.join(u' ').contains(QStringLiteral("delay:"));
    QVERIFY(StartPhone(phoneOptions));
    NewWindow();
    QVERIFY(Find<QCheckBox>("VerifyCheck")->isChecked());
    QVERIFY(!Find<QCheckBox>("VerifyCheck")->isEnabled());
    Init();
    QVERIFY(Find<QCheckBox>("VerifyCheck")->isEnabled());
    Click("LoadPhonesButton");
    EditVersions({10, 150, 290});
    const QList<EepromBlock> list = m_window->PhoneList().Store().Blocks();
    m_dialogs.ChoiceAnswers = {0};
    int readBackMaximum = 0;
    When([&] { return Status() == QLatin1String("Verifying..."); },
         [&] {
             readBackMaximum = Find<QProgressBar>("ProgressBar")->maximum();
             QVERIFY(!Find<QCheckBox>("VerifyCheck")->isEnabled());
             if (stop)
                 Click("SavePhonesButton");
         });

    Click("SavePhonesButton");
    QCOMPARE(readBackMaximum, 3); // the progress counts the blocks read back
    QVERIFY2(QRegularExpression(panel).match(TransferText()).hasMatch(),
             qPrintable(TransferText()));
    QCOMPARE(m_dialogs.AskedOf(QStringLiteral("message")),
             message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(Status(), stop ? QStringLiteral("Stopped.") : QStringLiteral("Ready"));
    // The phone's list stays, and "Exit" and "Save" are there to write it again.
    QCOMPARE(m_window->PhoneList().Store().Blocks(), list);
    VerifyServiceControls();
    QCOMPARE(m_window->PhoneList().Model().HasUnsavedEdits(), !message.isEmpty());
    VerifyNoViolations();
}

// --- A write that did not finish ---

void WindowWriteTest::unfinishedWriteIsFinishedBySavingAgain_data() {
    QTest::addColumn<QStringList>("faults"); // none: Stop
    QTest::newRow("stopped after the erase") << QStringList{};
    // The 20th block's WBlockInfoQuery unanswered on each of its five tries.
    QStringList silent;
    for (int request = 20; request < 25; ++request)
        silent << "--fault" << QStringLiteral("silent:WBlockInfoQuery:%1").arg(request);
    QTest::newRow("failing after the erase") << silent;
}

void WindowWriteTest::unfinishedWriteIsFinishedBySavingAgain() {
    QFETCH(QStringList, faults);
    const bool fails = !faults.isEmpty();
    QVERIFY(StartPhone(faults));
    NewWindow();
    Init();
    QList<EepromBlock> list = ChangedAt(Sample(), {5});
    list.removeAt(0);
    m_window->PhoneList().Fill(list);
    m_dialogs.ChoiceAnswers = {0};         // read first, for the backup
    m_dialogs.ConfirmRiskAnswers = {true}; // the read finds a block the list lacks
    if (!fails)
        When([this] { return Status() == QLatin1String("Writing...") && Progress() >= 10; },
             [this] { Click("SavePhonesButton"); });

    Click("SavePhonesButton");
    const QStringList messages = m_dialogs.AskedOf(QStringLiteral("message"));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(Backups().size(), 1);
    QCOMPARE(ById(ReadImage(Backups().constFirst())), Sample());
    const int written = fails ? 19 : int(PhoneImage().size());
    QVERIFY(written >= 10 && written < list.size());
    const QString inPart =
        fails ? QStringLiteral("; block %1 may be written in part").arg(list.at(19).BlockId)
              : QString();
    const QString unfinished = Unfinished.arg(written).arg(list.size()).arg(inPart);
    // The phone's list went to a recovery copy at once, and the second panel keeps warning.
    QCOMPARE(Backups(true).size(), 1);
    QCOMPARE(ReadImage(Backups(true).constFirst()), list);
    const QString warning = QStringLiteral("The phone is half-written: %1 of %2 blocks. Press "
                                           "\"Init\", then \"Save\" to finish.")
                                .arg(written)
                                .arg(list.size());
    QVERIFY2(TransferText().startsWith(warning), qPrintable(TransferText()));
    if (fails) {
        QCOMPARE(WithFiles(messages.constFirst()),
                 QStringLiteral("Error №15 (WBlockInfoQuery)...\nThe phone did not answer "
                                "within %1 ms (asked 5 times).\nThe phone is still in service "
                                "mode. Check the cable, then press \"Init\" again: it finds the "
                                "phone there after a few seconds.\n\n")
                         .arg(ShortBounds().ReplyMs) +
                     unfinished);
        QCOMPARE(Status(), QStringLiteral("Stopped."));
        VerifyIdleControls(true);
        // What survived the failure is copied left and saved before the next Init.
        m_window->PhoneList().SelectAll();
        Click("CopyLeftButton");
        QCOMPARE(m_window->UserList().Store().Blocks(), list);
        const QString copy = m_dir.filePath(QStringLiteral("rescued.eep"));
        m_dialogs.SaveAnswers = {copy};
        Click("SaveUsersButton");
        QCOMPARE(ReadImage(copy), list);
        // The phone stayed in service mode: Init finds it there, answering no probe.
        Init();
        QVERIFY(m_phone->Log().contains(QStringLiteral("probe in service mode")));
    } else {
        QCOMPARE(WithFiles(messages.constFirst()), unfinished);
        QCOMPARE(Status(), QStringLiteral("Stopped."));
        VerifyServiceControls();
    }
    QCOMPARE(PhoneImage().size(), written);
    QVERIFY2(TransferText().startsWith(warning), qPrintable(TransferText()));

    // Save again: the phone is what the stopped write left, so it is erased and written whole.
    m_dialogs = FakeDialogs();
    m_dialogs.ChoiceAnswers = {1};
    Click("SavePhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QCOMPARE(m_dialogs.AskedOf(QStringLiteral("message")), QStringList());
    QCOMPARE(PhoneImage(), ById(list));
    // Written whole: the warning goes; the recovery copy stays, as every backup does.
    QVERIFY2(!TransferText().contains(QLatin1String("half-written")), qPrintable(TransferText()));
    QCOMPARE(Backups(true).size(), 1);
    VerifyNoViolations();
}

// Closed during a write and answered Yes: the phone's list, whose edits are in no file, goes to
// a recovery copy, the closing asks about those edits as it does for the user's list, and a
// Cancel there keeps the window with its warning.
void WindowWriteTest::closingDuringAWriteKeepsThePhonesList() {
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    const QList<EepromBlock> list = ChangedAt(Sample(), {5});
    m_window->UserList().Fill(list);
    m_window->UserList().SelectAll();
    m_window->PhoneList().Fill(Sample());
    m_window->PhoneListAsInPhone();
    m_dialogs.RewriteAnswers = {PromptAnswer::YesForAll};
    Click("CopyRightButton");
    QVERIFY(m_window->PhoneList().Model().HasUnsavedEdits());
    m_window->UserList().Fill({});
    m_dialogs.ChoiceAnswers = {1};         // without a backup: the plain erase and write
    m_dialogs.ConfirmRiskAnswers = {true}; // stop and close
    m_dialogs.SaveChangesAnswers = {SaveAnswer::Cancel, SaveAnswer::Discard};
    bool closed = true;
    When([this] { return Status() == QLatin1String("Writing...") && Progress() >= 5; },
         [&] { closed = m_window->close(); });

    Click("SavePhonesButton");
    QVERIFY(!closed);
    QCOMPARE(m_dialogs.AskedOf(QStringLiteral("confirm risk")),
             QStringList{"Stop the running write after the current block and close? The phone "
                         "will be left half-written. The phone's list will be saved as a "
                         "recovery copy in " +
                         BackupFolder() + ", so that the write can be finished later."});
    QCOMPARE(Backups(true).size(), 1);
    const QString copy = Backups(true).constFirst();
    QCOMPARE(ReadImage(copy), list);
    const int written = int(PhoneImage().size());
    const QStringList messages = m_dialogs.AskedOf(QStringLiteral("message"));
    QCOMPARE(messages,
             QStringList{QStringLiteral("The phone was erased and %1 of 300 blocks were written. "
                                        "The phone's list is saved in %2: after the next start "
                                        "open it in your list (\"Backups...\" finds it), copy its "
                                        "blocks to the phone's list, then press \"Init\" and the "
                                        "phone side's \"Save\" to finish.")
                             .arg(written)
                             .arg(copy)});
    QCOMPARE(m_dialogs.AskedOf(QStringLiteral("save changes")),
             QStringList{"The phone's list has edits that are not saved.\nDo you want to save "
                         "them before closing?"});
    // Cancel: the window stays, in service mode, warning of the half-written phone.
    QVERIFY(m_window->isVisible());
    QVERIFY(m_session->Port()->IsOpen());
    QVERIFY2(TransferText().startsWith(QStringLiteral("The phone is half-written: %1 of 300 "
                                                      "blocks.")
                                           .arg(written)),
             qPrintable(TransferText()));
    // Discard: the phone leaves service mode, then the window closes.
    QVERIFY(!m_window->close());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 5000);
    QTRY_VERIFY(m_phone->Log().contains(QStringLiteral("ExitQuery")));
    VerifyNoViolations();
}

QTEST_MAIN(WindowWriteTest)
#include "tst_window_write.moc"
