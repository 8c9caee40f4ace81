// SPDX-License-Identifier: GPL-3.0-or-later
// The fault matrix through the window: real widgets, the real serial port, phonesim --strict.
#include "CopyFiles.h"
#include "FaultTable.h"
#include "RowTimeLimit.h"
#include "WindowDriver.h"

#include <QCheckBox>
#include <QElapsedTimer>

namespace {

// Drives the main window through each row of the shared fault table, with a virtual phone that has
// the row's faults switched on. A row fills both block lists with known content, clicks the button
// for its command and compares the message, the controls, the lists and the time taken with what
// the row predicts. After a success it also leaves service mode. The phone's image is compared
// once the phone has ended, and a last Init in the same window shows that the session can be used
// again.
QByteArray FileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The data and the 99 are markers that tell a block left alone from one read anew. The order
// follows SelectedReadIds(), which ExpectedPhoneList() relies on.
QList<EepromBlock> StaleSelection() {
    QList<EepromBlock> stale;
    for (qint16 id : SelectedReadIds())
        stale.append({id, QByteArray("stale"), 99});
    return stale;
}

bool IsWrite(Moment moment) {
    return moment == Moment::FullWrite || moment == Moment::SelectedWrite;
}

bool HangsUp(const FaultRow& row) {
    return row.Faults.filter(QStringLiteral("hangup:")).size() > 0;
}

} // namespace

// QObject has to stay the first base, as moc requires. WindowDriver brings the window, session,
// phone and dialogs used below.
class FaultWindowTest : public QObject, private WindowDriver {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fault_data();
    void fault();

private:
    // The phone's list before the command, and its selection and "Use selected".
    QList<EepromBlock> PreparePhoneList(const FaultRow& row);
    QList<EepromBlock> ExpectedPhoneList(const FaultRow& row, const QList<EepromBlock>& before,
                                         const QList<EepromBlock>& image) const;
    void VerifyEnding(const FaultRow& row);
    void VerifyIdle(bool afterFailure = false);
    void VerifyServiceReady();

    QList<EepromBlock> m_sample;
};

void FaultWindowTest::initTestCase() {
    PrepareFolder();
    // A check that fails inside PrepareFolder() returns from that function alone, so the failure
    // is asked for here.
    if (QTest::currentTestFailed())
        return;
    m_sample = ById(ReadImage(VirtualPhone::SampleImage()));
    QVERIFY(!m_sample.isEmpty());
}

void FaultWindowTest::init() {
    RowTimeLimit::Start();
    FreshImage();
}

void FaultWindowTest::cleanup() {
    CloseAll();
    RowTimeLimit::Stop();
}

QList<EepromBlock> FaultWindowTest::PreparePhoneList(const FaultRow& row) {
    BlockList& list = m_window->PhoneList();
    switch (row.At) {
    case Moment::Init:
    case Moment::FullRead:
        // Starting from a full list makes a failed full read show: the list must end up empty.
        list.Fill(m_sample);
        break;
    case Moment::SelectedRead:
        list.Fill(StaleSelection());
        list.SelectAll();
        break;
    case Moment::FullWrite:
        list.Fill(BlocksToWrite());
        break;
    case Moment::SelectedWrite:
        list.Fill(BlocksToWrite());
        // Fill() leaves the first row selected and SelectRow() adds to the selection, so without
        // this row 0 would be written too.
        list.Selection().clear();
        for (int position : SelectedWritePositions())
            list.SelectRow(position);
        break;
    }
    const bool useSelected = row.At == Moment::SelectedRead || row.At == Moment::SelectedWrite;
    Find<QCheckBox>("Check3")->setChecked(useSelected);
    // Taken after the filling, as the state that the command is measured against.
    return list.Store().Blocks();
}

QList<EepromBlock> FaultWindowTest::ExpectedPhoneList(const FaultRow& row,
                                                      const QList<EepromBlock>& before,
                                                      const QList<EepromBlock>& image) const {
    if (row.At == Moment::FullRead) {
        // A failed full read leaves nothing half read.
        return row.CliExit == Succeeds ? Without(image, row.LeftOut) : QList<EepromBlock>{};
    }
    // Init and both writes leave the phone's list as it was, whether they succeed or fail.
    if (row.At != Moment::SelectedRead)
        return before;
    // The blocks read before the failure keep their new data.
    QList<EepromBlock> after = before;
    // Done counts from the top of the list: with 2, the first two blocks take the image's data and
    // the rest stay stale. For a success it has to cover the whole selection.
    for (int k = 0; k < row.Done; ++k) {
        for (const EepromBlock& block : image) {
            if (block.BlockId == after[k].BlockId)
                after[k] = block;
        }
    }
    return after;
}

void FaultWindowTest::VerifyIdle(bool afterFailure) {
    QCOMPARE(Status(), QStringLiteral("Stopped."));
    VerifyIdleControls(afterFailure);
}

void FaultWindowTest::VerifyServiceReady() {
    VerifyServiceControls();
    QVERIFY(m_session->Port()->IsOpen());
}

// The message (or the silence) and the state the window is left in.
void FaultWindowTest::VerifyEnding(const FaultRow& row) {
    QVERIFY(!m_session->CommandRunning());
    const QStringList messages = m_dialogs.AskedOf(QStringLiteral("message"));
    if (row.Message.isEmpty()) {
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
    } else {
        QCOMPARE(messages.size(), 1);
        const QStringList lines = messages.first().split(u'\n');
        // The link's message, what was wrong in plain words, then what to do next; a write
        // tells besides, after an empty line, where it left the phone.
        QCOMPARE(lines.size(), IsWrite(row.At) ? 5 : 3);
        QCOMPARE(lines.at(0), FirstLine(row, m_linkPath));
        QVERIFY2(WindowReasonFits(row, lines.at(1)), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).contains(QStringLiteral("press \"Init\"")), qPrintable(lines.at(2)));
        // Index 3 is the empty line. Just the start is compared, because the advice on how to
        // finish follows the facts.
        if (IsWrite(row.At))
            QVERIFY2(lines.at(4).startsWith(UnfinishedWriteFacts(row)), qPrintable(lines.at(4)));
        QCOMPARE(m_dialogs.Log.last().Title, QStringLiteral("Dravemot"));
    }
    // The controls are checked as after a failure only when the link failed; other unsuccessful
    // endings are held to the plain idle state.
    if (row.CliExit != Succeeds)
        return VerifyIdle(row.CliExit == LinkFails);
    QVERIFY2(RepeatsFit(row, TransferText()), qPrintable(TransferText()));
    QCOMPARE(Status(), row.At == Moment::Init ? QStringLiteral("Service mode ready.")
                                              : QStringLiteral("Ready"));
    VerifyServiceReady();
    if (row.At == Moment::Init) {
        QCOMPARE(Shown("Label9"), row.PhoneName);
        QCOMPARE(Shown("Label10"), row.SwVersion);
    }
}

void FaultWindowTest::fault_data() {
    QTest::addColumn<int>("index");
    for (int index = 0; index < FaultRows().size(); ++index)
        QTest::newRow(FaultRows().at(index).Name) << index;
}

void FaultWindowTest::fault() {
    QFETCH(int, index);
    const FaultRow& row = FaultRows().at(index);
    // Read before the phone starts, to have the bytes from before the command.
    const QByteArray imageBefore = FileContent(m_image);
    QVERIFY(StartPhone(FaultOptions(row)));
    NewWindow();
    LinkBounds bounds = ShortBounds();
    bounds.Retries = row.Retries;
    // NewWindow() has made the session by now, and the bounds must be set before Init talks to the
    // phone.
    m_session->SetBounds(bounds);
    // No command may touch the user's list, so one known block there is enough to show a stray
    // change.
    const QList<EepromBlock> userBlocks{{100, QByteArray("user"), 1}};
    m_window->UserList().Fill(userBlocks);
    // Reads and writes need a phone already in service mode; in an Init row, Init itself is the
    // command under test.
    if (row.At != Moment::Init)
        Init();
    if (QTest::currentTestFailed())
        return;
    const QList<EepromBlock> phoneBefore = PreparePhoneList(row);
    // A full write without a backup: the plain erase and write that the faults are aimed at.
    m_dialogs.ChoiceAnswers = {1};
    const char* command = row.At == Moment::Init ? "StartButton"
                          : IsWrite(row.At)      ? "SavePhonesButton"
                                                 : "LoadPhonesButton";

    QElapsedTimer clock;
    clock.start();
    // Expected to return once the command has ended: the time is taken right after it, and
    // VerifyEnding() first checks that nothing is running.
    Click(command);
    const qint64 took = clock.elapsed();

    VerifyEnding(row);
    if (QTest::currentTestFailed())
        return;
    // Judged afterwards, so this bound reports a slow command but cannot interrupt one that hangs.
    const int longest = LongestExpectedMs(row, ShortBounds());
    QVERIFY2(took <= longest,
             qPrintable(QStringLiteral("%1 ms, bound %2 ms").arg(took).arg(longest)));
    QCOMPARE(m_window->UserList().Store().Blocks(), userBlocks);
    QCOMPARE(m_window->PhoneList().Store().Blocks(), ExpectedPhoneList(row, phoneBefore, m_sample));
    if (row.CliExit == Succeeds) {
        Click("StartButton"); // Exit
        VerifyIdle();
        // The phone logs it once it has read it.
        QTRY_VERIFY(m_phone->Log().contains(QStringLiteral("0E 01 0F 04")));
    }

    QVERIFY2(m_phone->Violations().isEmpty(), qPrintable(m_phone->Violations().join(u'\n')));
    // The phone that hung up has ended by itself; stopping the others lets them finish saving.
    QCOMPARE(HangsUp(row) ? m_phone->WaitForEnd() : m_phone->Stop(), 0);
    // Both comparisons need the phone to have ended above, since it saves its image on the way
    // out.
    if (NothingWritten(row))
        QCOMPARE(FileContent(m_image), imageBefore);
    else
        QCOMPARE(ById(ReadImage(m_image)), ExpectedImage(row, m_sample));

    // A fresh phone on the same port: the next Init works.
    QVERIFY(StartPhone());
    // Uses the same window and session as the row, so whatever a failure left behind in them would
    // show here.
    Init();
    VerifyServiceReady();
    QVERIFY2(m_phone->Violations().isEmpty(), qPrintable(m_phone->Violations().join(u'\n')));
}

// Widgets need a QApplication, which this main creates, unlike the guiless one.
QTEST_MAIN(FaultWindowTest)
#include "tst_faults_window.moc"
