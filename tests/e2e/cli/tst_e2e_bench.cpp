// SPDX-License-Identifier: GPL-3.0-or-later
// dravemot-cli at the service bench, against the virtual phone: the doctor's probe, letting a
// phone out of service mode, and a recorded session played back by the virtual phone.
#include "CliOutput.h"
#include "CliProcess.h"
#include "CopyFiles.h"
#include "RowTimeLimit.h"
#include "VirtualPhone.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

struct CliRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

QString FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A trace's lines without their times and without the header, which tells when it was made.
QStringList FramesOf(const QString& trace) {
    static const QRegularExpression times(QStringLiteral(R"(^ *\d+\.\d{3}  +\+\d+\.\d{3}  )"));
    QStringList frames;
    for (const QString& line : trace.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u'#'))
            frames.append(QString(line).remove(times));
    }
    return frames;
}

// The requests that reached the phone after its log's line `from`.
QStringList RequestsAfter(const VirtualPhone& phone, int from) {
    return phone.Requests().mid(from);
}

} // namespace

class CliBenchTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void DoctorProbesForTheBootLoader_data();
    void DoctorProbesForTheBootLoader();
    void ExitLetsAPhoneOutOfServiceMode_data();
    void ExitLetsAPhoneOutOfServiceMode();
    void ExitWithoutAPhoneInServiceMode();
    void RecordedSessionPlaysBack_data();
    void RecordedSessionPlaysBack();
    void ReplayNamesTheFirstRequestThatDiffers();

private:
    bool StartPhone(const QStringList& options);
    void StartCli(QProcess& process, const QStringList& arguments) const;
    CliRun Cli(const QStringList& arguments) const;
    QStringList OnPort(QStringList arguments) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_system; // an empty system for the doctor to look at
    std::unique_ptr<VirtualPhone> m_phone;
};

void CliBenchTest::init() {
    RowTimeLimit::Start();
    m_dir = std::make_unique<QTemporaryDir>();
    m_system = std::make_unique<QTemporaryDir>();
    // Block 20 is not in the sample image: 25 bytes, two data pieces.
    QVERIFY(WriteEepromFile(Path("mine.eep"), {{20, QByteArray(25, 'a'), 1}}).Ok());
}

void CliBenchTest::cleanup() {
    m_phone.reset();
    RowTimeLimit::Stop();
}

bool CliBenchTest::StartPhone(const QStringList& options) {
    m_phone = std::make_unique<VirtualPhone>();
    return m_phone->Start(options);
}

void CliBenchTest::StartCli(QProcess& process, const QStringList& arguments) const {
    StartCliIn(process, m_dir->path(), arguments);
}

CliRun CliBenchTest::Cli(const QStringList& arguments) const {
    QProcess process;
    StartCli(process, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList CliBenchTest::OnPort(QStringList arguments) const {
    const QString command = arguments.takeFirst();
    return QStringList{command, "--port", m_phone->PortPath()} + arguments;
}

void CliBenchTest::DoctorProbesForTheBootLoader_data() {
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("text"); // PORT: the phone's port
    QTest::newRow("the boot loader answers")
        << QStringList{"--answer-probe", "3"} << 0 << "ok"
        << "PORT: a boot loader answered the probe after T s; it waits for the service boot of "
           "the next command";
    QTest::newRow("no boot loader answers")
        << QStringList{"--answer-probe", "1000000"} << 1 << "problem"
        << "PORT: no boot loader answered within 1 s";
}

// The doctor looks at an empty system here; only its probe reaches the phone.
void CliBenchTest::DoctorProbesForTheBootLoader() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);
    QFETCH(QString, text);
    QVERIFY(StartPhone(QStringList{"--image", VirtualPhone::SampleImage()} + phoneOptions));
    text.replace("PORT", m_phone->PortPath());
    const QStringList doctor = OnPort({"doctor", "--wait", "1", "--system-root", m_system->path()});
    const CliRun plain = Cli(doctor);
    QCOMPARE(plain.ExitCode, exitCode);
    const QStringList lines = plain.Out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 3, qPrintable(plain.Out));
    const QString line = Notes(lines.at(lines.size() - 2));
    QVERIFY2(line.startsWith((verdict == "ok" ? "ok     " : "PROBLEM") +
                             QString("  boot loader    ") + text),
             qPrintable(line));
    QCOMPARE(lines.last(),
             exitCode == 0 ? QString("no problem found") : QString("1 problem found"));

    const CliRun json = Cli(doctor + QStringList{"--json"});
    QCOMPARE(json.ExitCode, exitCode);
    const QJsonObject document = QJsonDocument::fromJson(json.Out.toUtf8()).object();
    QCOMPARE(document.value("port").toString(), m_phone->PortPath());
    QCOMPARE(document.value("problems").toInt(), exitCode);
    const QJsonObject boot = document.value("checks").toArray().last().toObject();
    QCOMPARE(boot.value("check").toString(), QString("boot_loader"));
    QCOMPARE(boot.value("verdict").toString(), verdict);
    // A boot loader that answered waits on: the next command brings it into service mode.
    if (exitCode == 0) {
        const CliRun info = Cli(OnPort({"info"}));
        QCOMPARE(info.ExitCode, 0);
        QVERIFY(info.Out.startsWith("Mobile phone: VirtualPhone\n"));
    }
    for (const QString& request : m_phone->Requests())
        QVERIFY2(request.startsWith("probe ") || exitCode == 0, qPrintable(request));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliBenchTest::ExitLetsAPhoneOutOfServiceMode_data() {
    QTest::addColumn<QList<int>>("interrupts");
    QTest::newRow("a command killed") << QList<int>{SIGKILL};
    // Two of one signal sent at once may arrive as one.
    QTest::newRow("a second signal") << QList<int>{SIGINT, SIGTERM};
}

// A command that ends without letting the phone out leaves it in service mode, waiting for a
// reply; exit lets it out, and the next command finds its boot loader.
void CliBenchTest::ExitLetsAPhoneOutOfServiceMode() {
    QFETCH(QList<int>, interrupts);
    QVERIFY(
        StartPhone({"--image", VirtualPhone::SampleImage(), "--fault", "silent:BlockInfoQuery:5"}));
    QProcess read;
    StartCli(read, OnPort({"read", "-o", "out.eep"}));
    QVERIFY(read.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->Log().contains("fault silent on BlockInfoQuery"), 20000);
    QVERIFY(SendSignals(read.processId(), interrupts));
    QVERIFY(read.waitForFinished(10000));
    if (interrupts.size() > 1)
        QVERIFY2(
            QString::fromUtf8(read.readAllStandardError())
                .endsWith("the phone is still in service mode: the next command finds it there "
                          "after a few seconds of probing, or 'dravemot-cli exit --port " +
                          m_phone->PortPath() + "' lets it out\n"),
            "the message names the exit command");
    const int before = int(m_phone->Requests().size());
    QVERIFY(!m_phone->Requests().contains("ExitQuery"));

    const CliRun exit = Cli(OnPort({"exit", "--json"}));
    QCOMPARE(exit.ExitCode, 0);
    QJsonObject document = QJsonDocument::fromJson(exit.Out.toUtf8()).object();
    QVERIFY(document.take("seconds").toDouble(-1) >= 0);
    QCOMPARE(document, (QJsonObject{{"port", m_phone->PortPath()}, {"answered", true}}));
    QTRY_COMPARE(RequestsAfter(*m_phone, before), (QStringList{"LinkQuery", "ExitQuery"}));
    QVERIFY(m_phone->Log().contains("back in the boot loader"));

    const CliRun info = Cli(OnPort({"info"}));
    QCOMPARE(info.ExitCode, 0);
    QCOMPARE(m_phone->Violations(), QStringList());
}

// A phone in service mode that does not answer the LinkQuery is not sent the ExitQuery.
void CliBenchTest::ExitWithoutAPhoneInServiceMode() {
    QVERIFY(StartPhone({"--fault", "silent:LinkQuery:*"}));
    // The boot goes through, the identification does not: the phone stays in service mode.
    QCOMPARE(Cli(OnPort({"info"})).ExitCode, 3);
    const CliRun exit = Cli(OnPort({"exit"}));
    QCOMPARE(exit.ExitCode, 3);
    QCOMPARE(exit.Err, "dravemot-cli: no phone in service mode answered on " + m_phone->PortPath() +
                           " (five LinkQuery tries); a phone in its boot loader or switched off "
                           "has no service mode to leave\n");
    QCOMPARE(m_phone->Requests().count("LinkQuery"), 10);
    QVERIFY(!m_phone->Requests().contains("ExitQuery"));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliBenchTest::RecordedSessionPlaysBack_data() {
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("identification, a query passed over")
        << QStringList{"--fault", "silent:NameQuery:1"} << QStringList{"info"} << 0;
    // The literal protocol ends at the first failure.
    QTest::newRow("a read that fails its frame check, after a late reply")
        << QStringList{"--fault", "late:NameQuery:1", "--fault", "check:BlockDataQuery:7"}
        << QStringList{"read", "-o", "out.eep", "--retries", "0"} << 1;
    QTest::newRow("a write with interim replies and a wrong check")
        << QStringList{"--fault", "interim:WBlockDataQuery:1:2", "--fault", "check:WBlockOKQuery:1"}
        << QStringList{"write", "mine.eep", "--blocks", "20", "--no-backup", "--retries", "0"} << 1;
    // With retries the same faults are sent again, and the trace plays back the retries too.
    QTest::newRow("a read whose spoiled reply was sent again")
        << QStringList{"--fault", "late:NameQuery:1", "--fault", "check:BlockDataQuery:7"}
        << QStringList{"read", "-o", "out.eep"} << 0;
    QTest::newRow("a slow write, verified")
        << QStringList{"--fault", "delay:WBlockOKQuery:1:300"}
        << QStringList{"write", "mine.eep", "--blocks", "20", "--no-backup"} << 0;
}

// A session recorded with faults, played back by the virtual phone from its trace: the same
// command goes the same way, frame for frame.
void CliBenchTest::RecordedSessionPlaysBack() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    // The same command line both times, the port too, since a message may give it again: both
    // phones answer under one name.
    const QString port = Path("phone");
    QVERIFY(StartPhone(QStringList{"--image", VirtualPhone::SampleImage(), "--link", port} +
                       phoneOptions));
    const QStringList traced = QStringList{command.first(), "--port", port} + command.mid(1) +
                               QStringList{"--trace", Path("session.trace")};
    const CliRun recorded = Cli(traced);
    QCOMPARE(recorded.ExitCode, exitCode);
    QCOMPARE(m_phone->Stop(), 0);
    QVERIFY(QFile::rename(Path("session.trace"), Path("recorded.trace")));

    QVERIFY(StartPhone({"--replay", Path("recorded.trace"), "--link", port}));
    const CliRun replayed = Cli(traced);
    QCOMPARE(replayed.ExitCode, recorded.ExitCode);
    QCOMPARE(replayed.Out, recorded.Out);
    QCOMPARE(Notes(replayed.Err), Notes(recorded.Err));
    const QStringList frames = FramesOf(FileText(Path("recorded.trace")));
    QVERIFY(frames.size() > 10);
    QCOMPARE(FramesOf(FileText(Path("session.trace"))), frames);
    QCOMPARE(m_phone->Stop(), 0);
    const qsizetype requests = frames.filter(QRegularExpression("^-> ")).size();
    QVERIFY2(
        m_phone->Log().contains(QStringLiteral("replay: %1 of %1 requests answered").arg(requests)),
        qPrintable(m_phone->Log()));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// Another command against the trace of an identification: the phone says which request
// differs, and answers nothing more.
void CliBenchTest::ReplayNamesTheFirstRequestThatDiffers() {
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));
    QCOMPARE(Cli(OnPort({"info", "--trace", Path("info.trace")})).ExitCode, 0);
    QCOMPARE(m_phone->Stop(), 0);
    const QStringList frames = FramesOf(FileText(Path("info.trace")));
    const int exitLine = int(FileText(Path("info.trace"))
                                 .split(u'\n')
                                 .indexOf(QRegularExpression(".*->  ExitQuery .*"))) +
                         1;

    QVERIFY(StartPhone({"--replay", Path("info.trace")}));
    const CliRun read = Cli(OnPort({"read", "-o", "one.eep", "--blocks", "30"}));
    QCOMPARE(read.ExitCode, 1); // the phone ends at the difference (--strict)
    QCOMPARE(m_phone->WaitForEnd(), 1);
    const QStringList violations = m_phone->Violations();
    QCOMPARE(violations.size(), 1);
    const QString expected =
        QStringLiteral("request %1 differs from line %2 of the trace: expected 0E 01 0F 04 "
                       "(ExitQuery), got 14 04 10 05 1E 00 1B")
            .arg(frames.filter(QRegularExpression("^-> ")).size())
            .arg(exitLine);
    QVERIFY2(violations.first().contains(expected), qPrintable(violations.first()));
    QVERIFY(!QFile::exists(Path("one.eep")));
}

QTEST_GUILESS_MAIN(CliBenchTest)
#include "tst_e2e_bench.moc"
