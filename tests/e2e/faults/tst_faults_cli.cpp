// SPDX-License-Identifier: GPL-3.0-or-later
// The fault matrix through dravemot-cli against the virtual phone on a pseudo-terminal.
#include "CliOutput.h"
#include "CopyFiles.h"
#include "FaultTable.h"
#include "RowTimeLimit.h"
#include "ShortBounds.h"
#include "VirtualPhone.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Runs each row of the shared fault table through the real command line tool, as its own process,
// against a virtual phone that has the row's faults switched on. Before a row, a new temporary
// directory gets a copy of the sample image and the file to write; the phone loads that copy and
// saves back to it. The tool runs under a time bound, then its output and files are checked, then
// the phone's log, and last the saved image, which can be read once the phone has ended. A plain
// info command against a restarted phone closes the row.
QByteArray FileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file that cannot be read gives an empty list, the same as a file without blocks, so comparing
// with a non-empty expectation fails in both cases.
QList<EepromBlock> Blocks(const QString& path) {
    const CopyRead read = ReadEepromFile(path);
    return read.Ok() ? ById(read.Blocks) : QList<EepromBlock>{};
}

// Builds the value of --blocks: the ids 4 and 8 become "4,8", without spaces, so it stays one
// argument.
QString Listed(const QList<qint16>& ids) {
    QStringList numbers;
    for (qint16 id : ids)
        numbers.append(QString::number(id));
    return numbers.join(u',');
}

// Such a phone ends by itself, so fault() has to wait for it instead of stopping it.
bool HangsUp(const FaultRow& row) {
    return row.Faults.filter(QStringLiteral("hangup:")).size() > 0;
}

// Put into out.eep before a selected read; a failed read must leave these very bytes in place.
const QByteArray OldContent = "an earlier backup";
const QString Tool = QStringLiteral("dravemot-cli: ");

bool Writes(const FaultRow& row) {
    return row.At == Moment::FullWrite || row.At == Moment::SelectedWrite;
}

int BlocksToBeWritten(const FaultRow& row) {
    return int(row.At == Moment::FullWrite ? BlocksToWrite().size()
                                           : SelectedBlocksToWrite().size());
}

// What a write says on its last line: the summary, or where a failure left the phone and the
// command that finishes the job.
QString WriteEndLine(const FaultRow& row, const QStringList& arguments = {}) {
    const int count = BlocksToBeWritten(row);
    // arg() replaces each %1 in the text, so one count fills all three places: 8 gives "wrote 8
    // blocks ... verified 8 of 8".
    if (row.CliExit == Succeeds)
        return row.At == Moment::FullWrite
                   ? QStringLiteral("wrote %1 blocks after an erase; verified %1 of %1").arg(count)
                   : QStringLiteral("wrote %1 blocks, no erase; verified %1 of %1").arg(count);
    if (!LeavesHalfWritten(row))
        return UnfinishedWriteFacts(row);
    // The tool is expected to repeat its own command line, so the arguments must be the ones it
    // was started with, in the same order.
    return UnfinishedWriteFacts(row) + QStringLiteral(" To finish, run the same command again: ") +
           QStringLiteral("dravemot-cli ") + arguments.join(u' ');
}

// The summary of a read or of an identification that succeeded.
QString ReadEndLine(const FaultRow& row, const QList<EepromBlock>& sample) {
    // The texts carry a plain T where the duration belongs, as run times differ; the output
    // compared with them must have its times replaced likewise.
    switch (row.At) {
    case Moment::Init:
        return QStringLiteral("identified %1 in T s")
            .arg(row.PhoneName.isEmpty() ? QStringLiteral("the phone") : row.PhoneName);
    case Moment::FullRead:
        return QStringLiteral("read %1 blocks in T s, saved to out.eep")
            .arg(Without(sample, row.LeftOut).size());
    case Moment::SelectedRead:
        return QStringLiteral("read %1 blocks in T s, saved to out.eep")
            .arg(SelectedReadIds().size());
    // Both writes leave the switch to share the line below, which adds the duration to the
    // summary.
    case Moment::FullWrite:
    case Moment::SelectedWrite:
        break;
    }
    return WriteEndLine(row) + QStringLiteral("; took T s");
}

} // namespace

class FaultCliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fault_data();
    void fault();

private:
    bool StartPhone(const QStringList& options = {});
    void StartCli(QProcess& cli, const QStringList& arguments) const;
    QStringList Arguments(const FaultRow& row) const;
    void VerifyOutput(const FaultRow& row, int exitCode, const QString& out, const QString& err);
    void VerifyCopyFiles(const FaultRow& row);
    // Needs the directory made by init(), so initTestCase(), which runs earlier, cannot use it.
    QString Path(const QString& name) const { return m_dir->filePath(name); }

    // Passed through ById, as is each file read by Blocks(), so that lists compare regardless of
    // the order in the file.
    QList<EepromBlock> m_sample;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir and so destroyed before it: the phone goes before the directory that
    // holds its image and its link.
    std::unique_ptr<VirtualPhone> m_phone;
};

void FaultCliTest::initTestCase() {
    m_sample = Blocks(VirtualPhone::SampleImage());
    // A failure here makes Qt Test skip the rows, which would otherwise be compared with an empty
    // sample.
    QVERIFY(!m_sample.isEmpty());
}

void FaultCliTest::init() {
    RowTimeLimit::Start();
    // The phone must go first: replacing m_dir below deletes the directory it works in.
    m_phone.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QFile::copy(VirtualPhone::SampleImage(), Path("phone.eep")));
    // QFile::copy carries the permissions over, and a read-only sample would keep the phone from
    // saving into its copy.
    QFile::setPermissions(Path("phone.eep"), QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(WriteEepromFile(Path("mine.eep"), BlocksToWrite()).Ok());
}

void FaultCliTest::cleanup() {
    m_phone.reset();
    RowTimeLimit::Stop();
}

bool FaultCliTest::StartPhone(const QStringList& options) {
    m_phone.reset(); // frees the link path
    m_phone = std::make_unique<VirtualPhone>();
    // Image and save file are the same, so phone.eep holds the outcome once the phone has ended,
    // and a phone started later in the row continues from it.
    return m_phone->Start(QStringList{"--image", Path("phone.eep"), "--save", Path("phone.eep"),
                                      "--link", Path("port")} +
                          options);
}

void FaultCliTest::StartCli(QProcess& cli, const QStringList& arguments) const {
    // The relative names in Arguments(), such as out.eep and mine.eep, resolve here.
    cli.setWorkingDirectory(m_dir->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("data")); // not the real home
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(DRAVEMOT_CLI), arguments);
}

QStringList FaultCliTest::Arguments(const FaultRow& row) const {
    QStringList arguments;
    switch (row.At) {
    case Moment::Init:
        arguments = {"info"};
        break;
    case Moment::FullRead:
        arguments = {"read", "-o", "out.eep"};
        break;
    case Moment::SelectedRead:
        arguments = {"read", "-o", "out.eep", "--blocks", Listed(SelectedReadIds())};
        break;
    // The phone is read first all the same (a full write looks for the shorter way, a
    // selected one has nothing to read), and every block written is read back.
    case Moment::FullWrite:
        arguments = {"write", "mine.eep", "--no-backup"};
        break;
    case Moment::SelectedWrite:
        arguments = {"write", "mine.eep", "--no-backup", "--blocks",
                     Listed(BlockIdsOf(SelectedBlocksToWrite()))};
        break;
    }
    return arguments +
           QStringList{"--port", Path("port"), "--retries", QString::number(row.Retries)} +
           ShortBoundsOption();
}

// A failed check returns from this method alone, so the caller has to ask whether the test has
// failed.
void FaultCliTest::VerifyOutput(const FaultRow& row, int exitCode, const QString& out,
                                const QString& progressAndErr) {
    const QString err = Notes(progressAndErr);
    QCOMPARE(exitCode, row.CliExit);
    if (row.CliExit == NoPhone) {
        QCOMPARE(out, QString());
        QVERIFY(err.startsWith(Tool));
        return;
    }
    if (row.CliExit == LinkFails) {
        QCOMPARE(out, QString());
        QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        // Once the phone has taken the service boot, the failure says it is still there.
        const bool bootTaken = !row.Message.contains(QStringLiteral("&HA5"));
        const QString stillThere =
            Tool + QStringLiteral("the phone is still in service mode: the next command finds it "
                                  "there after a few seconds of probing, or 'dravemot-cli exit "
                                  "--port %1' lets it out")
                       .arg(Path("port"));
        // Takes the notice out of the middle, so the checks below hold with or without it: a write
        // goes from four lines to three, and its closing line moves from index 3 to 2.
        if (bootTaken)
            QCOMPARE(lines.takeAt(2), stillThere);
        QCOMPARE(lines.size(), Writes(row) ? 3 : 2);
        QCOMPARE(lines.at(0), Tool + FirstLine(row, Path("port")));
        QVERIFY(lines.at(1).startsWith(Tool));
        QVERIFY2(ReasonFits(row, lines.at(1).mid(Tool.size())), qPrintable(lines.at(1)));
        if (Writes(row))
            QCOMPARE(lines.at(2), Tool + WriteEndLine(row, Arguments(row)));
        return;
    }
    // The repeats are judged first and then stripped, so the summary can be compared exactly even
    // when the phone had to be asked again.
    QVERIFY2(RepeatsFit(row, err.trimmed()), qPrintable(err));
    QCOMPARE(WithoutRepeats(err), Tool + ReadEndLine(row, m_sample) + u'\n');
    if (row.At == Moment::Init) {
        const QStringList lines = out.split(u'\n');
        // An unknown name leaves the bare label, with no space after the colon.
        QCOMPARE(lines.at(0), QStringLiteral("Mobile phone:") +
                                  (row.PhoneName.isEmpty() ? QString() : ' ' + row.PhoneName));
        QCOMPARE(lines.at(1), QStringLiteral("Mobile SW ver:") +
                                  (row.SwVersion.isEmpty() ? QString() : ' ' + row.SwVersion));
    }
}

void FaultCliTest::VerifyCopyFiles(const FaultRow& row) {
    const bool ok = row.CliExit == Succeeds;
    if (row.At == Moment::FullRead) {
        if (ok)
            QCOMPARE(Blocks(Path("out.eep")), Without(m_sample, row.LeftOut));
        else
            QVERIFY(!QFile::exists(Path("out.eep")));
    }
    if (row.At == Moment::SelectedRead) {
        // Filtering the sample, rather than looking up the ids one by one, keeps the order that
        // Blocks() returns.
        QList<EepromBlock> listed = m_sample;
        listed.removeIf(
            [](const EepromBlock& b) { return !SelectedReadIds().contains(b.BlockId); });
        if (ok)
            QCOMPARE(Blocks(Path("out.eep")), listed);
        else
            QCOMPARE(FileContent(Path("out.eep")), OldContent);
    }
    // Holds for each command, writes included: the user's file is input and stays as it was.
    QCOMPARE(Blocks(Path("mine.eep")), BlocksToWrite());
}

void FaultCliTest::fault_data() {
    QTest::addColumn<int>("index");
    for (int index = 0; index < FaultRows().size(); ++index)
        QTest::newRow(FaultRows().at(index).Name) << index;
}

void FaultCliTest::fault() {
    QFETCH(int, index);
    const FaultRow& row = FaultRows().at(index);
    // Has to be read before the phone starts, since the phone saves into this same file.
    const QByteArray imageBefore = FileContent(Path("phone.eep"));
    if (row.At == Moment::SelectedRead) {
        // The inner scope closes the file, which flushes the old content to disk before the tool
        // starts.
        QFile out(Path("out.eep"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(OldContent);
    }
    QVERIFY(StartPhone(FaultOptions(row)));

    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    StartCli(cli, Arguments(row));
    const int longest = LongestExpectedMs(row, ShortBounds());
    if (!cli.waitForFinished(longest)) {
        cli.kill();
        // Waits for the killed process to end, because QFAIL returns at once and destroys cli.
        cli.waitForFinished();
        QFAIL(qPrintable(QStringLiteral("still running after %1 ms").arg(clock.elapsed())));
    }
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    VerifyOutput(row, cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
                 QString::fromUtf8(cli.readAllStandardError()));
    VerifyCopyFiles(row);
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(m_phone->Violations().isEmpty(), qPrintable(m_phone->Violations().join(u'\n')));
    // The phone may log the query a moment after the tool has exited, so the log is polled, and
    // this must happen before the phone is stopped.
    if (row.CliExit == Succeeds)
        QTRY_VERIFY(m_phone->Log().contains(QStringLiteral("ExitQuery")));
    QCOMPARE(HangsUp(row) ? m_phone->WaitForEnd() : m_phone->Stop(), 0);
    // After a failure nothing more is sent, not even the ExitQuery.
    if (row.CliExit != Succeeds)
        QVERIFY(!m_phone->Log().contains(QStringLiteral("ExitQuery")));
    // An untouched phone must match byte for byte; a written one is compared block by block.
    if (NothingWritten(row))
        QCOMPARE(FileContent(Path("phone.eep")), imageBefore);
    else
        QCOMPARE(Blocks(Path("phone.eep")), ExpectedImage(row, m_sample));

    // The next invocation works against a fresh phone on the same port.
    QVERIFY(StartPhone());
    QProcess next;
    // Runs without --retries and the short bounds, hence the generous 20 seconds below.
    StartCli(next, {"info", "--port", Path("port")});
    QVERIFY(next.waitForFinished(20000));
    QCOMPARE(next.exitCode(), 0);
    QVERIFY(next.readAllStandardOutput().startsWith("Mobile phone: VirtualPhone\n"));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// The test needs no display: this main creates a QCoreApplication. The moc file is included
// because the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(FaultCliTest)
#include "tst_faults_cli.moc"
