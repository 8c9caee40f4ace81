// The fault matrix through the window: real widgets, the real serial port, phonesim --strict.
#include "CopyFiles.h"
#include "FakeDialogs.h"
#include "FaultTable.h"
#include "MainForm.h"
#include "PhoneSession.h"
#include "VirtualPhone.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const char* const PhoneControls[] = {"SelectAllPhonesButton",
                                     "DeletePhonesButton",
                                     "LoadPhonesButton",
                                     "SavePhonesButton",
                                     "CopyLeftButton",
                                     "CopyRightButton",
                                     "Check3"};

QList<EepromBlock> ReadImage(const QString& path) {
    const CopyRead read = ReadEepromFile(path);
    if (!read.Ok())
        qWarning("cannot read %s", qPrintable(path));
    return read.Blocks;
}

QByteArray FileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

LinkBounds ShortBounds() {
    LinkBounds bounds;
    bounds.ReplyMs = 1500;
    bounds.SlowReplyMs = 3000;
    bounds.InterimRunMs = 3000;
    return bounds;
}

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

class FaultWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fault_data();
    void fault();

private:
    bool StartPhone(const QStringList& options = {});
    void NewWindow();
    void Init();
    // The phone's list before the command, and its selection and "Use selected".
    QList<EepromBlock> PreparePhoneList(const FaultRow& row);
    QList<EepromBlock> ExpectedPhoneList(const FaultRow& row, const QList<EepromBlock>& before,
                                         const QList<EepromBlock>& image) const;
    void VerifyEnding(const FaultRow& row);
    void VerifyIdle();
    void VerifyServiceReady();
    template <typename T> T* Find(const char* name) const {
        T* widget = m_window->findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no control %s", name);
        return widget;
    }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    void Click(const char* name) {
        QPushButton* button = Button(name);
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString Status() const { return m_window->StatusText(); }
    // A value label's whole text: one too wide for its place is cut, and whole in its tool tip.
    QString Shown(const char* name) const {
        const QLabel* label = Find<QLabel>(name);
        return label->toolTip().isEmpty() ? label->text() : label->toolTip();
    }

    QTemporaryDir m_dir;
    QString m_image;
    QString m_linkPath;
    QList<EepromBlock> m_sample;
    std::unique_ptr<VirtualPhone> m_phone;
    FakeDialogs m_dialogs;
    std::unique_ptr<MainForm> m_window;
    std::unique_ptr<PhoneSession> m_session;
};

void FaultWindowTest::initTestCase() {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(QFile::copy(VirtualPhone::SampleDescriptions(), DescriptionFileName));
    m_image = m_dir.filePath(QStringLiteral("phone.eep"));
    m_linkPath = m_dir.filePath(QStringLiteral("phone-port"));
    m_sample = ById(ReadImage(VirtualPhone::SampleImage()));
    QVERIFY(!m_sample.isEmpty());
}

void FaultWindowTest::init() {
    QFile::remove(m_image);
    QVERIFY(QFile::copy(VirtualPhone::SampleImage(), m_image));
    QFile::setPermissions(m_image, QFile::ReadOwner | QFile::WriteOwner);
    m_dialogs = FakeDialogs();
}

void FaultWindowTest::cleanup() {
    m_session.reset();
    m_window.reset();
    m_phone.reset();
}

bool FaultWindowTest::StartPhone(const QStringList& options) {
    m_phone.reset(); // frees the link path
    m_phone = std::make_unique<VirtualPhone>();
    return m_phone->Start(QStringList{"--image", m_image, "--save", m_image, "--link", m_linkPath} +
                          options);
}

void FaultWindowTest::NewWindow() {
    m_session.reset();
    m_window = std::make_unique<MainForm>(StartOptions{m_linkPath}, &m_dialogs);
    m_session = std::make_unique<PhoneSession>(*m_window);
    m_window->SetPhoneCommands(m_session.get());
    m_session->SetBounds(ShortBounds());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void FaultWindowTest::Init() {
    Click("StartButton");
    QCOMPARE(Status(), QStringLiteral("Service mode ready."));
}

QList<EepromBlock> FaultWindowTest::PreparePhoneList(const FaultRow& row) {
    BlockList& list = m_window->PhoneList();
    switch (row.At) {
    case Moment::Init:
    case Moment::FullRead:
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
        list.Selection().clear();
        for (int position : SelectedWritePositions())
            list.SelectRow(position);
        break;
    }
    const bool useSelected = row.At == Moment::SelectedRead || row.At == Moment::SelectedWrite;
    Find<QCheckBox>("Check3")->setChecked(useSelected);
    return list.Store().Blocks();
}

QList<EepromBlock> FaultWindowTest::ExpectedPhoneList(const FaultRow& row,
                                                      const QList<EepromBlock>& before,
                                                      const QList<EepromBlock>& image) const {
    if (row.At == Moment::FullRead) {
        // A failed full read leaves nothing half read.
        return row.CliExit == Succeeds ? Without(image, row.LeftOut) : QList<EepromBlock>{};
    }
    if (row.At != Moment::SelectedRead)
        return before;
    // The blocks read before the failure keep their new data.
    QList<EepromBlock> after = before;
    for (int k = 0; k < row.Done; ++k) {
        for (const EepromBlock& block : image) {
            if (block.BlockId == after[k].BlockId)
                after[k] = block;
        }
    }
    return after;
}

void FaultWindowTest::VerifyIdle() {
    QCOMPARE(Status(), QStringLiteral("Stopped."));
    QCOMPARE(Button("StartButton")->text(), QStringLiteral("Init"));
    QVERIFY(Button("StartButton")->isEnabled());
    QVERIFY(Find<QComboBox>("Combo3")->isEnabled());
    QCOMPARE(Button("LoadPhonesButton")->text(), QStringLiteral("Load"));
    QCOMPARE(Button("SavePhonesButton")->text(), QStringLiteral("Save"));
    for (const char* control : PhoneControls)
        QVERIFY2(!Find<QWidget>(control)->isEnabled(), control);
    QVERIFY(!m_session->Link().IsOpen());
}

void FaultWindowTest::VerifyServiceReady() {
    QCOMPARE(Button("StartButton")->text(), QStringLiteral("Exit"));
    QVERIFY(Button("StartButton")->isEnabled());
    for (const char* control : PhoneControls)
        QVERIFY2(Find<QWidget>(control)->isEnabled(), control);
    QVERIFY(m_session->Link().IsOpen());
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
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), row.Message);
        QVERIFY2(ReasonFits(row, lines.at(1)), qPrintable(lines.at(1)));
        QCOMPARE(m_dialogs.Log.last().Title, QStringLiteral("Dravemot"));
    }
    if (row.CliExit != Succeeds)
        return VerifyIdle();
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
    const QByteArray imageBefore = FileContent(m_image);
    QVERIFY(StartPhone(FaultOptions(row)));
    NewWindow();
    const QList<EepromBlock> userBlocks{{100, QByteArray("user"), 1}};
    m_window->UserList().Fill(userBlocks);
    if (row.At != Moment::Init)
        Init();
    if (QTest::currentTestFailed())
        return;
    const QList<EepromBlock> phoneBefore = PreparePhoneList(row);
    const char* command = row.At == Moment::Init ? "StartButton"
                          : IsWrite(row.At)      ? "SavePhonesButton"
                                                 : "LoadPhonesButton";

    QElapsedTimer clock;
    clock.start();
    Click(command);
    const qint64 took = clock.elapsed();

    VerifyEnding(row);
    if (QTest::currentTestFailed())
        return;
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
    if (NothingWritten(row))
        QCOMPARE(FileContent(m_image), imageBefore);
    else
        QCOMPARE(ById(ReadImage(m_image)), ExpectedImage(row, m_sample));

    // A fresh phone on the same port: the next Init works.
    QVERIFY(StartPhone());
    Init();
    VerifyServiceReady();
    QVERIFY2(m_phone->Violations().isEmpty(), qPrintable(m_phone->Violations().join(u'\n')));
}

QTEST_MAIN(FaultWindowTest)
#include "tst_faults_window.moc"
