// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliOutput.h"
#include "CliProcess.h"
#include "CopyFiles.h"
#include "RowTimeLimit.h"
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

#include <algorithm>
#include <csignal>

// dravemot-cli's phone commands against the virtual phone on a pseudo-terminal.
namespace {

// Runs the command line program as a child process against a virtual phone and judges it from
// outside, by exit code, output, files and the phone's log. init gives a test an empty folder and
// a phone not yet started. The test then starts the phone with an image or faults, runs the
// program on the phone's port and compares what came back. The port is known only once the phone
// has started, so StartPhone comes before OnPort. Files the phone saves and requests that must be
// absent are mostly checked after the phone has been stopped, when its log is complete.
struct CliRun {
    // Stays -1 when the program ran into the time limit or crashed, a value that no test expects,
    // so neither can pass for a normal ending.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Takes the list by value, because SortByBlockId sorts in place and the caller's list must keep
// its order. Lists are compared element by element, so both sides need the order by number.
QList<EepromBlock> Sorted(QList<EepromBlock> blocks) {
    SortByBlockId(blocks);
    return blocks;
}

// A file that cannot be read gives an empty list, just like a copy without blocks. A comparison
// therefore proves something only against a list known to hold blocks.
QList<EepromBlock> EepromBlocks(const QString& fileName) {
    const CopyRead read = ReadEepromFile(fileName);
    return read.Ok() ? Sorted(read.Blocks) : QList<EepromBlock>{};
}

// An unreadable or missing file gives empty content, so the tests for files left alone compare
// with content that is not empty.
QByteArray FileContent(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Request lines of the virtual phone's log: what reached the phone.
int RequestCount(const VirtualPhone& phone) {
    // Counts the arrow with a blank on both sides, which stands once in a request's log line;
    // lines about faults or the boot are not counted by it.
    return int(phone.Log().count(QStringLiteral(" -> ")));
}

// The names of the requests that reached the phone, in order ("HH:mm:ss.zzz -> HEX  Name").
QStringList RequestNames(const VirtualPhone& phone) {
    QStringList names;
    for (const QString& line : phone.Log().split(u'\n')) {
        // The bytes of a frame are parted by one blank and the name by two, so the text after the
        // last double blank is the name: "... -> 0E 01 0F 04  ExitQuery" gives "ExitQuery".
        if (line.contains(QStringLiteral(" -> ")))
            names.append(line.section(QStringLiteral("  "), -1));
    }
    return names;
}

// The numbers of the blocks written, in the order their WBlockInfoQuery reached the phone,
// from the log's request line `from` on.
QList<int> WrittenNumbers(const VirtualPhone& phone, qsizetype from = 0) {
    // Returns numbers in order of arrival and keeps repeats, so a block written twice appears
    // twice.
    QList<int> numbers;
    qsizetype request = 0;
    for (const QString& line : phone.Log().split(u'\n')) {
        // The order of these conditions matters. The counter moves only on request lines, and it
        // moves before the name is looked at, so `from` counts requests of all names. That makes
        // it the same index as in RequestNames, and the size of an earlier RequestNames list can
        // be passed as `from`.
        if (!line.contains(QStringLiteral(" -> ")) || request++ < from ||
            !line.endsWith(QStringLiteral("  WBlockInfoQuery")))
            continue;
        // Cuts out the text between the arrow and the next double blank; fromHex skips the single
        // blanks within it.
        const QByteArray frame = QByteArray::fromHex(
            line.section(QStringLiteral(" -> "), 1).section(QStringLiteral("  "), 0, 0).toLatin1());
        // The number stands in bytes 4 and 5, low byte first: 14 00 is 20, and 89 13 is 0x1389,
        // that is 5001. The casts to quint8 keep a byte such as 0x89 from being widened as a
        // negative number, and the cast to qint16 brings back numbers below 0: FD FF is -3.
        numbers.append(qint16(quint8(frame.at(4)) | quint8(frame.at(5)) << 8));
    }
    return numbers;
}

// The sample image with three blocks changed: a byte, a version, a length.
QList<EepromBlock> ThreeChanged(QList<EepromBlock> blocks) {
    // The indexes are places in the list sorted by number, not block numbers, and need a list of
    // at least 291 blocks. An exclusive or with a value other than 0 changes the byte whatever it
    // was.
    blocks[10].Data[0] = char(blocks[10].Data[0] ^ 0x5A);
    // Wraps from 255 to 0, which is a different version too.
    blocks[150].BlockVer = quint8(blocks[150].BlockVer + 1);
    // Only content, version and length change; the set of numbers stays that of the image. This is
    // why a write over this phone can do without an erase.
    blocks[290].Data.chop(1);
    return blocks;
}

// What the phone holds before a write of the sample image: "3 changed", "one more" (a block
// the image lacks) or "the same".
QList<EepromBlock> PhoneBefore(const QString& phone) {
    // The names are those of the data rows. A name other than the first two gives the sample as it
    // is, so a misspelt row would test an unchanged phone.
    const QList<EepromBlock> sample = EepromBlocks(VirtualPhone::SampleImage());
    if (phone == "3 changed")
        return ThreeChanged(sample);
    // Writing the listed blocks cannot remove block 4321, so this phone forces the erase. It is
    // sorted in because the sample also has higher numbers.
    if (phone == "one more")
        return Sorted(sample + QList<EepromBlock>{{4321, "not in the list", 1}});
    return sample;
}

// Put in place before a run and compared byte for byte after it, to show that the program neither
// replaced nor shortened the file.
const QByteArray OldContent = "an earlier backup";

// Ends the expected text of the rows whose verify fails. They are compared with endsWith, so
// nothing may follow it on standard error.
const QString VerifyStep = QStringLiteral(
    "dravemot-cli: Run the same command again to write them again. If the same blocks differ "
    "again, the phone does not keep them.\n");

// The command that the message of an unfinished write says to run, as arguments.
QStringList FinishingCommand(const QString& err) {
    // Returns an empty list when the message is not there, so the caller checks the size before it
    // replaces an argument by its index.
    const QString lead = QStringLiteral("To finish, run the same command again: dravemot-cli ");
    const qsizetype at = err.indexOf(lead);
    if (at < 0)
        return {};
    // Cuts at the end of the line and then before the remark about the backup: "write --port P
    // copy.eep (the backup of ..." leaves the four arguments write, --port, P and copy.eep. The
    // split at blanks holds only for paths without blanks.
    QString command = err.mid(at + lead.size()).section(u'\n', 0, 0);
    command = command.section(QStringLiteral(" (the backup"), 0, 0);
    return command.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// Qt Test calls init before and cleanup after every row, not once for a whole test, and fills a
// test's rows from the function of the same name ending in _data. Rows therefore share neither
// folder nor phone.
class CliEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void InfoPrintsTheIdentity_data();
    void InfoPrintsTheIdentity();
    void FullReadGivesTheImage();
    void ListedReadLeavesOutMissingNumbers();
    void ReadTakesRangesAndAll_data();
    void ReadTakesRangesAndAll();
    void FullWriteReplacesTheImage();
    void ListedWriteChangesOnlyTheseBlocks();
    void FileErrorsSendNothing_data();
    void FileErrorsSendNothing();
    void PhoneFailures_data();
    void PhoneFailures();
    void TraceHasOneLinePerFrame();
    void LateReplyIsDroppedAndTraced();
    void DiffAgainstThePhone();
    void InterruptionSavesNothing_data();
    void InterruptionSavesNothing();
    void WriteTakesTheShortestSafeWay_data();
    void WriteTakesTheShortestSafeWay();
    void DryRunIsWhatTheWriteThenDoes_data();
    void DryRunIsWhatTheWriteThenDoes();
    void VerifyCatchesAPhoneThatLies_data();
    void VerifyCatchesAPhoneThatLies();
    void WriteFailingAfterTheEraseIsFinishedByTheNext();
    void InterruptedWriteLeavesServiceMode_data();
    void InterruptedWriteLeavesServiceMode();
    void ParallelWritesKeepTheirOwnBackups();

private:
    // Returns false when the phone does not start; the tests wrap it in QVERIFY so that they end
    // there.
    bool StartPhone(const QStringList& options);
    // environment: NAME=VALUE to set, NAME alone to unset, on top of the test's own.
    CliRun Cli(const QStringList& arguments, const QStringList& environment = {}) const;
    // Only starts the program and returns, for tests that must act while it runs; Cli is the same
    // with the wait and the collected output.
    void StartCli(QProcess& process, const QStringList& arguments,
                  const QStringList& environment = {}) const;
    // The backups of this test's runs.
    QStringList Backups() const;
    QStringList OnPort(const QString& command) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    void WriteFile(const QString& name, const QByteArray& content) const;

    // Removes the folder with all its files when it is destroyed. It is declared before m_phone,
    // so it also outlives the phone when the test object itself goes.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Replaced in the middle of a test when the phone has to come back after it was stopped.
    std::unique_ptr<VirtualPhone> m_phone;
};

void CliEndToEndTest::init() {
    // Paired with the Stop in cleanup, which Qt Test runs even after a failed check, so the limit
    // covers one row with its setup and its teardown.
    RowTimeLimit::Start();
    m_dir = std::make_unique<QTemporaryDir>();
    m_phone = std::make_unique<VirtualPhone>();
}

void CliEndToEndTest::cleanup() {
    // The phone goes here and not with the next init, since init replaces the folder first and
    // would take it away from under a phone still running in it.
    m_phone.reset();
    RowTimeLimit::Stop();
}

bool CliEndToEndTest::StartPhone(const QStringList& options) {
    return m_phone->Start(options);
}

void CliEndToEndTest::StartCli(QProcess& process, const QStringList& arguments,
                               const QStringList& changes) const {
    // Makes a bare name in the arguments, such as "out.eep", the same file as Path("out.eep"). The
    // row's own changes to the environment come after XDG_DATA_HOME, so a row can take that
    // variable out again.
    process.setWorkingDirectory(m_dir->path());
    // Backups go into the test's folder, never into the real home.
    process.setProcessEnvironment(
        ChangedEnvironment(QStringList{"XDG_DATA_HOME=" + Path("data")} + changes));
    // DRAVEMOT_CLI is a macro from the build with the program's path. Arguments go as a list
    // without a shell, so blanks and signs in them need no quoting.
    process.start(QStringLiteral(DRAVEMOT_CLI), arguments);
}

QStringList CliEndToEndTest::Backups() const {
    // The place that follows from the XDG_DATA_HOME set in StartCli. A folder that does not exist,
    // or a file in its place, gives an empty list, which the tests read as no backup saved.
    const QDir folder(Path("data/dravemot/backups"));
    QStringList paths;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

CliRun CliEndToEndTest::Cli(const QStringList& arguments, const QStringList& environment) const {
    QProcess process;
    StartCli(process, arguments, environment);
    // On a time-out the result is an empty CliRun with exit code -1, and the destructor of
    // QProcess ends the program still running.
    if (!process.waitForFinished(120000))
        return {};
    // After a crash QProcess has no meaningful exit code, so the ending is looked at first and a
    // crash becomes -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Reads the port from the phone, so the phone must have been started. Further arguments are added
// behind the port.
QStringList CliEndToEndTest::OnPort(const QString& command) const {
    return {command, "--port", m_phone->PortPath()};
}

void CliEndToEndTest::WriteFile(const QString& name, const QByteArray& content) const {
    QFile file(Path(name));
    // A failed QVERIFY marks the test as failed but returns only from this helper; the test that
    // called it runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void CliEndToEndTest::InfoPrintsTheIdentity_data() {
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("summary");
    // 0x9234 is 37428. Its highest bit is set, so the row also shows that the value is printed
    // without a sign: as a signed 16 bit number it would be -28108.
    QTest::newRow("all values")
        << QStringList{"--name",     "TestPhone", "--sw-version", "52",
                       "--language", "NORD",      "--chipset",    "0x9234"}
        << "Mobile phone: TestPhone\nMobile SW ver: 52\nLanguage group: NORD\n"
           "Mobile HW ver: 37428\n"
        << "identified TestPhone in T s";
    // A version of 0 leaves its line in the output with an empty value, so the output keeps its
    // four lines.
    QTest::newRow("versions of 0 are not shown")
        << QStringList{"--sw-version", "0", "--chipset", "0"}
        << "Mobile phone: VirtualPhone\nMobile SW ver:\nLanguage group: EU-1\nMobile HW ver:\n"
        << "identified VirtualPhone in T s";
    // The language group is asked for with a NameQuery too, the second one. The fault silences
    // only the first, so the name stays empty while EU-1 still arrives, and the summary falls back
    // to "the phone". An unanswered query does not fail the command.
    QTest::newRow("queries passed over")
        << QStringList{"--fault", "silent:NameQuery:1", "--fault", "silent:SWQuery:1"}
        << "Mobile phone:\nMobile SW ver:\nLanguage group: EU-1\nMobile HW ver: 4660\n"
        << "identified the phone in T s";
}

void CliEndToEndTest::InfoPrintsTheIdentity() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(QString, expected);
    QFETCH(QString, summary);
    QVERIFY(StartPhone(phoneOptions));
    const CliRun run = Cli(OnPort("info"));
    // Notes puts T in place of the measured time, which differs from run to run. Standard error is
    // compared before the exit code, so a failing run shows its message and not just a number.
    QCOMPARE(Notes(run.Err), "dravemot-cli: " + summary + '\n');
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, expected);
    // The tool may end before the phone has logged its last request.
    QTRY_VERIFY(m_phone->Log().contains("0E 01 0F 04  ExitQuery"));
    // The phone's own list of complaints about what it received; a run can print the right text
    // and still fail here.
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::FullReadGivesTheImage() {
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));
    const CliRun run = Cli(OnPort("read") + QStringList{"-o", Path("backup.eep")});
    QCOMPARE(Notes(run.Err),
             "dravemot-cli: read 300 blocks in T s, saved to " + Path("backup.eep") + '\n');
    QCOMPARE(run.ExitCode, 0);
    const QList<EepromBlock> read = EepromBlocks(Path("backup.eep"));
    // The count comes first because two unreadable files would both give empty lists, and these
    // would compare as equal.
    QCOMPARE(read.size(), 300);
    QVERIFY(read == EepromBlocks(VirtualPhone::SampleImage()));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::ListedReadLeavesOutMissingNumbers() {
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));
    const QList<EepromBlock> image = EepromBlocks(VirtualPhone::SampleImage());
    // The list is sorted, so the last block is the one with the highest number, while place 3 is
    // near its low end; the two are meant to lie in different areas of the phone.
    const EepromBlock& elite = image.at(3);
    const EepromBlock& full = image.last();
    // The numbers are given with the highest first and a missing one between them. EepromBlocks
    // sorts what it reads, so the comparison below is about which blocks were saved, not about
    // their order in the file.
    const QString listed = QStringLiteral("%1,4999,%2").arg(full.BlockId).arg(elite.BlockId);
    const CliRun run =
        Cli(OnPort("read") + QStringList{"-o", Path("some.eep"), "--blocks", listed});
    // A listed number that the phone lacks is only reported; the command succeeds as long as
    // something was read.
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(Notes(run.Err), "dravemot-cli: block 4999 is not in the phone; left out\n"
                             "dravemot-cli: read 2 blocks in T s, saved to " +
                                 Path("some.eep") + '\n');
    QCOMPARE(EepromBlocks(Path("some.eep")), (QList<EepromBlock>{elite, full}));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// A range asks only for the numbers the phone can hold, and says nothing of those it lacks;
// all is a full read; a .bin OUT gets one file per block.
void CliEndToEndTest::ReadTakesRangesAndAll_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("blocks"); // which of the image: "EElite", "all", "none"
    QTest::addColumn<int>("asked");      // BlockInfoQuery requests: -1 for those of a full read
    // The range ends at 4999, but the requests are expected to stop at the highest EElite number
    // of the image, and no EEfull number is asked for.
    QTest::newRow("EElite by a range beyond its highest number")
        << "0-4999"
        << "lite.eep" << 0 << "EElite" << -1;
    // The name given is a pattern here: block.bin leads to files such as block_20.bin, one for
    // each block read.
    QTest::newRow("all, a file per block") << "all"
                                           << "block.bin" << 0 << "all" << -1;
    // The range lies above what the phone holds and costs no request, while the single number -3
    // is asked for and costs one. Nothing is left to save, so the exit code is 2 and no file
    // appears.
    QTest::newRow("a range the phone cannot hold, and a number it lacks")
        << "20000-32767,-3"
        << "none.eep" << 2 << "none" << 1;
}

void CliEndToEndTest::ReadTakesRangesAndAll() {
    QFETCH(QString, list);
    QFETCH(QString, out);
    QFETCH(int, exitCode);
    QFETCH(QString, blocks);
    QFETCH(int, asked);
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));
    const QList<EepromBlock> image = EepromBlocks(VirtualPhone::SampleImage());
    const CliRun run = Cli(OnPort("read") + QStringList{"-o", Path(out), "--blocks", list});
    QCOMPARE(run.ExitCode, exitCode);
    QList<EepromBlock> expected;
    for (const EepromBlock& block : image) {
        // With "none" neither condition holds and the expected list stays empty.
        if (blocks == "all" || (blocks == "EElite" && !IsEEfull(block.BlockId)))
            expected.append(block);
    }
    if (out.endsWith(".eep") && exitCode == 0) {
        QCOMPARE(EepromBlocks(Path(out)), expected);
    } else if (exitCode == 0) {
        // The number of files shows that no block was left out; the content is checked on one of
        // them only, the last.
        QCOMPARE(QDir(m_dir->path()).entryList({"block_*.bin"}, QDir::Files).size(),
                 expected.size());
        const EepromBlock& last = expected.last();
        QCOMPARE(ReadBlockFile(Path(QStringLiteral("block_%1.bin").arg(last.BlockId))).Blocks,
                 QList<EepromBlock>{last});
    } else {
        QVERIFY2(
            Notes(run.Err).startsWith("dravemot-cli: block -3 is not in the phone; left out\n"),
            qPrintable(run.Err));
        // The folder must be empty altogether, so a file begun and left behind would be found as
        // well.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }
    // The numbers up to the highest of each area: 0 to the highest EElite number, 5000 to
    // the highest EEfull number.
    int lite = 0;
    // The image is sorted by number, so the last value assigned in each area is its highest. In an
    // unsorted list this loop would give any number of that area.
    int full = 0;
    for (const EepromBlock& block : image)
        (IsEEfull(block.BlockId) ? full : lite) = block.BlockId;
    // Both areas are counted with their first and last number. If the highest were 120 and 5090,
    // with the EEfull area starting at 5000, a full read would ask 121 + 91 = 212 times, also for
    // the numbers in between that the phone lacks.
    const int expectedAsked = asked >= 0           ? asked
                              : blocks == "EElite" ? lite + 1
                                                   : lite + 1 + full - FirstEEfullId + 1;
    const QStringList requests = RequestNames(*m_phone);
    QCOMPARE(requests.count("BlockInfoQuery"), expectedAsked);
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::FullWriteReplacesTheImage() {
    // The phone starts with other blocks: the erase must remove them.
    const QList<EepromBlock> old{{7, "old", 1}, {5500, "older", 2}};
    // Two blocks, one in each area, with content unlike the sample's, so what is left of them
    // would show in the saved image.
    QVERIFY(WriteEepromFile(Path("old.eep"), old).Ok());
    QVERIFY(
        StartPhone({"--image", Path("old.eep"), "--save", Path("phone.eep"), "--name", "VP-1"}));
    const CliRun run = Cli(OnPort("write") + QStringList{VirtualPhone::SampleImage()});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(Backups().size(), 1);
    // The backup's name is made of the phone's name, the date and the time to the second, as in
    // VP-1_2000-01-31_12-00-00.eep.
    const QRegularExpression name(R"(/VP-1_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.eep$)");
    QVERIFY2(name.match(Backups().first()).hasMatch(), qPrintable(Backups().first()));
    QCOMPARE(Notes(run.Err), "dravemot-cli: backup of the phone's 2 blocks: " + Backups().first() +
                                 "\ndravemot-cli: wrote 300 blocks after an erase; verified 300 "
                                 "of 300; took T s\n");
    QCOMPARE(EepromBlocks(Backups().first()), old);
    // The saved image and the log are looked at only after the phone has ended.
    QCOMPARE(m_phone->Stop(), 0);
    QVERIFY(m_phone->Log().contains("EraseEEPQuery"));
    // Equal to the sample as a whole, so the old blocks are gone as well as the new ones there.
    QVERIFY(EepromBlocks(Path("phone.eep")) == EepromBlocks(VirtualPhone::SampleImage()));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::ListedWriteChangesOnlyTheseBlocks() {
    QList<EepromBlock> image = EepromBlocks(VirtualPhone::SampleImage());
    const EepromBlock changed{image.at(5).BlockId, QByteArray(45, '\x5a'), 7};
    const EepromBlock added{4321, "new block", 3};
    // The file holds a third block that is not listed; it must reach neither the phone nor the
    // counts in the message.
    QVERIFY(WriteEepromFile(Path("mine.eep"), {changed, added, {9999, "not listed", 0}}).Ok());
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage(), "--save", Path("phone.eep")}));
    const QString listed = QStringLiteral("4321,%1").arg(changed.BlockId);
    const CliRun run = Cli(OnPort("write") + QStringList{Path("mine.eep"), "--blocks", listed,
                                                         "--backup", Path("before.eep")});
    // Two blocks are written but only one is backed up, because the phone had no block 4321 to
    // lose.
    QCOMPARE(Notes(run.Err), "dravemot-cli: backup of the phone's 1 block: " + Path("before.eep") +
                                 "\ndravemot-cli: wrote 2 blocks, no erase; verified 2 of 2; took "
                                 "T s\n");
    QCOMPARE(run.ExitCode, 0);
    // The backup holds what the write replaced: the one listed block the phone had.
    QCOMPARE(EepromBlocks(Path("before.eep")), QList<EepromBlock>{image.at(5)});
    QCOMPARE(m_phone->Stop(), 0);
    QVERIFY(!m_phone->Log().contains("EraseEEPQuery"));
    // This request belongs to a write with or without an erase, which is why other tests take it
    // as the mark of where writing starts.
    QVERIFY(m_phone->Log().contains("CollectEEFULLGarbageQuery"));
    // Builds the expected phone from the sample: one block replaced in its place, one added at the
    // end and then sorted in. All other blocks must come back as they were.
    image[5] = changed;
    image.append(added);
    QCOMPARE(EepromBlocks(Path("phone.eep")), Sorted(image));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::FileErrorsSendNothing_data() {
    QTest::addColumn<QStringList>("arguments"); // after the command and --port
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE, or NAME alone to unset it
    QTest::newRow("missing copy file")
        << QStringList{"write", "absent.eep"} << "absent.eep" << QStringList{};
    // A number given singly must be in the files, and 77 is not, so the whole command is refused
    // although 52 could be written. A range is treated more gently: it fails only when it selects
    // nothing at all, as 100-200 does below.
    QTest::newRow("listed number not in the files")
        << QStringList{"write", "mine.eep", "--blocks", "52,77"}
        << "block 77 is not in the opened copies" << QStringList{};
    // The first part is a valid range, so the row shows that one bad part spoils the whole list.
    QTest::newRow("a list that is none")
        << QStringList{"write", "mine.eep", "--blocks", "100-200,all-x"} << "--blocks takes"
        << QStringList{};
    QTest::newRow("a range that selects nothing")
        << QStringList{"write", "mine.eep", "--blocks", "100-200"}
        << "none of the blocks of --blocks is in the opened copies" << QStringList{};
    QTest::newRow("copy file without blocks")
        << QStringList{"write", "empty.eep"} << "hold no blocks" << QStringList{};
    QTest::newRow("backup and no backup")
        << QStringList{"write", "mine.eep", "--backup", "b.eep", "--no-backup"}
        << "--backup and --no-backup exclude each other" << QStringList{};
    QTest::newRow("erase of listed blocks")
        << QStringList{"write", "mine.eep", "--blocks", "52", "--erase"} << "--blocks never erases"
        << QStringList{};
    QTest::newRow("bad block list") << QStringList{"read", "-o", "x.eep", "--blocks", "52,x"}
                                    << "--blocks takes block numbers" << QStringList{};
    QTest::newRow("bad output name")
        << QStringList{"read", "-o", "x.doc"} << "x.doc" << QStringList{};
    QTest::newRow("no output") << QStringList{"read"} << "no output file" << QStringList{};
    QTest::newRow("bad wait") << QStringList{"info", "--wait", "soon"} << "--wait" << QStringList{};
    // The trace file is opened before the phone is spoken to, so a bad path costs no session.
    QTest::newRow("trace file unwritable")
        << QStringList{"info", "--trace", "no/such/folder/trace.txt"} << "trace.txt"
        << QStringList{};
    // A backup never replaces a file, and one that cannot be saved ends the write before the
    // phone is touched, not after the read.
    const QStringList none;
    QTest::newRow("--backup onto an existing file")
        << QStringList{"write", "mine.eep", "--backup", "old.eep"}
        << "dravemot-cli: old.eep exists: a backup never replaces a file; name another or leave "
           "--backup out\n"
        << none;
    QTest::newRow("--backup onto the input")
        << QStringList{"write", "mine.eep", "--backup", "mine.eep"}
        << "dravemot-cli: mine.eep exists: a backup never replaces a file; name another or leave "
           "--backup out\n"
        << none;
    // gone.eep is a link whose target does not exist. A check that follows links would call the
    // name free, and saving would then create the target through the link.
    QTest::newRow("--backup onto a link to nowhere")
        << QStringList{"write", "mine.eep", "--backup", "gone.eep"}
        << "dravemot-cli: gone.eep exists: a backup never replaces a file" << none;
    QTest::newRow("--backup not an .eep name")
        << QStringList{"write", "mine.eep", "--backup", "back.txt"}
        << "dravemot-cli: back.txt: a backup is an .eep copy, and this name does not end in .eep; "
           "name a file ending in .eep\n"
        << none;
    QTest::newRow("--backup in a folder that is a file")
        << QStringList{"write", "mine.eep", "--backup", "old.eep/backup.eep"}
        << "old.eep is not a folder; name a file in another folder, or keep none with --no-backup"
        << none;
    // The test makes the file in place of the folder when it sees this row's name, so the name
    // must be the same in both places.
    QTest::newRow("the backups folder is a file")
        << QStringList{"write", "mine.eep"}
        << "/data/dravemot/backups is not a folder; name the backup with --backup FILE, or keep "
           "none with --no-backup\n"
        << none;
    // Both variables must go: StartCli sets XDG_DATA_HOME, and with that alone there would still
    // be a data folder.
    QTest::newRow("HOME not set")
        << QStringList{"write", "mine.eep"}
        << "dravemot-cli: HOME is not set, so there is no data folder for backups; name the "
           "backup with --backup FILE, or keep none with --no-backup\n"
        << QStringList{"HOME", "XDG_DATA_HOME"};
    // The first file is fine and the second holds the block below 0; one such block among several
    // files is enough to refuse the write.
    QTest::newRow("a block below 0")
        << QStringList{"write", "mine.eep", "below.eep"}
        << "dravemot-cli: Block -3 has a number below 0: a full read never asks for such numbers, "
           "so it could not be backed up or checked. Leave it out (list the others with --blocks) "
           "to write them.\n"
        << none;
    QTest::newRow("a listed block below 0") << QStringList{"write", "below.eep", "--blocks", "-3"}
                                            << "Block -3 has a number below 0" << none;
}

void CliEndToEndTest::FileErrorsSendNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QStringList, environment);
    QVERIFY(WriteEepromFile(Path("mine.eep"), {{52, "x", 1}}).Ok());
    QVERIFY(WriteEepromFile(Path("empty.eep"), {}).Ok());
    QVERIFY(WriteEepromFile(Path("below.eep"), {{-3, "x", 1}}).Ok());
    WriteFile("old.eep", OldContent);
    QVERIFY(QFile::link(Path("nowhere.eep"), Path("gone.eep")));
    // Makes the folder above backups, not backups itself, so one row can put a file there and the
    // others start without any backup.
    QVERIFY(QDir().mkpath(Path("data/dravemot")));
    if (QTest::currentDataTag() == QLatin1String("the backups folder is a file"))
        WriteFile("data/dravemot/backups", OldContent);
    // Taken before the run, because one row names the input file as its own backup.
    const QByteArray mine = FileContent(Path("mine.eep"));
    QVERIFY(StartPhone({}));
    // The command is taken off the list first, so the port goes between it and its other
    // arguments.
    const CliRun run = Cli(OnPort(arguments.takeFirst()) + arguments, environment);
    // Exit code 2 stands for a command refused before the phone was asked anything; the failures
    // on the line in PhoneFailures end with 1 or 3.
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains(error), qPrintable(run.Err));
    QCOMPARE(RequestCount(*m_phone), 0);
    QVERIFY(Backups().isEmpty());
    QVERIFY(!QFile::exists(Path("x.eep")));
    // Nothing written, nor written through.
    QCOMPARE(FileContent(Path("old.eep")), OldContent);
    QCOMPARE(FileContent(Path("mine.eep")), mine);
    // The target of the dangling link: it would exist if something had been written through
    // gone.eep.
    QVERIFY(!QFile::exists(Path("nowhere.eep")));
    QVERIFY(!QFile::exists(Path("back.txt")));
}

void CliEndToEndTest::PhoneFailures_data() {
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QStringList>("arguments"); // after the command and --port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("outBefore"); // an earlier out.eep that must stay as it was
    const QStringList read = {"read", "-o", "out.eep"};
    const QStringList write = {"write", "mine.eep"};
    // The phone would answer only after a million probes, far more than fit into the one second
    // given. Exit code 3 is for a phone that cannot be reached in service mode, 1 for one that
    // fails later.
    QTest::newRow("no boot loader answer")
        << QStringList{"--answer-probe", "1000000"} << QStringList{"info", "--wait", "1"} << 3
        << "no answer from the phone's boot loader within 1 s" << false;
    QTest::newRow("no service mode") << QStringList{"--fault", "endab:LinkQuery:*"} << read << 3
                                     << "five LinkQuery tries" << false;
    // The image was taken, but the acknowledgement says otherwise: without retries the
    // failure stands (with them, a LinkQuery finds the phone in service mode all the same).
    QTest::newRow("wrong acknowledgement")
        << QStringList{"--fault", "ack:Boot:1"} << read + QStringList{"--retries", "0"} << 1
        << "Error №2 (&HA5)..." << false;
    // Faults on every try: the failure stands once the retries have run out.
    QTest::newRow("wrong frame check")
        << QStringList{"--fault", "check:BlockInfoQuery:2+"} << read << 1
        << "dravemot-cli: Error №5 (BlockInfoQuery)...\ndravemot-cli: frame check wrong, 5 tries\n"
           "dravemot-cli: the phone is still in service mode"
        << false;
    // A lost connection is not tried again, so the message has no number of tries.
    QTest::newRow("phone hangs up") << QStringList{"--fault", "hangup:BlockDataQuery:40"} << read
                                    << 1 << "The connection to the phone was lost" << false;
    QTest::newRow("write refused") << QStringList{"--fault", "subcode:WBlockInfoQuery:*"} << write
                                   << 1 << "unexpected command or sub-code, 5 tries" << false;
    // A dry run that fails must still say that the phone is unchanged, after the remark that it is
    // left in service mode.
    QTest::newRow("dry run whose read fails")
        << QStringList{"--fault", "check:BlockInfoQuery:2+"}
        << QStringList{"write", "mine.eep", "--dry-run"} << 1
        << "' lets it out\n"
           "dravemot-cli: Nothing was written: the phone holds its blocks as before.\n"
        << false;
    // The test puts the phone's own port in front, so --port is given twice here; the message
    // names /dev/none, which shows that the later one counts.
    QTest::newRow("no such port")
        << QStringList{} << QStringList{"info", "--port", "/dev/none"} << 1
        << "/dev/none cannot be opened: there is no such device.\n" // then the ports there are
        << false;
    QTest::newRow("no such port: the doctor is named")
        << QStringList{} << QStringList{"info", "--port", "/dev/none"} << 1
        << "\ndravemot-cli: 'dravemot-cli doctor --port /dev/none' checks the usual causes\n"
        << false;
    // An earlier out.eep lies in the folder; a read that breaks off after some blocks must leave
    // it as it was.
    QTest::newRow("wrong frame check, earlier backup")
        << QStringList{"--fault", "check:BlockDataQuery:7+"} << read << 1
        << "Error №6 (BlockDataQuery)..." << true;
    // One fault is enough here, while the row with retries needs "2+" to spoil each repeat as
    // well. Without retries the message also leaves out the number of tries.
    QTest::newRow("wrong frame check, without retries")
        << QStringList{"--fault", "check:BlockInfoQuery:2"}
        << QStringList{"read", "-o", "out.eep", "--retries", "0"} << 1
        << "dravemot-cli: Error №5 (BlockInfoQuery)...\ndravemot-cli: frame check wrong\n"
        << false;
}

void CliEndToEndTest::PhoneFailures() {
    QFETCH(QStringList, phoneOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(bool, outBefore);
    QVERIFY(WriteEepromFile(Path("mine.eep"), {{52, "x", 1}}).Ok());
    if (outBefore)
        WriteFile("out.eep", OldContent);
    QVERIFY(StartPhone(QStringList{"--image", VirtualPhone::SampleImage()} + phoneOptions));
    const CliRun run = Cli(OnPort(arguments.takeFirst()) + arguments);
    QCOMPARE(run.ExitCode, exitCode);
    QVERIFY2(run.Err.contains(error), qPrintable(run.Err));
    // Failures speak on standard error only, so a script reading standard output gets nothing that
    // looks like a result.
    QCOMPARE(run.Out, QString());
    if (outBefore)
        QCOMPARE(FileContent(Path("out.eep")), OldContent);
    else
        QVERIFY(!QFile::exists(Path("out.eep")));
    // After a failure on the line the program does not send the ExitQuery; the phone stays where
    // it was, which is what the messages about service mode tell the user.
    QVERIFY(!m_phone->Log().contains("ExitQuery"));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::DiffAgainstThePhone() {
    QList<EepromBlock> copy = EepromBlocks(VirtualPhone::SampleImage());
    // Taken out of the copy but still in the phone, so it must be reported as only in B: A is the
    // file and B the phone.
    const EepromBlock first = copy.takeFirst();
    // The phone's version is kept before the copy's is raised, since the expected line shows both.
    // After the removal copy[0] is the sample's second block.
    const quint8 phoneVersion = copy[0].BlockVer;
    copy[0].BlockVer = quint8(phoneVersion + 1);
    QVERIFY(WriteEepromFile(Path("copy.eep"), copy).Ok());
    QVERIFY(StartPhone({"--image", VirtualPhone::SampleImage()}));

    const CliRun run = Cli({"diff", Path("copy.eep"), "--port", m_phone->PortPath()});
    // For diff, 1 means that differences were found, not that something failed.
    QCOMPARE(run.ExitCode, 1);
    // Of the 300 blocks one is missing in the copy and one has another version, which leaves 298.
    // Only the version was changed, so the second line counts 0 bytes as different.
    QCOMPARE(run.Out, QStringLiteral("%1\tonly in B\n"
                                     "%2\tdifferent\t0 bytes differ\tversion %3 in A, %4 in B\n"
                                     "1 differs, 1 only in B, 298 identical\n")
                          .arg(first.BlockId)
                          .arg(copy[0].BlockId)
                          .arg(copy[0].BlockVer)
                          .arg(phoneVersion));
    QCOMPARE(Notes(run.Err),
             QStringLiteral("dravemot-cli: read 300 blocks from the phone in T s\n"));
    QCOMPARE(m_phone->Violations(), QStringList());
}

// One line per frame: the times, the direction, the name, the bytes and for replies the verdict,
// under a header naming the program, the port and the line settings.
void CliEndToEndTest::TraceHasOneLinePerFrame() {
    QVERIFY(StartPhone({"--answer-probe", "3"}));
    const CliRun run = Cli(OnPort("info") + QStringList{"--trace", Path("trace.txt")});
    QCOMPARE(run.ExitCode, 0);
    const QStringList lines = QString::fromLatin1(FileContent(Path("trace.txt"))).split('\n');
    // The last 19 characters are the time of opening. They are taken from the line itself, so the
    // comparison covers only the text before them.
    QCOMPARE(lines.first(), QStringLiteral("# dravemot-cli 1.0.0 trace, port %1, 57600,N,8,1, "
                                           "opened ")
                                    .arg(m_phone->PortPath()) +
                                lines.first().right(19));
    // Captures the direction, the name, the bytes and, where there is one, the verdict behind a
    // double blank. A single "-" in place of the bytes is allowed, for lines without a frame.
    const QRegularExpression line(R"(^ *\d+\.\d{3}  +\+\d+\.\d{3}  (->|<-)  (\S+) +)"
                                  R"(((?:[0-9A-F]{2} )*[0-9A-F]{2}|-)(  .+)?$)");
    QStringList shown; // direction, name, bytes and verdict
    // Leaves out the header and the empty text behind the last line break, which is checked on its
    // own below.
    for (const QString& text : lines.mid(1, lines.size() - 2)) {
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // A request has no verdict, and the join then leaves a blank at the end; trimming makes
        // the texts comparable.
        shown.append(QStringList{match.captured(1), match.captured(2), match.captured(3),
                                 match.captured(4).trimmed()}
                         .join(u' ')
                         .trimmed());
    }
    QCOMPARE(lines.last(), QString());
    // Three probes go out because the phone was told to answer the third. The fifth entry is
    // compared with itself, which only fills the place; its long run of bytes is checked by its
    // start in the next step.
    QCOMPARE(shown.mid(0, 5), (QStringList{"-> BootProbe 55", "-> BootProbe 55", "-> BootProbe 55",
                                           "<- BootProbe A0", shown.at(4)}));
    QVERIFY(shown.at(4).startsWith("-> ServiceBoot 68 A5 5A"));
    // After the boot the requests come in a fixed order. The chipset travels low byte first: 34 12
    // is 0x1234, printed as 4660. The version byte 45 is printed by its hex digits, as 45.
    QCOMPARE(
        shown.mid(5),
        (QStringList{"-> ServiceBoot FE", "<- ServiceBoot A5", "-> LinkQuery 02 01 03 14",
                     "<- LinkQuery 02 02 00 14 AA ok", "-> ChipsetQuery 05 01 04 21",
                     "<- ChipsetQuery 05 04 01 21 34 12 07 ok", "-> NameQuery 0E 01 0F 07",
                     "<- NameQuery 0E 0F 01 07 56 69 72 74 75 61 6C 50 68 6F 6E "
                     "65 00 1A ok",
                     "-> SWQuery 0E 01 0F 03", "<- SWQuery 0E 02 0C 03 45 ok",
                     "-> NameQuery 0E 01 0F 09", "<- NameQuery 0E 07 09 09 45 55 2D 31 00 05 ok",
                     "-> ExitQuery 0E 01 0F 04"}));
}

// The name comes some 600 ms after its request, after its time-out and during the SWQuery's
// wait, then the SWQuery's own reply: the name is passed over, the version is taken.
void CliEndToEndTest::LateReplyIsDroppedAndTraced() {
    QVERIFY(StartPhone({"--fault", "late:NameQuery:1"}));
    const CliRun run = Cli(OnPort("info") + QStringList{"--trace", Path("trace.txt")});
    QCOMPARE(Notes(run.Err), QString("dravemot-cli: identified the phone in T s\n"));
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(
        run.Out,
        QString("Mobile phone:\nMobile SW ver: 45\nLanguage group: EU-1\nMobile HW ver: 4660\n"));
    const QStringList lines = QString::fromLatin1(FileContent(Path("trace.txt"))).split('\n');
    const QStringList dropped = lines.filter("late reply, dropped");
    // The late frame must appear in the trace once, marked as dropped, although no query took it
    // as its reply.
    QCOMPARE(dropped.size(), 1);
    QVERIFY2(QRegularExpression(R"(^ *\d+\.\d{3}  +\+\d+\.\d{3}  <-  NameQuery +0E 0F 01 07)"
                                R"(( [0-9A-F]{2})+  late reply, dropped$)")
                 .match(dropped.first())
                 .hasMatch(),
             qPrintable(dropped.first()));
    // Only the NameQuery timed out. If the late name had used up the SWQuery's wait, there would
    // be a second such line.
    QCOMPARE(lines.filter("no reply within 500 ms").size(), 1);
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::InterruptionSavesNothing_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("times");
    QTest::addColumn<QStringList>("phoneOptions");
    QTest::addColumn<QString>("reached"); // in the phone's log when the signal is sent
    QTest::addColumn<QString>("state");   // how the message ends
    QTest::addColumn<bool>("exitQuery");
    // The tool's reply bounds: a reply awaited in vain that outlasts the test's own wait, so
    // only an end at once passes.
    QTest::addColumn<QStringList>("bounds");
    // No exit request is expected, because the phone was not in service mode when the signal came.
    QTest::newRow("SIGINT while probing")
        << int(SIGINT) << 1 << QStringList{"--answer-probe", "1000000"} << "probe 3"
        << "the phone was not brought into service mode" << false << QStringList{};
    // The delay of two seconds holds the read at its 50th BlockInfoQuery, long enough for the
    // signal to arrive in the middle of a step. The program then finishes that step and lets the
    // phone out.
    QTest::newRow("SIGTERM during a read: stops after the block")
        << int(SIGTERM) << 1 << QStringList{"--fault", "delay:BlockInfoQuery:50:2000"}
        << "fault delay on BlockInfoQuery"
        << "stopped after the current step; the phone has left service mode" << true
        << QStringList{};
    // The reply bounds of 30 and 60 seconds are longer than the 10 seconds the test waits for the
    // end, so a program that sat out its reply would fail the test.
    QTest::newRow("two SIGTERMs while a reply is awaited: at once")
        << int(SIGTERM) << 2 << QStringList{"--fault", "silent:BlockInfoQuery:50+"}
        << "fault silent on BlockInfoQuery"
        << "the phone is still in service mode: the next command finds it there after a few "
           "seconds of probing, or 'dravemot-cli exit --port PORT' lets it out"
        << false << QStringList{"--link-bounds", "30000,60000,60000"};
}

void CliEndToEndTest::InterruptionSavesNothing() {
    QFETCH(int, signal);
    QFETCH(int, times);
    QFETCH(QStringList, phoneOptions);
    QFETCH(QString, reached);
    QFETCH(QString, state);
    QFETCH(bool, exitQuery);
    QFETCH(QStringList, bounds);
    WriteFile("out.eep", OldContent);
    QVERIFY(StartPhone(QStringList{"--image", VirtualPhone::SampleImage()} + phoneOptions));
    QProcess cli;
    StartCli(cli, OnPort("read") + QStringList{"-o", "out.eep"} + bounds);
    QVERIFY(cli.waitForStarted());
    // Waits until the log shows the state under test; a signal sent earlier would hit the program
    // in an earlier step and end with another message.
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->Log().contains(reached), 20000);
    // Parentheses are needed here: they give a list of `times` copies of the signal, while braces
    // would give a list of the two numbers.
    QVERIFY(SendSignals(cli.processId(), QList<int>(times, signal)));
    QVERIFY(cli.waitForFinished(10000));
    // The program must catch the signal and end by itself. The exit code then carries the signal:
    // 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + signal);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // The port is known only once the phone runs, so the rows hold a placeholder for it.
    state.replace("PORT", m_phone->PortPath());
    QVERIFY2(err.endsWith(QStringLiteral("dravemot-cli: interrupted by %1; %2\n")
                              .arg(signal == SIGINT ? "SIGINT" : "SIGTERM", state)),
             qPrintable(err));
    QCOMPARE(FileContent(Path("out.eep")), OldContent);
    if (exitQuery)
        QTRY_VERIFY(m_phone->Log().contains("ExitQuery"));
    QCOMPARE(m_phone->Stop(), 0);
    // Looked at only after the phone has stopped, since an ExitQuery might otherwise still be on
    // its way and its absence would prove nothing.
    QCOMPARE(m_phone->Log().contains("ExitQuery"), exitQuery);
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::WriteTakesTheShortestSafeWay_data() {
    QTest::addColumn<QString>("phone"); // what the phone holds before: "3 changed", ...
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("erases");
    QTest::addColumn<int>("writes"); // WBlockInfoQuery requests
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<QString>("summary");
    // Shared by two rows: keeping no backup changes nothing in which blocks are written or
    // verified.
    const QString changedOnly = "wrote 3 blocks, 297 already as in the file, no erase; "
                                "verified 3 of 3";
    QTest::newRow("three blocks differ: only those")
        << "3 changed" << QStringList{} << 0 << 3 << true << changedOnly;
    // After an erase the phone holds nothing, so all 300 blocks are written although only one
    // block was too many.
    QTest::newRow("a phone block not in the list: the erase")
        << "one more" << QStringList{} << 1 << 300 << true
        << "wrote 300 blocks after an erase; verified 300 of 300";
    // With nothing to write there is no garbage collection request either, and no backup, since
    // nothing would be replaced.
    QTest::newRow("nothing changed") << "the same" << QStringList{} << 0 << 0 << true
                                     << "wrote 0 blocks, 300 already as in the file, no erase; "
                                        "nothing to verify";
    QTest::newRow("--erase") << "3 changed" << QStringList{"--erase"} << 1 << 300 << true
                             << "wrote 300 blocks after an erase; verified 300 of 300";
    // The phone is read all the same, because the choice of the three blocks rests on what it
    // holds.
    QTest::newRow("--no-backup still reads the phone")
        << "3 changed" << QStringList{"--no-backup"} << 0 << 3 << true << changedOnly;
    // With all three options nothing needs the phone's earlier content, so it is the one row
    // without a read before the write.
    QTest::newRow("--no-backup --erase --no-verify: the literal full write")
        << "3 changed" << QStringList{"--no-backup", "--erase", "--no-verify"} << 1 << 300 << false
        << "wrote 300 blocks after an erase; not verified";
}

void CliEndToEndTest::WriteTakesTheShortestSafeWay() {
    QFETCH(QString, phone);
    QFETCH(QStringList, options);
    QFETCH(int, erases);
    QFETCH(int, writes);
    QFETCH(bool, readFirst);
    QFETCH(QString, summary);
    const QList<EepromBlock> sample = EepromBlocks(VirtualPhone::SampleImage());
    const QList<EepromBlock> before = PhoneBefore(phone);
    // Lies in the test's folder and not in the backups folder, so it does not count as a backup
    // below.
    QVERIFY(WriteEepromFile(Path("before.eep"), before).Ok());
    QVERIFY(StartPhone({"--image", Path("before.eep"), "--save", Path("phone.eep")}));
    const CliRun run = Cli(OnPort("write") + QStringList{VirtualPhone::SampleImage()} + options);
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(Notes(run.Err).endsWith("dravemot-cli: " + summary + "; took T s\n"),
             qPrintable(run.Err));
    QCOMPARE(m_phone->Stop(), 0);

    const QStringList requests = RequestNames(*m_phone);
    QCOMPARE(requests.count("EraseEEPQuery"), erases);
    QCOMPARE(requests.count("WBlockInfoQuery"), writes);
    // Reading back for the verify also sends BlockInfoQuery, so only the requests before the first
    // write request can show whether the phone was read beforehand. If nothing was written, the
    // index is -1 and all requests count as before.
    const qsizetype firstWrite = requests.indexOf("CollectEEFULLGarbageQuery");
    const QStringList beforeTheWrite = firstWrite < 0 ? requests : requests.mid(0, firstWrite);
    QCOMPARE(beforeTheWrite.contains("BlockInfoQuery"), readFirst);
    if (writes > 0)
        QVERIFY(EepromBlocks(Path("phone.eep")) == sample);
    else
        QVERIFY(!requests.contains("CollectEEFULLGarbageQuery"));
    // Only the changed blocks went out: the image equals the list all the same.
    const bool backup = writes > 0 && !options.contains("--no-backup");
    QCOMPARE(Backups().size(), backup ? 1 : 0);
    if (backup)
        QVERIFY(EepromBlocks(Backups().first()) == before);
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::DryRunIsWhatTheWriteThenDoes_data() {
    QTest::addColumn<QString>("phone"); // as in WriteTakesTheShortestSafeWay
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("erases");
    QTest::addColumn<int>("writes");
    QTest::newRow("three blocks differ: only those") << "3 changed" << QStringList{} << 0 << 3;
    QTest::newRow("a phone block not in the list: the erase removes it")
        << "one more" << QStringList{} << 1 << 300;
    // With these options the write itself does not read the phone, but the plan must still say
    // what would be removed, so the dry run does.
    QTest::newRow("the literal full write: the dry run reads what the write would not")
        << "3 changed" << QStringList{"--no-backup", "--erase", "--no-verify"} << 1 << 300;
}

// The dry run sends no write request and saves no backup; the write after it, on the same
// phone, erases as the plan said and sends the plan's blocks in its order.
void CliEndToEndTest::DryRunIsWhatTheWriteThenDoes() {
    QFETCH(QString, phone);
    QFETCH(QStringList, options);
    QFETCH(int, erases);
    QFETCH(int, writes);
    QVERIFY(WriteEepromFile(Path("before.eep"), PhoneBefore(phone)).Ok());
    QVERIFY(StartPhone({"--image", Path("before.eep"), "--save", Path("phone.eep")}));
    // Used twice, once with the dry run options behind it and once as it is, so plan and write
    // cannot differ in their arguments.
    const QStringList write = OnPort("write") + QStringList{VirtualPhone::SampleImage()} + options;

    const CliRun dry = Cli(write + QStringList{"--dry-run", "--json"});
    QCOMPARE(dry.ExitCode, 0);
    const QJsonObject plan = QJsonDocument::fromJson(dry.Out.toUtf8()).object();
    QCOMPARE(plan.value("result").toString(), QString("planned"));
    // The program may end before the phone has logged its last request. Counting earlier would put
    // that request on the side of the write that follows.
    QTRY_VERIFY(m_phone->Log().contains("ExitQuery"));
    const QStringList dryRequests = RequestNames(*m_phone);
    for (const char* name : {"CollectEEFULLGarbageQuery", "EraseEEPQuery", "WBlockInfoQuery",
                             "WBlockDataQuery", "WBlockOKQuery"})
        QVERIFY2(!dryRequests.contains(name), name);
    QVERIFY(Backups().isEmpty());
    // Block 4321 is the one block in the phone that the list lacks; in the other rows the erase
    // removes nothing for good.
    QCOMPARE(plan.value("removed").toArray().size(), phone == "one more" ? 1 : 0);
    QList<int> planned;
    for (const QJsonValue block : plan.value("blocks").toArray())
        planned.append(block.toObject().value("block_id").toInt());

    const CliRun real = Cli(write);
    QCOMPARE(real.ExitCode, 0);
    QCOMPARE(m_phone->Stop(), 0);
    // One log holds both runs, so the requests of the dry run are cut off by their number.
    const QStringList requests = RequestNames(*m_phone).mid(dryRequests.size());
    QCOMPARE(plan.value("erase").toBool(), requests.count("EraseEEPQuery") == 1);
    QCOMPARE(requests.count("EraseEEPQuery"), erases);
    // Compares order as well as content: the plan's list is the order in which the blocks must
    // reach the phone.
    QCOMPARE(WrittenNumbers(*m_phone, dryRequests.size()), planned);
    QCOMPARE(planned.size(), writes);
    QCOMPARE(m_phone->Violations(), QStringList());
}

// A block that does not read back as written is written once more; a phone that stores it
// wrong again is named.
void CliEndToEndTest::VerifyCatchesAPhoneThatLies_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lines"); // the end of standard error
    // The fault starts at the second WBlockOKQuery, which is block 5001, and also hits the third,
    // its second writing. The byte at offset 5 is 'b', 0x62, and comes back as 0x9D.
    QTest::newRow("a wrong byte") << QStringList{"wrongbyte:WBlockOKQuery:2+:5"} << QStringList{}
                                  << 1
                                  << "wrote 2 blocks after an erase; 1 of 2 not as written\n"
                                     "dravemot-cli: Verify failed: 1 of 2 blocks read back is "
                                     "not as written:\n"
                                     "dravemot-cli: Block 5001: the byte at offset 5 is 0x9D "
                                     "instead of 0x62\n" +
                                         VerifyStep;
    // Block 20 is confirmed by the first WBlockOKQuery, block 5001 by the second, and the second
    // writing of block 20 by the third. Dropping the first and third therefore loses block 20 both
    // times.
    QTest::newRow("a dropped block")
        << QStringList{"drop:WBlockOKQuery:1", "drop:WBlockOKQuery:3"} << QStringList{} << 1
        << "wrote 2 blocks after an erase; 1 of 2 not as written\n"
           "dravemot-cli: Verify failed: 1 of 2 blocks read back "
           "is not as written:\n"
           "dravemot-cli: Block 20: missing in the phone\n" +
               VerifyStep;
    // Only the first writing is lost; the second succeeds and the command ends with 0. The rewrite
    // appears in the summary as a repeated request.
    QTest::newRow("a block dropped once: written again")
        << QStringList{"drop:WBlockOKQuery:1"} << QStringList{} << 0
        << "wrote 2 blocks after an erase; verified 2 of 2; took T s, 1 request repeated after "
           "line errors\n";
    // --retries 0 switches off the second writing as well as the repeats on the line, so the same
    // single fault now fails the command.
    QTest::newRow("without retries: not written again")
        << QStringList{"drop:WBlockOKQuery:1"} << QStringList{"--retries", "0"} << 1
        << "wrote 2 blocks after an erase; 1 of 2 not as written\n"
           "dravemot-cli: Verify failed: 1 of 2 blocks read back "
           "is not as written:\n"
           "dravemot-cli: Block 20: missing in the phone\n" +
               VerifyStep;
    // The block is just as lost as in the row before, but nothing reads it back, so the exit code
    // is 0 and the summary says so.
    QTest::newRow("unchecked") << QStringList{"drop:WBlockOKQuery:1"} << QStringList{"--no-verify"}
                               << 0 << "wrote 2 blocks after an erase; not verified; took T s\n";
}

void CliEndToEndTest::VerifyCatchesAPhoneThatLies() {
    QFETCH(QStringList, faults);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, lines);
    // The sample holds many blocks that this list lacks, so the write starts with an erase and the
    // phone holds just these two afterwards.
    QVERIFY(WriteEepromFile(Path("mine.eep"),
                            {{20, QByteArray(25, 'a'), 1}, {5001, QByteArray(25, 'b'), 2}})
                .Ok());
    QStringList phone{"--image", VirtualPhone::SampleImage()};
    for (const QString& fault : faults)
        phone << "--fault" << fault;
    QVERIFY(StartPhone(phone));
    const CliRun run = Cli(OnPort("write") + QStringList{Path("mine.eep")} + options);
    QCOMPARE(run.ExitCode, exitCode);
    QVERIFY2(Notes(run.Err).endsWith("dravemot-cli: " + lines), qPrintable(run.Err));
    QTRY_VERIFY(m_phone->Log().contains("ExitQuery")); // a mismatch is no link failure
    QCOMPARE(m_phone->Violations(), QStringList());
}

// Failing after the erase, with a backup named: the message names the command that finishes the
// job. Giving the first command again is refused before the phone is touched, since its backup
// exists; the command the message names finishes the write, its backup a new file of its own.
void CliEndToEndTest::WriteFailingAfterTheEraseIsFinishedByTheNext() {
    const QList<EepromBlock> sample = EepromBlocks(VirtualPhone::SampleImage());
    const QList<EepromBlock> old{{7, "old", 1}, {5500, "older", 2}};
    QVERIFY(WriteEepromFile(Path("phone.eep"), old).Ok());
    QVERIFY(WriteEepromFile(Path("copy.eep"), sample).Ok());
    // The phone is loaded from and saved to the same file, so its state carries over to the next
    // start. The fault refuses the 88th WBlockInfoQuery and all later ones, so the retries fail as
    // well and 87 blocks are complete.
    QVERIFY(StartPhone({"--image", Path("phone.eep"), "--save", Path("phone.eep"), "--fault",
                        "subcode:WBlockInfoQuery:88+"}));
    const QStringList first = OnPort("write") + QStringList{"copy.eep", "--backup", "before.eep"};
    const CliRun failed = Cli(first);
    QCOMPARE(failed.ExitCode, 1);
    // Places count from 0, so sample.at(87) is the 88th block, the one that was being written. The
    // command named leaves out --backup, because before.eep now exists.
    QVERIFY2(failed.Err.endsWith(
                 QStringLiteral("dravemot-cli: The phone was erased and 87 of 300 blocks "
                                "were written; block %1 may be written in part. To finish, "
                                "run the same command again: dravemot-cli write --port %2 "
                                "copy.eep (the backup of the phone's earlier blocks is "
                                "before.eep)\n")
                     .arg(sample.at(87).BlockId)
                     .arg(m_phone->PortPath())),
             qPrintable(failed.Err));
    QCOMPARE(EepromBlocks(Path("before.eep")), old);
    QCOMPARE(m_phone->Stop(), 0);
    // The blocks went out in the order of their numbers, so the first 87 of the sorted sample are
    // what the phone kept.
    QCOMPARE(EepromBlocks(Path("phone.eep")), sample.mid(0, 87));

    // The phone, switched off and on, holds only blocks of the list.
    m_phone = std::make_unique<VirtualPhone>();
    QVERIFY(StartPhone(
        {"--image", Path("phone.eep"), "--save", Path("phone.eep"), "--link", Path("port")}));
    // The first command once more, with only the port changed, because the phone now answers under
    // another name.
    const QStringList again =
        QStringList{"write", "--port", Path("port"), "copy.eep", "--backup", "before.eep"};
    const CliRun refused = Cli(again);
    QCOMPARE(refused.ExitCode, 2);
    QCOMPARE(refused.Err, QString("dravemot-cli: before.eep exists: a backup never replaces a "
                                  "file; name another or leave --backup out\n"));
    QCOMPARE(RequestCount(*m_phone), 0);
    QCOMPARE(EepromBlocks(Path("before.eep")), old);

    QStringList finishing = FinishingCommand(failed.Err);
    // write, --port, the port and the file; the check also guards the replacement by index that
    // follows.
    QCOMPARE(finishing.size(), 4);
    finishing[2] = Path("port"); // the phone came back on a port of its own name
    const CliRun next = Cli(finishing);
    QCOMPARE(next.ExitCode, 0);
    // 300 less the 87 already there are 213. The half-written phone holds no block outside the
    // list, so the second write needs no erase.
    QVERIFY2(Notes(next.Err).endsWith("dravemot-cli: wrote 213 blocks, 87 already as in the "
                                      "file, no erase; verified 213 of 213; took T s\n"),
             qPrintable(next.Err));
    QCOMPARE(m_phone->Stop(), 0);
    QVERIFY(EepromBlocks(Path("phone.eep")) == sample);
    // Nothing was lost: the first backup as it was, the half-written phone in a new one.
    QCOMPARE(EepromBlocks(Path("before.eep")), old);
    // The first backup was given a name in the test's folder, so only that of the finishing write
    // is in the backups folder.
    QCOMPARE(Backups().size(), 1);
    QCOMPARE(EepromBlocks(Backups().first()), sample.mid(0, 87));
    QCOMPARE(m_phone->Violations(), QStringList());
}

void CliEndToEndTest::InterruptedWriteLeavesServiceMode_data() {
    QTest::addColumn<int>("interrupts");
    QTest::addColumn<QString>("told");  // how far the write came
    QTest::addColumn<QString>("state"); // how the interruption's line ends
    QTest::addColumn<int>("kept");      // blocks the phone holds afterwards
    // The OK reply to the third block is late but is waited for, so that block counts as written
    // and the phone is let out.
    QTest::newRow("one SIGINT: stopped after the block")
        << 1 << "3 of 300 blocks were written"
        << "stopped after the current step; the phone has left service mode" << 3;
    // The phone has kept the third block, but its OK reply never passed.
    QTest::newRow("a SIGTERM after it, while an OK reply waits: that block may be in part")
        << 2 << "2 of 300 blocks were written; block %1 may be written in part"
        << "the phone is still in service mode: the next command finds it there after a few "
           "seconds of probing, or 'dravemot-cli exit --port PORT' lets it out"
        << 3;
}

void CliEndToEndTest::InterruptedWriteLeavesServiceMode() {
    QFETCH(int, interrupts);
    QFETCH(QString, told);
    QFETCH(QString, state);
    QFETCH(int, kept);
    const QList<EepromBlock> sample = EepromBlocks(VirtualPhone::SampleImage());
    QVERIFY(WriteEepromFile(Path("old.eep"), {{7, "old", 1}}).Ok());
    // The third OK reply comes after 4 seconds: time enough to send the signals before it, and
    // well within the 10 seconds the test waits for the end.
    QVERIFY(StartPhone({"--image", Path("old.eep"), "--save", Path("phone.eep"), "--fault",
                        "delay:WBlockOKQuery:3:4000"}));
    QProcess cli;
    // The literal protocol: the late OK reply is awaited, not asked for again.
    StartCli(cli, OnPort("write") +
                      QStringList{VirtualPhone::SampleImage(), "--no-backup", "--retries", "0"});
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->Log().contains("fault delay on WBlockOKQuery"), 20000);
    // The second signal differs from the first, and the exit code and the message must still name
    // SIGINT.
    QVERIFY(SendSignals(cli.processId(),
                        interrupts > 1 ? QList<int>{SIGINT, SIGTERM} : QList<int>{SIGINT}));
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    // The first signal names the ending.
    QCOMPARE(cli.exitCode(), 128 + SIGINT);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // Only the text for two signals has a place for the block's number. sample.at(2) is the third
    // block, whose reply was awaited.
    const QString where = interrupts > 1 ? told.arg(sample.at(2).BlockId) : told;
    const QStringList lines = Notes(err).split(u'\n', Qt::SkipEmptyParts);
    // The arguments are repeated as they were given, options included, so the command can be run
    // as printed.
    QVERIFY2(lines.contains(QStringLiteral("dravemot-cli: The phone was erased and %1. To finish, "
                                           "run the same command again: dravemot-cli write --port "
                                           "%2 %3 --no-backup --retries 0")
                                .arg(where, m_phone->PortPath(), VirtualPhone::SampleImage())),
             qPrintable(err));
    state.replace("PORT", m_phone->PortPath());
    QVERIFY2(lines.contains(QStringLiteral("dravemot-cli: interrupted by %1; %2")
                                .arg("SIGINT", state)),
             qPrintable(err));
    if (interrupts == 1)
        QTRY_VERIFY(m_phone->Log().contains("ExitQuery"));
    QCOMPARE(m_phone->Stop(), 0);
    const QStringList requests = RequestNames(*m_phone);
    // No fourth block was begun after the signal, and the delayed request was not sent again.
    QCOMPARE(requests.count("WBlockOKQuery"), 3);
    QCOMPARE(requests.contains("ExitQuery"), interrupts == 1);
    // In the row with two signals this is one more than the message says: a block not confirmed is
    // reported as doubtful even when the phone has kept it.
    QCOMPARE(EepromBlocks(Path("phone.eep")).size(), kept);
    QCOMPARE(m_phone->Violations(), QStringList());
}

// Eight phones of one name written at once, as on a bench with eight adapters: every backup
// printed is a file of its own, holding what its own phone held.
void CliEndToEndTest::ParallelWritesKeepTheirOwnBackups() {
    constexpr int Phones = 8;
    // Neither the phones nor the processes can be copied, so the vectors hold pointers, which also
    // keep them in place while the vectors grow.
    std::vector<std::unique_ptr<VirtualPhone>> phones;
    std::vector<std::unique_ptr<QProcess>> writes;
    QList<QList<EepromBlock>> images;
    QVERIFY(
        WriteEepromFile(Path("mine.eep"), {{20, "the list", 1}, {5001, "of the bench", 2}}).Ok());
    for (int k = 0; k < Phones; ++k) {
        // Content differs for each phone, so a backup under the wrong name is noticed: for k = 2
        // it is block 5 with "phone 2" and block 5102 with "ccc" in version 2.
        images.append({{qint16(3 + k), QByteArray("phone ") + QByteArray::number(k), 1},
                       {qint16(5100 + k), QByteArray(k + 1, char('a' + k)), quint8(k)}});
        const QString image = Path(QStringLiteral("phone%1.eep").arg(k));
        QVERIFY(WriteEepromFile(image, images.last()).Ok());
        phones.push_back(std::make_unique<VirtualPhone>());
        // One name for all: backup names are made of the phone's name and the time to the second,
        // so writes begun together compete for the same name.
        QVERIFY(phones.back()->Start({"--image", image, "--name", "VP-1"}));
    }
    // A loop of its own, after all phones are up and without waiting in between, so that the
    // writes overlap.
    for (int k = 0; k < Phones; ++k) {
        writes.push_back(std::make_unique<QProcess>());
        StartCli(*writes.back(), {"write", "--port", phones[k]->PortPath(), "mine.eep", "--json"});
    }
    // A set, so a file name printed twice would make it smaller than the number of phones.
    QSet<QString> printed;
    for (int k = 0; k < Phones; ++k) {
        QVERIFY(writes[k]->waitForFinished(60000));
        QCOMPARE(writes[k]->exitCode(), 0);
        const QJsonObject document =
            QJsonDocument::fromJson(writes[k]->readAllStandardOutput()).object();
        const QString backup = document.value("backup_file").toString();
        QVERIFY2(!backup.isEmpty(), qPrintable(writes[k]->readAllStandardError()));
        // Each backup is compared with the image of the phone that this process wrote to, not just
        // with any of them.
        QCOMPARE(EepromBlocks(backup), images.at(k));
        printed.insert(backup);
    }
    QCOMPARE(printed.size(), Phones);
    // Also shows that no other files, such as unfinished ones, were left in the folder.
    QCOMPARE(Backups().size(), Phones);
    for (const auto& phone : phones)
        QCOMPARE(phone->Violations(), QStringList());
}

// Makes a main with a QCoreApplication, which is enough for processes and timers and needs no
// display. The include after it brings in the code moc makes for a Q_OBJECT class defined in a
// source file; without it the program would not link.
QTEST_GUILESS_MAIN(CliEndToEndTest)
#include "tst_e2e_cli.moc"
