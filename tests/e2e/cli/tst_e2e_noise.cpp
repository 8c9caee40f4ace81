// SPDX-License-Identifier: GPL-3.0-or-later
// dravemot-cli through a noisy line: the virtual phone spoils bytes both ways, and every command
// that succeeds holds exactly the phone's (or the file's) bytes. And a phone that a failed
// command left in service mode is found there by the next one.
#include "CliOutput.h"
#include "CopyFiles.h"
#include "RowTimeLimit.h"
#include "ShortBounds.h"
#include "VirtualPhone.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct CliRun {
    int ExitCode = -1;
    QString Err;
};

// Blocks in both areas, of lengths from none to two and a half data pieces.
QList<EepromBlock> Image(int variant) {
    QList<EepromBlock> blocks;
    for (int k = 0; k < 40; ++k) {
        const qint16 id = qint16(k < 30 ? 2 * k : 5000 + k - 30);
        QByteArray data((k * 7) % 61, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char(i * 31 + k + variant);
        blocks.append({id, data, quint8(k % 5 + variant)});
    }
    return blocks;
}

QList<EepromBlock> Blocks(const QString& path) {
    CopyRead read = ReadEepromFile(path);
    SortByBlockId(read.Blocks);
    return read.Ok() ? read.Blocks : QList<EepromBlock>{};
}

} // namespace

class NoiseTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noisyLine_data();
    void noisyLine();
    void phoneLeftInServiceModeIsFound_data();
    void phoneLeftInServiceModeIsFound();

private:
    bool StartPhone(const QStringList& options);
    CliRun Cli(const QStringList& arguments) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VirtualPhone> m_phone;
};

void NoiseTest::init() {
    RowTimeLimit::Start();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(WriteEepromFile(Path("phone.eep"), Image(0)).Ok());
    QVERIFY(WriteEepromFile(Path("mine.eep"), Image(1)).Ok());
}

void NoiseTest::cleanup() {
    m_phone.reset();
    RowTimeLimit::Stop();
}

bool NoiseTest::StartPhone(const QStringList& options) {
    m_phone.reset();
    m_phone = std::make_unique<VirtualPhone>();
    return m_phone->Start(QStringList{"--image", Path("phone.eep"), "--save", Path("phone.eep")} +
                          options);
}

CliRun NoiseTest::Cli(const QStringList& arguments) const {
    QProcess cli;
    cli.setWorkingDirectory(m_dir->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("data")); // not the real home
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(DRAVEMOT_CLI),
              arguments + QStringList{"--port", m_phone->PortPath()} + ShortBoundsOption());
    if (!cli.waitForFinished(50000)) {
        cli.kill();
        cli.waitForFinished();
        return {};
    }
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
            QString::fromUtf8(cli.readAllStandardError())};
}

// A full read and a full safe write (backup, erase, write, verify), each on a phone that
// spoils bytes: with flips and losses at 1 in 1,000 both get through; with the same bit
// inverted in two neighbouring bytes, which the frame check cannot see, the confirmed reads
// catch what it lets pass, and a command either fails or holds the right bytes.
void NoiseTest::noisyLine_data() {
    QTest::addColumn<QString>("noise");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<bool>("mustSucceed");
    QTest::newRow("flips and losses, 1 in 1,000") << "0.001:7"
                                                  << "flip,loss" << true;
    QTest::newRow("stalls, 1 in 1,000") << "0.001:8"
                                        << "stall" << true;
    QTest::newRow("the same bit in two neighbouring bytes, 1 in 300") << "0.0033:9"
                                                                      << "twin" << false;
}

void NoiseTest::noisyLine() {
    QFETCH(QString, noise);
    QFETCH(QString, kinds);
    QFETCH(bool, mustSucceed);
    const QStringList spoiling{"--noise", noise, "--noise-kind", kinds};
    const bool twins = kinds == u"twin";

    // A plain read could keep what the frame check lets pass: the twins are read confirmed.
    QVERIFY(StartPhone(spoiling));
    const QStringList read{"read", "-o", "out.eep"};
    const CliRun reading = Cli(twins ? read + QStringList{"--confirm"} : read);
    QVERIFY2(reading.ExitCode == 0 || (!mustSucceed && reading.ExitCode == 1),
             qPrintable(reading.Err));
    if (reading.ExitCode == 0)
        QCOMPARE(Blocks(Path("out.eep")), Image(0));
    QCOMPARE(m_phone->Violations(), QStringList());
    QCOMPARE(m_phone->Stop(), 0);

    QVERIFY(StartPhone(spoiling));
    const CliRun writing =
        Cli({"write", "mine.eep", "--erase", "--backup", "before.eep", "--trace", "write.trace"});
    QVERIFY2(writing.ExitCode == 0 || (!mustSucceed && writing.ExitCode == 1),
             qPrintable(writing.Err));
    QCOMPARE(m_phone->Violations(), QStringList());
    QCOMPARE(m_phone->Stop(), 0);
    // The backup is the only copy of what the erase took: it must be right whatever happened.
    if (QFile::exists(Path("before.eep")))
        QCOMPARE(Blocks(Path("before.eep")), Image(0));
    if (writing.ExitCode == 0)
        QCOMPARE(Blocks(Path("phone.eep")), Image(1));
    QFile trace(Path("write.trace"));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    QVERIFY(traced.contains("  --  "));
    // Replies that passed their checks and still differed were caught by reading again.
    if (twins)
        QVERIFY(traced.contains("the reads disagree"));
}

// A command that failed leaves the phone in service mode; the next one probes in vain for a
// while, then asks a LinkQuery, and goes on with the phone it finds. The literal protocol
// only probes.
void NoiseTest::phoneLeftInServiceModeIsFound_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("found") << QStringList{} << 0;
    QTest::newRow("retries 0: not found") << QStringList{"--retries", "0", "--wait", "3"} << 3;
}

void NoiseTest::phoneLeftInServiceModeIsFound() {
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QVERIFY(StartPhone({"--fault", "silent:BlockInfoQuery:3+"}));
    const CliRun failed = Cli({"read", "-o", "out.eep"});
    QCOMPARE(failed.ExitCode, 1);
    QVERIFY2(failed.Err.contains("dravemot-cli: the phone is still in service mode: the next "
                                 "command finds it there"),
             qPrintable(failed.Err));
    const CliRun next = Cli(QStringList{"info", "--trace", "info.trace"} + options);
    QCOMPARE(next.ExitCode, exitCode);
    QFile trace(Path("info.trace"));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    QCOMPARE(trace.readAll().contains("it is in service mode already"), exitCode == 0);
    // The image went out once, for the first command.
    if (exitCode == 0)
        QCOMPARE(m_phone->Log().count("service boot image"), 1);
    QCOMPARE(m_phone->Violations(), QStringList());
}

QTEST_GUILESS_MAIN(NoiseTest)
#include "tst_e2e_noise.moc"
