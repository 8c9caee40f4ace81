// SPDX-License-Identifier: GPL-3.0-or-later
// dravemot-cli read and write on several virtual phones at once: one phone's failure (a phone
// that stops answering, one that never answers, a pulled adapter, a crash) leaves the others'
// results whole, each copy is named after its phone, and the closing table, the JSON and the
// exit status tell each port's end.
#include "CliOutput.h"
#include "CliProcess.h"
#include "CopyFiles.h"
#include "RowTimeLimit.h"
#include "ShortBounds.h"
#include "VirtualPhone.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

struct CliRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

QList<EepromBlock> Blocks(const QString& fileName) {
    CopyRead read = ReadEepromFile(fileName);
    SortByBlockId(read.Blocks);
    return read.Ok() ? read.Blocks : QList<EepromBlock>{};
}

// Blocks in both areas, of lengths from none to two data pieces, made phone k's own by one
// byte, so that a copy shows whose it is; small enough for a noisy line to read in seconds.
QList<EepromBlock> ImageOf(int k) {
    QList<EepromBlock> blocks;
    for (int n = 0; n < 40; ++n) {
        QByteArray data((n * 7) % 61, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char(i * 31 + n);
        blocks.append({qint16(n < 30 ? 2 * n : 5000 + n - 30), data, quint8(n % 5)});
    }
    blocks[10 + k].Data[0] = char(blocks[10 + k].Data[0] ^ 0x5A);
    return blocks;
}

// "none", or line noise on the phone's cable, the same each run.
QStringList NoiseOptions(const QString& noise, int k) {
    if (noise == u"none")
        return {};
    return {"--noise", QStringLiteral("%1:%2").arg(noise).arg(11 + k)};
}

// The dravemot-cli processes the one at pid started (its runs of one port each).
QList<qint64> ChildrenOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> children;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : file.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                children.append(child.trimmed().toLongLong());
        }
    }
    return children;
}

QString CommandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLocal8Bit(file.readAll().replace('\0', ' '))
               : QString();
}

// The closing table's rows: port, result and detail, durations written "T s".
QStringList TableRows(const QString& err) {
    const QString table = Notes(err).section(QStringLiteral("Port "), -1);
    QStringList rows;
    for (const QString& line : table.split(u'\n').mid(1)) {
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("dravemot-cli: ")))
            rows.append(line.simplified());
    }
    return rows;
}

const QRegularExpression
    CopyName(QStringLiteral(R"(^VP-1_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.eep$)"));

} // namespace

class SeveralPortsEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ReadsEveryPhoneButTheFailingOne_data();
    void ReadsEveryPhoneButTheFailingOne();
    void JsonHasAnObjectPerPort();
    void OnePortReadsIntoAFolder();
    void WritesEveryPhoneButTheFailingOne_data();
    void WritesEveryPhoneButTheFailingOne();
    void CtrlCStopsEveryPhone();
    void CrashOfOneRunSpoilsNoOther();

private:
    // Phone k with the image ImageOf(k) and these options besides.
    bool StartPhones(const QList<QStringList>& options);
    // --port for each phone; shortBounds: the short reply bounds too.
    QStringList Ports(bool shortBounds = true) const;
    void StartCli(QProcess& process, const QStringList& arguments) const {
        StartCliIn(process, m_dir->path(), arguments);
    }
    CliRun Finish(QProcess& process) const;
    CliRun Cli(const QStringList& arguments) const;
    // The copies in out/, by name.
    QStringList Copies() const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    QString Port(int k) const { return m_phones.at(size_t(k))->PortPath(); }
    bool Logged(int k, const QString& text) const {
        return m_phones.at(size_t(k))->Log().contains(text);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<VirtualPhone>> m_phones;
};

void SeveralPortsEndToEndTest::init() {
    RowTimeLimit::Start();
    m_dir = std::make_unique<QTemporaryDir>();
}

void SeveralPortsEndToEndTest::cleanup() {
    m_phones.clear();
    RowTimeLimit::Stop();
}

bool SeveralPortsEndToEndTest::StartPhones(const QList<QStringList>& options) {
    for (int k = 0; k < options.size(); ++k) {
        const QString image = Path(QStringLiteral("phone%1.eep").arg(k));
        if (!WriteEepromFile(image, ImageOf(k)).Ok())
            return false;
        m_phones.push_back(std::make_unique<VirtualPhone>());
        if (!m_phones.back()->Start(QStringList{"--image", image, "--name", "VP-1"} +
                                    options.at(k)))
            return false;
    }
    return true;
}

QStringList SeveralPortsEndToEndTest::Ports(bool shortBounds) const {
    QStringList options;
    for (const auto& phone : m_phones)
        options << "--port" << phone->PortPath();
    return shortBounds ? options + ShortBoundsOption() : options;
}

CliRun SeveralPortsEndToEndTest::Finish(QProcess& process) const {
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

CliRun SeveralPortsEndToEndTest::Cli(const QStringList& arguments) const {
    QProcess process;
    StartCli(process, arguments);
    return Finish(process);
}

QStringList SeveralPortsEndToEndTest::Copies() const {
    return QDir(Path("out")).entryList(QDir::Files, QDir::Name);
}

void SeveralPortsEndToEndTest::ReadsEveryPhoneButTheFailingOne_data() {
    QTest::addColumn<int>("phones");
    QTest::addColumn<QStringList>("failing"); // the options of the last phone
    QTest::addColumn<QString>("noise");       // on every phone
    QTest::addColumn<bool>("pull");           // its adapter pulled once its fault came
    QTest::addColumn<QString>("result");      // of the last phone, in the closing table
    const QString stopped = "exit 1 Error №5 (BlockInfoQuery)... no reply within 1500 ms, 5 tries";
    for (const QString& noise : {QStringLiteral("none"), QStringLiteral("0.002")}) {
        const QString line = noise == u"none" ? QString() : QStringLiteral(", line noise");
        QTest::addRow("three phones, one stops answering%s", qPrintable(line))
            << 3 << QStringList{"--fault", "silent:BlockInfoQuery:30+"} << noise << false
            << stopped;
        QTest::addRow("three phones, one never answers%s", qPrintable(line))
            << 3 << QStringList{"--answer-probe", "1000000"} << noise << false
            << "exit 3 no answer from the phone's boot loader within 2 s; the phone must be "
               "connected and switched on in its boot loader ('dravemot-cli doctor --port PORT' "
               "checks the usual causes)";
    }
    QTest::newRow("two phones, one adapter pulled")
        << 2 << QStringList{"--fault", "delay:BlockInfoQuery:30:20000"} << "none" << true
        << "exit 1 The connection to the phone was lost (PORT).";
    QTest::newRow("eight phones, one stops answering")
        << 8 << QStringList{"--fault", "silent:BlockInfoQuery:30+"} << "none" << false << stopped;
}

void SeveralPortsEndToEndTest::ReadsEveryPhoneButTheFailingOne() {
    QFETCH(int, phones);
    QFETCH(QStringList, failing);
    QFETCH(QString, noise);
    QFETCH(bool, pull);
    QFETCH(QString, result);
    QList<QStringList> options;
    for (int k = 0; k < phones; ++k)
        options.append(NoiseOptions(noise, k) + (k == phones - 1 ? failing : QStringList{}));
    QVERIFY(StartPhones(options));
    const int last = phones - 1;
    const QString lastPort = Port(last);

    QProcess process;
    StartCli(process, QStringList{"read", "-o", "out/", "--wait", "2"} + Ports());
    if (pull) {
        QTRY_VERIFY_WITH_TIMEOUT(Logged(last, "fault delay"), 20000);
        m_phones.at(size_t(last))->Stop();
    }
    const CliRun run = Finish(process);
    QCOMPARE(run.ExitCode, 5);

    // Each good phone's blocks in a file of its own, named after it; none of the failing one.
    const QStringList copies = Copies();
    QCOMPARE(copies.size(), phones - 1);
    QSet<int> whose;
    for (const QString& copy : copies) {
        QVERIFY2(CopyName.match(copy).hasMatch(), qPrintable(copy));
        const QList<EepromBlock> blocks = Blocks(Path("out/" + copy));
        for (int k = 0; k < last; ++k) {
            if (blocks == ImageOf(k))
                whose.insert(k);
        }
    }
    QCOMPARE(whose.size(), phones - 1);

    const QStringList rows = TableRows(run.Err);
    QCOMPARE(rows.size(), phones);
    for (int k = 0; k < last; ++k) {
        QVERIFY2(rows.at(k).startsWith(Port(k) + " ok read 40 blocks in T s, saved to out/VP-1_"),
                 qPrintable(run.Err));
    }
    QVERIFY2(rows.at(last).startsWith(lastPort + ' ' + QString(result).replace("PORT", lastPort)),
             qPrintable(run.Err));
    QVERIFY(run.Err.endsWith(
        QStringLiteral("dravemot-cli: %1 of %2 ports succeeded\n").arg(phones - 1).arg(phones)));
    // The failing port's messages say whose they are.
    QVERIFY2(run.Err.contains("\ndravemot-cli: " + lastPort + ": "), qPrintable(run.Err));
    for (int k = 0; k < last; ++k) {
        QVERIFY(Logged(k, "ExitQuery"));
        QCOMPARE(m_phones.at(size_t(k))->Violations(), QStringList());
    }
}

void SeveralPortsEndToEndTest::JsonHasAnObjectPerPort() {
    QVERIFY(StartPhones({{}, {"--answer-probe", "1000000"}, {}}));
    const CliRun run = Cli(
        QStringList{"read", "-o", "out/", "--wait", "1", "--json", "--blocks", "0-99"} + Ports());
    QCOMPARE(run.ExitCode, 5);
    const QJsonArray documents = QJsonDocument::fromJson(run.Out.toUtf8()).array();
    QCOMPARE(documents.size(), 3);
    for (int k : {0, 2}) {
        const QJsonObject document = documents.at(k).toObject();
        QCOMPARE(document.value("port").toString(), Port(k));
        QCOMPARE(document.value("exit_status").toInt(-1), 0);
        QCOMPARE(document.value("phone").toObject().value("phone_name").toString(), "VP-1");
        const QJsonArray files = document.value("files").toArray();
        QCOMPARE(files.size(), 1);
        QList<EepromBlock> inRange = ImageOf(k);
        inRange.removeIf([](const EepromBlock& block) { return block.BlockId > 99; });
        QCOMPARE(Blocks(Path(files.at(0).toString())), inRange);
    }
    QCOMPARE(documents.at(1).toObject(),
             (QJsonObject{{"port", Port(1)},
                          {"exit_status", 3},
                          {"error", "no answer from the phone's boot loader within 1 s; the phone "
                                    "must be connected and switched on in its boot loader "
                                    "('dravemot-cli doctor --port " +
                                        Port(1) + "' checks the usual causes)"}}));
    QVERIFY2(!run.Err.contains("Port "), qPrintable(run.Err)); // the JSON is the summary
}

// With one port, a folder takes a new copy at each read, never one over another.
void SeveralPortsEndToEndTest::OnePortReadsIntoAFolder() {
    QVERIFY(StartPhones({{}}));
    for (int run = 1; run <= 2; ++run) {
        const CliRun read = Cli({"read", "--port", Port(0), "-o", "out/", "--json"});
        QCOMPARE(read.ExitCode, 0);
        const QJsonObject document = QJsonDocument::fromJson(read.Out.toUtf8()).object();
        QCOMPARE(document.value("port").toString(), Port(0)); // an object, not an array
        const QString file = document.value("files").toArray().at(0).toString();
        QVERIFY2(file.startsWith("out/") && CopyName.match(file.mid(4)).hasMatch(),
                 qPrintable(file));
        QCOMPARE(Blocks(Path(file)), ImageOf(0));
        QCOMPARE(Copies().size(), run);
    }
}

void SeveralPortsEndToEndTest::WritesEveryPhoneButTheFailingOne_data() {
    QTest::addColumn<QString>("noise");
    QTest::newRow("a clean line") << "none";
    QTest::newRow("line noise") << "0.002";
}

// The last phone's adapter goes away in the middle of the write: that phone is told as
// half-written, with the command that finishes it on its own port; the others hold the file.
void SeveralPortsEndToEndTest::WritesEveryPhoneButTheFailingOne() {
    QFETCH(QString, noise);
    QList<EepromBlock> mine = ImageOf(0);
    mine[5].Data[0] = char(mine[5].Data[0] ^ 0x33);
    mine[30].BlockVer = quint8(mine[30].BlockVer + 1);
    QVERIFY(WriteEepromFile(Path("mine.eep"), mine).Ok());
    QList<QStringList> options;
    for (int k = 0; k < 3; ++k)
        options.append(NoiseOptions(noise, k) +
                       QStringList{"--save", Path(QString("saved%1.eep").arg(k))});
    options.last() += {"--fault", "hangup:WBlockDataQuery:1"};
    QVERIFY(StartPhones(options));

    const CliRun run = Cli(QStringList{"write", "mine.eep"} + Ports());
    QCOMPARE(run.ExitCode, 5);
    for (int k = 0; k < 2; ++k)
        QCOMPARE(Blocks(Path(QString("saved%1.eep").arg(k))), mine);
    const QStringList rows = TableRows(run.Err);
    QCOMPARE(rows.size(), 3);
    for (int k = 0; k < 2; ++k) {
        QVERIFY2(rows.at(k).startsWith(Port(k) + " ok wrote "), qPrintable(run.Err));
        QVERIFY2(rows.at(k).contains("no erase; verified "), qPrintable(run.Err));
    }
    QVERIFY2(rows.at(2).startsWith(Port(2) + " exit 1 "), qPrintable(run.Err));
    const QString rerun = "To finish, run the same command again: dravemot-cli write " +
                          ShortBoundsOption().join(' ') + " --port " + Port(2) + " mine.eep";
    QVERIFY2(Notes(run.Err).contains(rerun), qPrintable(run.Err));
    // A backup of each phone before its write, each a file of its own.
    QCOMPARE(QDir(Path("data/dravemot/backups")).entryList(QDir::Files).size(), 3);
}

// Ctrl+C stops every phone after its block; each leaves service mode, no copy is saved.
void SeveralPortsEndToEndTest::CtrlCStopsEveryPhone() {
    QVERIFY(StartPhones({{"--fault", "delay:BlockInfoQuery:30:3000"},
                         {"--fault", "delay:BlockInfoQuery:30:3000"}}));
    QProcess process;
    StartCli(process, QStringList{"read", "-o", "out/"} + Ports(false));
    QTRY_VERIFY_WITH_TIMEOUT(Logged(0, "fault delay") && Logged(1, "fault delay"), 20000);
    ::kill(pid_t(process.processId()), SIGINT);
    const CliRun run = Finish(process);
    QCOMPARE(run.ExitCode, 130);
    QCOMPARE(Copies(), QStringList());
    const QStringList rows = TableRows(run.Err);
    QCOMPARE(rows.size(), 2);
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(rows.at(k), Port(k) + " exit 130 interrupted by SIGINT; stopped after the "
                                       "current step; the phone has left service mode");
        QTRY_VERIFY(Logged(k, "ExitQuery"));
    }
}

void SeveralPortsEndToEndTest::CrashOfOneRunSpoilsNoOther() {
    QVERIFY(StartPhones({{}, {"--fault", "delay:BlockInfoQuery:30:20000"}}));
    QProcess process;
    StartCli(process, QStringList{"read", "-o", "out/"} + Ports());
    QTRY_VERIFY_WITH_TIMEOUT(Logged(1, "fault delay"), 20000);
    qint64 victim = 0;
    for (const qint64 child : ChildrenOf(process.processId())) {
        if (CommandLineOf(child).contains("--port " + Port(1) + ' '))
            victim = child;
    }
    QVERIFY(victim != 0);
    ::kill(pid_t(victim), SIGKILL);
    const CliRun run = Finish(process);
    QCOMPARE(run.ExitCode, 5);
    QCOMPARE(Copies().size(), 1);
    QCOMPARE(Blocks(Path("out/" + Copies().first())), ImageOf(0));
    const QStringList rows = TableRows(run.Err);
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows.at(0).startsWith(Port(0) + " ok read 40 blocks"), qPrintable(run.Err));
    QCOMPARE(rows.at(1), Port(1) + " crashed the run ended without an exit status: it crashed or "
                                   "was killed");
}

QTEST_GUILESS_MAIN(SeveralPortsEndToEndTest)
#include "tst_e2e_several_ports.moc"
