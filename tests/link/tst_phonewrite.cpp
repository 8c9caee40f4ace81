// SPDX-License-Identifier: GPL-3.0-or-later
// The write planner against a scripted phone: what it refuses, asks, backs up, writes and
// reads back, without a display.
#include "BlockPhone.h"
#include "CopyFiles.h"
#include "PhoneBackups.h"
#include "PhoneWrite.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace {

// Answers as told and notes every question.
struct ScriptedQuestions final : WriteQuestions {
    // A choice is noted as its text and answers joined by '|', such as "...|Write the 2 changed
    // blocks|Erase and write all 7|Cancel", so one string comparison covers the wording, the
    // answers and their order. An erase question has no list of answers and is noted as its text
    // alone.
    QStringList Asked;
    QList<int> Defaults; // the default answer of each choice
    // These three answers let a write go on unless a test changes them. They are not the defaults
    // that the questions themselves offer, which Defaults notes.
    BackupAnswer Backup = BackupAnswer::ReadFirst;
    WayAnswer Way = WayAnswer::ChangedOnly;
    bool Erase = true;

    // The question is noted before the answer is given, so a cancelled write leaves its question
    // behind too.
    BackupAnswer AskBackup(const WriteChoice& choice) override {
        Asked.append(choice.Text + u'|' + choice.Answers.join(u'|'));
        Defaults.append(choice.DefaultAnswer);
        return Backup;
    }
    WayAnswer AskWay(const WriteChoice& choice) override {
        Asked.append(choice.Text + u'|' + choice.Answers.join(u'|'));
        Defaults.append(choice.DefaultAnswer);
        return Way;
    }
    bool AskErase(const QString& question) override {
        Asked.append(question);
        return Erase;
    }
};

// Three blocks in each area.
QList<EepromBlock> PhoneImage() {
    // Block takes the number, the length and the version. The numbers stand in ascending order,
    // because tests compare this list directly with the phone's values and with the blocks read
    // from a backup file.
    return {Block(3, 25, 1),    Block(7, 0, 2),     Block(40, 61, 3),
            Block(5001, 20, 4), Block(5002, 21, 5), Block(5300, 45, 6)};
}

// The list comes by value, so the caller's order is kept. ChangedList puts 5100 after 5300, while
// the phone gives its blocks by number, so the two can be compared only after this sort.
QList<EepromBlock> ById(QList<EepromBlock> blocks) {
    std::sort(blocks.begin(), blocks.end(),
              [](const EepromBlock& a, const EepromBlock& b) { return a.BlockId < b.BlockId; });
    return blocks;
}

// Ties the pieces of one write together: the fake phone answers the port, the questions and hooks
// go into PhoneWrite, and kept is what the session knows of the phone. Left as built, kept is
// empty, so a full write without EraseAlways asks about a backup first; after KeepPhone it can
// decide without reading the phone.
struct WriteFixture : LinkFixture {
    BlockPhone phone;
    ScriptedQuestions questions;
    WriteHooks hooks;
    QList<WritePhase> phases; // one entry per phase, in order
    KeptBlocks kept;
    QTemporaryDir dir;
    WriteOrder order;
    QStringList backupsSaved;

    explicit WriteFixture(const LinkBounds& bounds = TestBounds()) : LinkFixture(bounds) {
        phone.Attach(*port);
        Hold(PhoneImage());
        // Progress can come many times in one phase, and an entry is added only when the phase
        // changes. Reading, Reading, Writing leaves two entries, while a return to an earlier
        // phase would add a third and so be seen.
        hooks.Progress = [this](WritePhase phase, int, int) {
            if (phases.isEmpty() || phases.last() != phase)
                phases.append(phase);
        };
        hooks.BackupSaved = [this](const QString& name, int) { backupsSaved.append(name); };
        // The file lies in the fixture's own temporary folder. A backup does not replace a file,
        // so a second write that saves one needs another name.
        order.BackupFileName = dir.filePath(QStringLiteral("backup.eep"));
        order.Blocks = PhoneImage();
    }
    // The highest numbers are fixed and do not follow the list given. In the lower area 4999 lies
    // far above block 40, the last of PhoneImage there, while 5300 is the last block itself.
    void Hold(const QList<EepromBlock>& blocks) {
        phone.Blocks.clear();
        for (const EepromBlock& block : blocks)
            phone.Blocks[block.BlockId] = block;
        phone.HighestLite = 4999;
        phone.HighestFull = 5300;
    }
    // The phone's blocks kept as after a complete full read of the session.
    void KeepPhone() { kept.KeepFullRead(phone.Blocks.values()); }
    // A new PhoneWrite is made for each run, so what one run hands on to the next is in kept, the
    // phone and the order.
    WriteOutcome Run() {
        PhoneWrite write(*link, questions, hooks);
        return write.Run(order, kept);
    }
    // Commands holds one entry per request with its sub-code as a single byte, so the number to
    // look for is made into such a byte array first.
    int Sent(quint8 subCode) const {
        return int(phone.Commands.count(QByteArray(1, char(subCode))));
    }
    // A block is announced by one info request, 0x01 in the lower area and 0x11 in the upper, so
    // this counts blocks sent and not data pieces. A block written again counts twice.
    int Writes() const { return Sent(0x01) + Sent(0x11); }
    QList<EepromBlock> Image() const { return phone.Blocks.values(); }
    // A backup that cannot be read gives an empty list, which then fails the comparison with the
    // blocks expected.
    QList<EepromBlock> Backup() const {
        const CopyRead read = ReadEepromFile(order.BackupFileName);
        return read.Ok() ? read.Blocks : QList<EepromBlock>{};
    }
};

// Environment variables changed for one test and put back afterwards.
class ScopedEnvironment {
public:
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_old) {
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }
    // A null value unsets the variable.
    void Set(const QByteArray& name, const QByteArray& value) {
        m_old.append({name, qEnvironmentVariableIsSet(name.constData()) ? qgetenv(name.constData())
                                                                        : QByteArray()});
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }

private:
    QList<std::pair<QByteArray, QByteArray>> m_old;
};

QList<EepromBlock> EepromBlocks(const QString& fileName) {
    const CopyRead read = ReadEepromFile(fileName);
    return read.Ok() ? read.Blocks : QList<EepromBlock>{};
}

// A file that is absent or cannot be opened gives the same result as an empty one.
QByteArray FileContent(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The list of the phone with one block changed and one added.
QList<EepromBlock> ChangedList() {
    // list[2] is block 40, whose 61 bytes leave room for offset 10. XOR with 0x55 gives another
    // byte whatever was there. Five of the phone's six blocks stay as they are, one differs and
    // 5100 is new, hence the 2 changed blocks and the 7 in all that the questions name.
    QList<EepromBlock> list = PhoneImage();
    list[2].Data[10] = char(list[2].Data[10] ^ 0x55);
    list.append(Block(5100, 30, 9));
    return list;
}

// The phone's image with a version, a byte, and both changed, and a block added.
QList<EepromBlock> PlanList() {
    // Block 3 gets another version, 40 another byte, 5001 both, and 5100 is new, so 7, 5002 and
    // 5300 stay the same. One list thus shows four kinds of change beside the unchanged case.
    QList<EepromBlock> list = PhoneImage();
    list[0].BlockVer = 9;
    list[2].Data[10] = char(list[2].Data[10] ^ 0x55);
    list[3].BlockVer = 9;
    list[3].Data[0] = char(list[3].Data[0] ^ 0x55);
    list.append(Block(5100, 30, 9));
    return list;
}

// How a plan's test row names it: "40 Data".
QStringList PlannedText(const WritePlan& plan) {
    // The kind of change is used as the index into this list, so the names must stand in the order
    // of the enum's values; a kind added in the middle would shift those after it.
    static const QStringList names{"New", "Data", "Version", "DataAndVersion", "Same", "Unknown"};
    QStringList shown;
    for (const PlannedBlock& planned : plan.Blocks)
        shown.append(QString::number(planned.Block.BlockId) + u' ' + names.at(int(planned.Change)));
    return shown;
}

// A write as a dry run's row sets it up: what the phone holds, what the session knows of it,
// the order and the answers.
void SetUpPlan(WriteFixture& f, const QString& setup) {
    // The setup is searched for key words, which can be combined, as in "kept, erase chosen". The
    // order of the steps matters: "listed" comes last and replaces the blocks set before it.
    f.order.Blocks = PlanList();
    if (setup.contains("kept"))
        f.KeepPhone();
    if (setup.contains("without 7"))
        f.order.Blocks.removeAt(1);
    if (setup.contains("the same"))
        f.order.Blocks = PhoneImage();
    f.order.EraseAlways = setup.contains("--erase");
    f.order.KeepBackup = !setup.contains("no backup");
    if (setup.contains("erase chosen"))
        f.questions.Way = WriteQuestions::WayAnswer::EraseAll;
    // Block 3 keeps its length of 25 and takes version 2, so its bytes stay and the plan shows it
    // as "3 Version". Block 9 is not in the phone, and PlanList()[2] is block 40 with one changed
    // byte.
    if (setup.contains("listed")) {
        f.order.Mode = WriteMode::Selected;
        f.order.Blocks = {Block(3, 25, 2), Block(9, 4, 1), PlanList()[2]};
    }
}

} // namespace

class PhoneWriteTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dataHome;

private slots:
    void initTestCase() {
        // Backups made by a test never reach the real data folder (Qt's test mode would still
        // write below the home folder).
        qputenv("XDG_DATA_HOME", m_dataHome.path().toLocal8Bit());
    }

    // 32768 is one more than the largest signed 16-bit value. Where several blocks are below 0, a
    // number is named once, in the order of the list: -1, -32768, -1 gives "-1 and -32768".
    void refusalsSendNothing_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QList<EepromBlock>>("blocks");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty full write") << false << QList<EepromBlock>{} << EmptyListRefusal;
        QTest::newRow("block the write cannot carry, full")
            << false << QList<EepromBlock>{Block(3, 5), Block(5001, 32768)}
            << "Block 5001 holds 32768 bytes, more than the 32767 that a write can carry: "
               "nothing was sent to the phone.";
        QTest::newRow("block the write cannot carry, selected")
            << true << QList<EepromBlock>{Block(3, 40000)}
            << "Block 3 holds 40000 bytes, more than the 32767 that a write can carry: "
               "nothing was sent to the phone.";
        // A full read never asks for them: no backup could hold them, nothing could check them.
        QTest::newRow("a block below 0, full")
            << false << QList<EepromBlock>{Block(3, 5), Block(-3, 5), Block(5001, 4)}
            << "Block -3 has a number below 0: a full read never asks for such numbers, so it "
               "could not be backed up or checked.";
        QTest::newRow("blocks below 0, selected")
            << true << QList<EepromBlock>{Block(-1, 5), Block(-32768, 5), Block(-1, 2)}
            << "Blocks -1 and -32768 have numbers below 0: a full read never asks for such "
               "numbers, so they could not be backed up or checked.";
    }
    void refusalsSendNothing() {
        QFETCH(bool, selected);
        QFETCH(QList<EepromBlock>, blocks);
        QFETCH(QString, message);
        WriteFixture f;
        f.order.Mode = selected ? WriteMode::Selected : WriteMode::All;
        f.order.Blocks = blocks;
        // The scripted answers would let the write go on, so the empty list of writes shows that
        // the refusal itself stopped it, before a question was asked.
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Refused);
        QCOMPARE(outcome.Message, message);
        QCOMPARE(f.port->Writes(), QList<QByteArray>{});
        QVERIFY(f.questions.Asked.isEmpty());
    }
    // The limits themselves pass: number 0 and a length of MaxBlockLength. An empty list, refused
    // for a full write, passes for a selected one. WriteRefusal is called directly here and needs
    // no link.
    void longestBlockIsNotRefused() {
        QVERIFY(!WriteRefusal(WriteMode::All, {Block(0, MaxBlockLength)}).Refused());
        QVERIFY(!WriteRefusal(WriteMode::Selected, {}).Refused());
        QCOMPARE(WriteRefusal(WriteMode::All, {Block(-3, 1)}).BelowZero, QList<qint16>{-3});
    }

    // The shorter way is not possible when the phone holds a block that the list lacks, since
    // writing blocks does not remove one. Differing counts the blocks that the phone holds
    // otherwise, while changed names the new ones too: ChangedList gives 40 and 5100 as changed,
    // but 1 as differing.
    void shorterWay_data() {
        QTest::addColumn<QList<EepromBlock>>("list");
        QTest::addColumn<bool>("possible");
        QTest::addColumn<QList<qint16>>("changed");
        QTest::addColumn<int>("differing");
        QTest::addColumn<int>("unchanged");
        const QList<EepromBlock> image = PhoneImage();
        QList<EepromBlock> version = image;
        version[0].BlockVer = 9;
        QList<EepromBlock> longer = image;
        longer[3].Data.append('x');
        QList<EepromBlock> missing = image;
        missing.removeAt(4);
        QList<EepromBlock> reordered{image[5], image[0], image[4], image[1], image[3], image[2]};
        QList<EepromBlock> twice = image;
        // The full block 40 comes later in the list and is the one that counts, so nothing is
        // changed. In twiceLastDiffers it is the other way round: the appended block 3 of 2 bytes
        // counts, and one block differs.
        twice.prepend(Block(40, 3, 1)); // written first, then replaced by the later one
        QList<EepromBlock> twiceLastDiffers = image;
        twiceLastDiffers.append(Block(3, 2, 1));
        QTest::newRow("the same") << image << true << QList<qint16>{} << 0 << 6;
        QTest::newRow("in another order") << reordered << true << QList<qint16>{} << 0 << 6;
        QTest::newRow("a version differs") << version << true << QList<qint16>{3} << 1 << 5;
        QTest::newRow("a block is longer") << longer << true << QList<qint16>{5001} << 1 << 5;
        QTest::newRow("a byte differs and a block is new")
            << ChangedList() << true << QList<qint16>{40, 5100} << 1 << 5;
        QTest::newRow("a phone block not in the list")
            << missing << false << QList<qint16>{} << 0 << 5;
        QTest::newRow("a number twice, the last as in the phone")
            << twice << true << QList<qint16>{} << 0 << 6;
        QTest::newRow("a number twice, the last different")
            << twiceLastDiffers << true << QList<qint16>{3} << 1 << 5;
    }
    void shorterWay() {
        QFETCH(QList<EepromBlock>, list);
        QFETCH(bool, possible);
        QFETCH(QList<qint16>, changed);
        QFETCH(int, differing);
        QFETCH(int, unchanged);
        const ShorterWay way = FindShorterWay(PhoneImage(), list);
        QCOMPARE(way.Possible, possible);
        QCOMPARE(way.Unchanged, unchanged);
        // What has changed is compared only where the shorter way is possible. The unchanged
        // blocks are checked in both cases: 5 for the list without 5002.
        if (possible) {
            QCOMPARE(BlockIdsOf(way.Changed), changed);
            QCOMPARE(way.Differing, differing);
        }
    }
    // With no block in the phone there is nothing to remove, so the shorter way covers the whole
    // list. All six blocks count as new, and Differing stays 0 because none is held otherwise.
    void emptyPhoneNeedsNoErase() {
        const ShorterWay way = FindShorterWay({}, PhoneImage());
        QVERIFY(way.Possible);
        QCOMPARE(way.Changed, PhoneImage());
        QCOMPARE(way.Differing, 0);
    }

    // The text names the length first, then the version, then the first byte that differs. A
    // shorter block that agrees as far as it goes gets no byte named. The literal with \xF0 is
    // split because f is a hex digit and would join the escape; that byte must show as 0xF0 and
    // not as a negative number.
    void mismatchText_data() {
        QTest::addColumn<EepromBlock>("read");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("text");
        const EepromBlock written{52, "abcdef", 4};
        QTest::newRow("as written") << written << true << QString();
        QTest::newRow("missing") << written << false << "Block 52: missing in the phone";
        QTest::newRow("version") << EepromBlock{52, "abcdef", 5} << true
                                 << "Block 52: version 5 instead of 4";
        QTest::newRow("a byte") << EepromBlock{52, "abcxef", 4} << true
                                << "Block 52: the byte at offset 3 is 0x78 instead of 0x64";
        QTest::newRow("a byte above 0x7F")
            << EepromBlock{52,
                           "abcd\xF0"
                           "f",
                           4}
            << true << "Block 52: the byte at offset 4 is 0xF0 instead of 0x65";
        QTest::newRow("shorter, the same so far")
            << EepromBlock{52, "abc", 4} << true << "Block 52: 3 bytes long instead of 6";
        QTest::newRow("everything")
            << EepromBlock{52, "xbcdefgh", 0} << true
            << "Block 52: 8 bytes long instead of 6, version 0 instead of 4, the byte at offset "
               "0 is 0x78 instead of 0x61";
    }
    void mismatchText() {
        QFETCH(EepromBlock, read);
        QFETCH(bool, found);
        QFETCH(QString, text);
        const EepromBlock written{52, "abcdef", 4};
        // An empty optional stands for a block that the phone does not have. The row's read value
        // is then left unused, which is why "missing" can carry the written block.
        const auto mismatch =
            CompareReadBack(written, found ? std::optional(read) : std::nullopt);
        QCOMPARE(mismatch ? MismatchText(*mismatch) : QString(), text);
    }

    // The result has to fit inside one file name: separators, control characters and signs such as
    // : * ? are dropped, runs of dots become one, and blanks and dots at the ends go.
    // "../../etc/passwd" gives "etcpasswd". A name with nothing left becomes "phone", and 100
    // characters are cut to 64.
    void safeFileNamePart_data() {
        QTest::addColumn<QString>("phoneName");
        QTest::addColumn<QString>("part");
        QTest::newRow("plain") << "VP-1"
                               << "VP-1";
        QTest::newRow("path separators") << "a/b\\c"
                                         << "abc";
        QTest::newRow("climbing out") << "../../etc/passwd"
                                      << "etcpasswd";
        QTest::newRow("dots inside") << "V..P...1"
                                     << "V.P.1";
        QTest::newRow("control characters") << QString("V\x01P\n\t1\x7f") << "VP1";
        QTest::newRow("refused by file systems") << "a:b*c?d\"e<f>g|h"
                                                 << "abcdefgh";
        QTest::newRow("blanks and dots at the ends") << " . VP 1 . "
                                                     << "VP 1";
        QTest::newRow("empty") << ""
                               << "phone";
        QTest::newRow("nothing left") << "../\x02."
                                      << "phone";
        QTest::newRow("long") << QString(100, u'x') << QString(64, u'x');
    }
    void safeFileNamePart() {
        QFETCH(QString, phoneName);
        QFETCH(QString, part);
        QCOMPARE(SafeFileNamePart(phoneName), part);
    }

    void backupNamesAreNewFilesInTheDataFolder() {
        // The folder is the window's, whatever the asking program is called.
        QVERIFY(BackupFolder().startsWith(m_dataHome.path()));
        QVERIFY(BackupFolder().endsWith(QStringLiteral("/dravemot/backups")));
        // Three backups share this one time, as if made within one second. The first takes the
        // plain name, the second of the same kind gets _2, and the unfinished one has a name of
        // its own and needs no number.
        const QDateTime when(QDate(2026, 12, 22), QTime(14, 5, 9));
        const SavedBackup first = SaveNewBackup(BackupFolder(), QStringLiteral("VP/1"), when,
                                                PhoneImage()); // makes the folder
        QVERIFY(first.Outcome.Ok());
        QCOMPARE(first.FileName, QDir(BackupFolder()).filePath("VP1_2026-12-22_14-05-09.eep"));
        const SavedBackup second =
            SaveNewBackup(BackupFolder(), QStringLiteral("VP/1"), when, {Block(1, 2)});
        QCOMPARE(second.FileName, QDir(BackupFolder()).filePath("VP1_2026-12-22_14-05-09_2.eep"));
        const SavedBackup recovery = SaveNewBackup(BackupFolder(), QStringLiteral("VP/1"), when,
                                                   {Block(1, 2)}, BackupKind::Unfinished);
        QCOMPARE(recovery.FileName,
                 QDir(BackupFolder()).filePath("VP1_2026-12-22_14-05-09_unfinished.eep"));
        QCOMPARE(EepromBlocks(first.FileName), PhoneImage());
        // Nothing beside them: the new file written beside each is gone.
        QCOMPARE(QDir(BackupFolder()).entryList(QDir::Files | QDir::Hidden).size(), 3);
        // The folder is shared by the tests of this program, and recoveryCopyOfAHalfWrittenPhone
        // counts the files in it, so it must not keep the three made here.
        QVERIFY(QDir(BackupFolder()).removeRecursively());
    }

    // Whatever takes the name first, a file, a folder, a link to nowhere, it stays as it was and
    // the backup goes to the next name.
    void backupNameTakenGoesToTheNext_data() {
        QTest::addColumn<QString>("taken");
        QTest::newRow("a file made before") << "file";
        QTest::newRow("a link to nowhere") << "dangling link";
        QTest::newRow("a folder") << "folder";
    }
    // A link to nowhere is the hard case: QFileInfo::exists follows links and gives false for it,
    // so a check by that alone would take the name as free and write through the link to
    // elsewhere.eep.
    void backupNameTakenGoesToTheNext() {
        QFETCH(QString, taken);
        QTemporaryDir folder;
        const QDateTime when(QDate(2026, 12, 22), QTime(14, 5, 9));
        const QString first = folder.filePath("VP-1_2026-12-22_14-05-09.eep");
        const QString elsewhere = folder.filePath("elsewhere.eep");
        if (taken == QLatin1String("file")) {
            QFile file(first);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("an earlier backup");
        } else if (taken == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(elsewhere, first));
        } else {
            QVERIFY(QDir().mkpath(first));
        }
        const SavedBackup saved = SaveNewBackup(folder.path(), "VP-1", when, PhoneImage());
        QVERIFY2(saved.Outcome.Ok(), qPrintable(saved.Outcome.Message()));
        QCOMPARE(saved.FileName, folder.filePath("VP-1_2026-12-22_14-05-09_2.eep"));
        QCOMPARE(EepromBlocks(saved.FileName), PhoneImage());
        if (taken == QLatin1String("file"))
            QCOMPARE(FileContent(first), QByteArray("an earlier backup"));
        // Never written through the link.
        QVERIFY(!QFileInfo::exists(elsewhere));
    }

    // Two savers at once, as two programs writing phones of one name in one second: each gets
    // a file of its own holding its own blocks.
    void backupsSavedAtOnceNeverShareAFile() {
        QTemporaryDir folder;
        const QDateTime when(QDate(2026, 12, 22), QTime(14, 5, 9));
        constexpr int Savers = 8;
        // The vector gets its size before the threads start, so each thread fills an element of
        // its own and needs no lock. The results are read after all threads have been joined.
        std::vector<SavedBackup> saved(Savers);
        std::vector<std::thread> threads;
        for (int k = 0; k < Savers; ++k)
            threads.emplace_back([&, k] {
                // The savers ask for the same name in the same second. Block k with 20 + k bytes
                // marks whose file it is, so a file overwritten by another saver would be noticed.
                saved[k] = SaveNewBackup(folder.path(), "VP-1", when, {Block(qint16(k), 20 + k)});
            });
        for (std::thread& thread : threads)
            thread.join();
        // A set drops duplicates, so eight names left mean eight different files. The folder is
        // then counted with its hidden files, so a helper file left beside them would show.
        QSet<QString> names;
        for (int k = 0; k < Savers; ++k) {
            QVERIFY2(saved[k].Outcome.Ok(), qPrintable(saved[k].Outcome.Message()));
            names.insert(saved[k].FileName);
            QCOMPARE(EepromBlocks(saved[k].FileName), QList<EepromBlock>{Block(qint16(k), 20 + k)});
        }
        QCOMPARE(names.size(), Savers);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), Savers);
    }

    // SaveBackupAs takes the name as given and does not go on to _2 as SaveNewBackup does. A taken
    // name is an error, and the first file still holds its block of 3 bytes afterwards.
    void namedBackupNeverReplacesAFile() {
        QTemporaryDir folder;
        const QString name = folder.filePath("before.eep");
        QVERIFY(SaveBackupAs(name, {Block(1, 3)}).Ok());
        const FileOutcome again = SaveBackupAs(name, PhoneImage());
        QCOMPARE(again.Message(), name + ": exists: a backup never replaces a file");
        QCOMPARE(EepromBlocks(name), QList<EepromBlock>{Block(1, 3)});
    }

    // With the phone kept, the way is found without a read. After the question the backup is saved
    // from the kept blocks, then come the garbage collection, blocks 40 and 5100, and the read
    // back of these two.
    void shorterWayWritesOnlyTheChanged() {
        WriteFixture f;
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Written);
        QCOMPARE(f.questions.Asked,
                 QStringList{"The phone holds 6 blocks; 1 of them differs from the phone's list, "
                             "which adds 1 more.|Write the 2 changed blocks|Erase and write all "
                             "7|Cancel"});
        QCOMPARE(f.questions.Defaults, QList<int>{0}); // the changed blocks
        QVERIFY(outcome.ShorterWay);
        // The garbage collection (0x1B) runs once even without an erase (0x09), which must not
        // appear on the shorter way.
        QCOMPARE(f.Sent(0x1B), 1);
        QCOMPARE(f.Sent(0x09), 0);
        QCOMPARE(BlockIdsOf(f.phone.Written), (QList<qint16>{40, 5100}));
        QCOMPARE(outcome.Unchanged, 5);
        QCOMPARE(f.Image(), ById(ChangedList()));
        QVERIFY(outcome.Verify && outcome.Verify->Passed());
        QCOMPARE(VerifyLines(*outcome.Verify), QStringList{"Verified: 2 of 2 blocks as written."});
        QCOMPARE(f.phases, (QList<WritePhase>{WritePhase::Writing, WritePhase::Verifying}));
        // The backup holds what the phone held; the kept blocks are what it holds now.
        QCOMPARE(f.Backup(), PhoneImage());
        QCOMPARE(f.backupsSaved, QStringList{f.order.BackupFileName});
        QVERIFY(f.kept.IsComplete());
        QCOMPARE(f.kept.Blocks(), f.Image());

        // A second write of the same list finds nothing to write and sends nothing.
        f.phone.Commands.clear();
        f.questions.Asked.clear();
        // The first backup has taken its name, so this run gets another. The kept blocks, renewed
        // by the verify, are what tells it that nothing has changed.
        f.order.BackupFileName = f.dir.filePath("second.eep");
        QCOMPARE(f.Run().End, WriteEnd::NothingChanged);
        QCOMPARE(f.phone.Commands, QList<QByteArray>{});
        QVERIFY(f.questions.Asked.isEmpty());
    }

    // A dry run decides by the write's own steps and sends only reads; the write then sends
    // exactly the plan.
    void planIsWhatTheWriteSends_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("planned"); // each block sent, with its change
        QTest::addColumn<bool>("erase");
        QTest::addColumn<QList<qint16>>("removed");
        QTest::addColumn<int>("backup");
        // The shorter way sends the blocks that are not the same. After an erase the unchanged
        // ones are gone from the phone as well, so the whole list must be sent. Both keep the
        // list's order, with 5100 last.
        const QStringList changed{"3 Version", "40 Data", "5001 DataAndVersion", "5100 New"};
        const QStringList all{"3 Version", "7 Same",    "40 Data", "5001 DataAndVersion",
                              "5002 Same", "5300 Same", "5100 New"};
        // The backup count is 6 where the whole phone is saved, 2 for the listed blocks, since 9
        // is not in the phone, and 0 where no backup is wanted or nothing changed. In the row
        // without 7, that block counts as removed and is not among the planned ones.
        QTest::newRow("the shorter way, the phone read first")
            << "" << changed << false << QList<qint16>{} << 6;
        QTest::newRow("the shorter way, the phone kept")
            << "kept" << changed << false << QList<qint16>{} << 6;
        QTest::newRow("a phone block not in the list: the erase")
            << "without 7" << QStringList{"3 Version", "40 Data",   "5001 DataAndVersion",
                                          "5002 Same", "5300 Same", "5100 New"}
            << true << QList<qint16>{7} << 6;
        QTest::newRow("the erase chosen over the shorter way")
            << "kept, erase chosen" << all << true << QList<qint16>{} << 6;
        QTest::newRow("--erase") << "--erase" << all << true << QList<qint16>{} << 6;
        QTest::newRow("--erase without a backup: read for the plan only")
            << "--erase, no backup" << all << true << QList<qint16>{} << 0;
        QTest::newRow("nothing changed")
            << "the same" << QStringList{} << false << QList<qint16>{} << 0;
        QTest::newRow("listed blocks") << "listed" << QStringList{"3 Version", "9 New", "40 Data"}
                                       << false << QList<qint16>{} << 2;
        QTest::newRow("listed blocks without a backup: read for the plan only")
            << "listed, no backup" << QStringList{"3 Version", "9 New", "40 Data"} << false
            << QList<qint16>{} << 0;
    }
    void planIsWhatTheWriteSends() {
        QFETCH(QString, setup);
        QFETCH(QStringList, planned);
        QFETCH(bool, erase);
        QFETCH(QList<qint16>, removed);
        QFETCH(int, backup);
        // Plan and write run on two fixtures set up alike, so the write starts from the same phone
        // and the same kept blocks as the plan. What the plan said is then compared with what the
        // second phone took, with the erase, the backup count and the number of questions.
        WriteFixture dry;
        SetUpPlan(dry, setup);
        PhoneWrite planner(*dry.link, dry.questions, dry.hooks);
        const std::optional<WritePlan> plan = planner.Plan(dry.order, dry.kept);
        QVERIFY(plan);
        QCOMPARE(PlannedText(*plan), planned);
        QCOMPARE(plan->Erase, erase);
        QCOMPARE(plan->Removed, removed);
        QCOMPARE(plan->BackupCount, backup);
        // Only reads went out (highest number, info, data); no backup was saved.
        for (const QByteArray& subCode : dry.phone.Commands)
            QVERIFY2(QList<int>({0x04, 0x05, 0x06, 0x14, 0x15, 0x16}).contains(quint8(subCode[0])),
                     subCode.toHex().constData());
        QVERIFY(dry.backupsSaved.isEmpty());
        QVERIFY(!QFile::exists(dry.order.BackupFileName));
        QCOMPARE(dry.Image(), PhoneImage());

        WriteFixture real;
        SetUpPlan(real, setup);
        const WriteOutcome outcome = real.Run();
        // An empty plan must match a write that ends as NothingChanged. Further down, a write
        // without a verify counts as a total of 0 blocks to check.
        QCOMPARE(outcome.End, planned.isEmpty() ? WriteEnd::NothingChanged : WriteEnd::Written);
        QCOMPARE(real.phone.Written, plan->BlocksSent());
        QCOMPARE(real.phone.Erased, plan->Erase);
        QCOMPARE(outcome.BackupCount, plan->BackupCount);
        QCOMPARE(outcome.Unchanged, plan->Unchanged);
        QCOMPARE(outcome.Verify ? outcome.Verify->Total : 0, plan->ToVerify());
        QCOMPARE(real.questions.Asked.size(), dry.questions.Asked.size());
    }

    void planStoppedDuringTheReadSendsNothing() {
        WriteFixture f;
        f.order.Blocks = PlanList();
        // The stop comes true once two info requests are out, in the middle of the read that the
        // plan needs. Plan then returns nothing, and how it ended is in Outcome().
        f.hooks.ShouldStop = [&f] { return f.phone.InfoAsked.size() == 2; };
        PhoneWrite planner(*f.link, f.questions, f.hooks);
        QVERIFY(!planner.Plan(f.order, f.kept));
        QCOMPARE(planner.Outcome().End, WriteEnd::Stopped);
        QCOMPARE(PhoneLeftBy(planner.Outcome()), WriteLeft::AsBefore);
        QCOMPARE(f.Writes(), 0);
    }

    void wayAnswers_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<WriteEnd>("end");
        QTest::addColumn<int>("erases");
        QTest::addColumn<int>("writes");
        // The list has 7 blocks, of which 2 are new or changed; an erase makes it necessary to
        // send all 7. With the phone kept, a cancel comes before anything has been sent.
        QTest::newRow("write the changed blocks")
            << int(WriteQuestions::WayAnswer::ChangedOnly) << WriteEnd::Written << 0 << 2;
        QTest::newRow("erase and write all")
            << int(WriteQuestions::WayAnswer::EraseAll) << WriteEnd::Written << 1 << 7;
        QTest::newRow("cancel") << int(WriteQuestions::WayAnswer::Cancel) << WriteEnd::Cancelled
                                << 0 << 0;
    }
    void wayAnswers() {
        QFETCH(int, answer);
        QFETCH(WriteEnd, end);
        QFETCH(int, erases);
        QFETCH(int, writes);
        WriteFixture f;
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        f.questions.Way = WriteQuestions::WayAnswer(answer);
        QCOMPARE(f.Run().End, end);
        QCOMPARE(f.Sent(0x09), erases);
        QCOMPARE(f.Writes(), writes);
        if (end == WriteEnd::Cancelled) {
            QCOMPARE(f.phone.Commands, QList<QByteArray>{});
            QVERIFY(f.kept.IsComplete()); // nothing was written: still what the phone holds
        }
    }

    void phoneBlockNotInTheListAsksForTheErase_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No sends nothing") << false;
        QTest::newRow("Yes erases and writes all") << true;
    }
    void phoneBlockNotInTheListAsksForTheErase() {
        QFETCH(bool, yes);
        WriteFixture f;
        f.KeepPhone();
        // Block 3 is as in the phone and 9 is new, so five of the phone's six blocks are not in
        // the list. There is no shorter way to offer then, and the plain erase question comes in
        // place of the choice between two ways.
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1)};
        f.questions.Erase = yes;
        const WriteOutcome outcome = f.Run();
        // The question names what only the erase removes, and the backup saved before it.
        QCOMPARE(f.questions.Asked,
                 QStringList{"The phone holds 6 blocks; 5 of them (blocks 7, 40, 5001, 5002 and "
                             "5300) are not in the phone's list, and only an erase removes them. "
                             "Erase the phone's EEPROM and write the 2 blocks of the phone's "
                             "list? A backup of all 6 is in " +
                             f.order.BackupFileName + '.'});
        // Checked for both answers: the backup is saved before the question, so it is there even
        // after a No, when nothing was sent.
        QCOMPARE(f.Backup(), PhoneImage());
        if (!yes) {
            QCOMPARE(outcome.End, WriteEnd::Cancelled);
            QCOMPARE(f.port->Writes(), QList<QByteArray>{});
            return;
        }
        QCOMPARE(outcome.End, WriteEnd::Written);
        QVERIFY(outcome.Done.Erased);
        QCOMPARE(f.Image(), f.order.Blocks);
        QCOMPARE(f.kept.Blocks(), f.order.Blocks);
        QVERIFY(f.kept.IsComplete());
    }

    // Up to five numbers are named; with seven the text gives 1 to 5 "and 2 more". An empty backup
    // name leaves out the sentence about the backup, and a single block turns "are" and "them"
    // into "is" and "it".
    void eraseQuestionNamesTheBlocks_data() {
        QTest::addColumn<QList<qint16>>("notInList");
        QTest::addColumn<int>("phoneCount");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("question");
        QTest::newRow("one block") << QList<qint16>{6} << 300 << "FILE"
                                   << "The phone holds 300 blocks; 1 of them (block 6) is not in "
                                      "the phone's list, and only an erase removes it. Erase the "
                                      "phone's EEPROM and write the 299 blocks of the phone's "
                                      "list? A backup of all 300 is in FILE.";
        QTest::newRow("more than are named")
            << QList<qint16>{1, 2, 3, 4, 5, 6, 7} << 300 << QString()
            << "The phone holds 300 blocks; 7 of them (blocks 1, 2, 3, 4, 5 and 2 more) are not "
               "in the phone's list, and only an erase removes them. Erase the phone's EEPROM "
               "and write the 299 blocks of the phone's list?";
        QTest::newRow("the phone's only block")
            << QList<qint16>{6} << 1 << "FILE"
            << "The phone holds 1 block (block 6), and it is not in the phone's list; only an "
               "erase removes it. Erase the phone's EEPROM and write the 299 blocks of the "
               "phone's list? A backup of the phone's 1 block is in FILE.";
    }
    void eraseQuestionNamesTheBlocks() {
        QFETCH(QList<qint16>, notInList);
        QFETCH(int, phoneCount);
        QFETCH(QString, backup);
        QFETCH(QString, question);
        QCOMPARE(EraseQuestion(phoneCount, notInList, 299, backup), question);
    }

    // The plurals of the texts the front ends show, where one block is told.
    void textsOfOneBlock() {
        // Both blocks have the number 3, but one has 4 bytes and the other 5, so one block differs
        // and none is added.
        ShorterWay way = FindShorterWay({Block(3, 4)}, {Block(3, 5)});
        const WriteChoice choice = WayChoice(1, 1, way);
        QCOMPARE(choice.Text, "The phone holds 1 block; 1 of them differs from the phone's list.");
        QCOMPARE(choice.Answers, (QStringList{"Write the 1 changed block",
                                              "Erase and write the 1 block", "Cancel"}));
        QCOMPARE(EraseQuestion(1), "Erase the phone's EEPROM and write the 1 block of the phone's "
                                   "list?");
        QCOMPARE(BackupText("FILE", 1), "Backup of the phone's 1 block: FILE");
        WriteOutcome outcome;
        outcome.ListCount = 1;
        QCOMPARE(NothingChangedText(outcome),
                 "The phone already holds the 1 block of the phone's list: nothing was written.");
        VerifyResult verify{1, 1, {}, false};
        QCOMPARE(VerifyLines(verify), QStringList{"Verified: 1 of 1 block as written."});
        // One mismatch without a block read stands for a block that the phone does not have. It
        // turns the same result from verified into failed; only the first line is compared here.
        verify.Mismatches = {BlockMismatch{Block(3, 1), std::nullopt}};
        QCOMPARE(VerifyLines(verify).constFirst(),
                 "Verify failed: 1 of 1 block read back is not as written:");
    }

    void unknownPhoneAsksForABackup_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("eraseAnswer"); // to the erase question that a read leads to
        QTest::addColumn<WriteEnd>("end");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("erased");
        // Only a read can show which phone blocks the list lacks, so ReadFirst leads to a second
        // question. In the row without a backup the first answer agrees to the erase as well, and
        // eraseAnswer is not asked for.
        const int readFirst = int(WriteQuestions::BackupAnswer::ReadFirst);
        // The read shows a phone block the list lacks: the erase is asked for on its own.
        QTest::newRow("read first, then the erase agreed")
            << readFirst << true << WriteEnd::Written << true << true;
        QTest::newRow("read first, then the erase refused")
            << readFirst << false << WriteEnd::Cancelled << true << false;
        QTest::newRow("write without a backup") << int(WriteQuestions::BackupAnswer::WithoutBackup)
                                                << true << WriteEnd::Written << false << true;
        QTest::newRow("cancel") << int(WriteQuestions::BackupAnswer::Cancel) << true
                                << WriteEnd::Cancelled << false << false;
    }
    void unknownPhoneAsksForABackup() {
        QFETCH(int, answer);
        QFETCH(bool, eraseAnswer);
        QFETCH(WriteEnd, end);
        QFETCH(bool, read);
        QFETCH(bool, erased);
        WriteFixture f;
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1)};
        f.questions.Backup = WriteQuestions::BackupAnswer(answer);
        f.questions.Erase = eraseAnswer;
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, end);
        QStringList asked{"Erase the phone's EEPROM and write the 2 blocks of the phone's "
                          "list?|Read the phone first|Write without a backup|Cancel"};
        if (read)
            asked.append("The phone holds 6 blocks; 5 of them (blocks 7, 40, 5001, 5002 and "
                         "5300) are not in the phone's list, and only an erase removes them. "
                         "Erase the phone's EEPROM and write the 2 blocks of the phone's list? A "
                         "backup of all 6 is in " +
                         f.order.BackupFileName + '.');
        QCOMPARE(f.questions.Asked, asked);
        // Cancel is the default: nothing is sent unless the user chose otherwise.
        QCOMPARE(f.questions.Defaults, QList<int>{2});
        // 0x06 asks for the highest block number of the lower area, which belongs to a full read,
        // so its presence tells if the phone was read.
        QCOMPARE(f.Sent(0x06) > 0, read);
        QCOMPARE(outcome.Done.Erased, erased);
        // The file follows the read and not the end of the write: where the erase is refused after
        // the read, the backup has been saved already and stays.
        QCOMPARE(QFile::exists(f.order.BackupFileName), read);
        if (read)
            QCOMPARE(f.Backup(), PhoneImage());
        // A cancelled write, even one cancelled after the read, must not have reached the garbage
        // collection, which goes out before the blocks.
        if (end == WriteEnd::Cancelled)
            QCOMPARE(f.Sent(0x1B), 0);
    }

    // Nothing is kept, so the backup choice comes first. The read behind it also shows what the
    // phone holds, and with that the second question can offer the 2 changed blocks.
    void backupReadFindsTheShorterWay() {
        WriteFixture f;
        f.order.Blocks = ChangedList();
        const WriteOutcome outcome = f.Run();
        QCOMPARE(f.questions.Asked.size(), 2); // the backup choice, then the way
        QCOMPARE(outcome.End, WriteEnd::Written);
        QVERIFY(outcome.ShorterWay);
        QCOMPARE(f.phases, (QList<WritePhase>{WritePhase::Reading, WritePhase::Writing,
                                              WritePhase::Verifying}));
        QCOMPARE(f.Backup(), PhoneImage());
    }

    void eraseAlwaysAsksNothing_data() {
        QTest::addColumn<bool>("keepBackup");
        QTest::newRow("with a backup: read first") << true;
        QTest::newRow("without: the literal full write") << false;
    }
    void eraseAlwaysAsksNothing() {
        QFETCH(bool, keepBackup);
        WriteFixture f;
        // The list equals the phone, a case that ends as NothingChanged without EraseAlways. With
        // it, the phone is erased and all 6 blocks are written again, and no question is asked.
        f.order.EraseAlways = true;
        f.order.KeepBackup = keepBackup;
        const WriteOutcome outcome = f.Run(); // the list is what the phone holds
        QVERIFY(f.questions.Asked.isEmpty());
        QCOMPARE(outcome.End, WriteEnd::Written);
        QVERIFY(outcome.Done.Erased);
        QCOMPARE(outcome.Done.Written, 6);
        // The phone is read here for the sake of the backup, so without a backup the request for
        // the highest number is absent as well.
        QCOMPARE(f.Sent(0x06) > 0, keepBackup);
        QCOMPARE(QFile::exists(f.order.BackupFileName), keepBackup);
    }

    // Without the read and the verify, the line carries exactly the full write of old.
    void eraseWriteIsTheFullWriteByteForByte_data() {
        QTest::addColumn<bool>("shorter");
        QTest::newRow("erase and write all") << false;
        QTest::newRow("the shorter way: a selected write of the changed blocks") << true;
    }
    void eraseWriteIsTheFullWriteByteForByte() {
        QFETCH(bool, shorter);
        WriteFixture planned;
        planned.order.Blocks = ChangedList();
        // Verify and backup are switched off so that no read mixes with the write's own requests.
        // The kept phone or the answer WithoutBackup then rules out a read before the write.
        planned.order.Verify = false;
        planned.order.KeepBackup = false;
        if (shorter)
            planned.KeepPhone();
        else
            planned.questions.Backup = WriteQuestions::BackupAnswer::WithoutBackup;
        QCOMPARE(planned.Run().End, WriteEnd::Written);

        WriteFixture plain;
        // Positions 2 and 6 of ChangedList are blocks 40 and 5100, the two that are not in the
        // phone as listed.
        const QList<EepromBlock> blocks =
            shorter ? QList<EepromBlock>{ChangedList()[2], ChangedList()[6]} : ChangedList();
        const auto blockAt = [&](int position) { return std::optional(blocks.at(position)); };
        WritePhoneBlocks(*plain.link, shorter ? WriteMode::Selected : WriteMode::All,
                         int(blocks.size()), blockAt, {});
        // The two lists of writes must be equal in bytes, number and order, so the planner may add
        // no request of its own.
        QCOMPARE(planned.port->Writes(), plain.port->Writes());
        // Unverified: what the phone holds is no longer known.
        QVERIFY(planned.kept.IsEmpty());
    }

    void backupThatCannotBeSavedWritesNothing() {
        WriteFixture f;
        f.KeepPhone();
        // A plain file stands where the backup's folder would have to be, so no file can be made
        // below it, even when root runs the test.
        QFile file(f.dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        f.order.BackupFileName = f.dir.filePath("file/backup.eep");
        f.order.Blocks = ChangedList();
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::BackupFailed);
        QVERIFY2(outcome.Message.startsWith("The backup of the phone's blocks cannot be saved, so "
                                            "nothing was written: "),
                 qPrintable(outcome.Message));
        QVERIFY(outcome.Message.contains(f.order.BackupFileName));
        QCOMPARE(f.port->Writes(), QList<QByteArray>{});
        // Nothing was sent, so the kept blocks still describe the phone and are not forgotten.
        QVERIFY(f.kept.IsComplete());
    }

    // The name is taken while the phone is read for the backup, after the check before the
    // read: the save fails, and the phone must be neither erased nor written, whichever way.
    void backupThatFailsAfterTheReadWritesNothing_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("the shorter way") << "changed only";
        QTest::newRow("erase and write all, chosen") << "erase chosen";
        QTest::newRow("a phone block not in the list: saved before the erase question")
            << "without 7";
        QTest::newRow("--erase") << "--erase";
    }
    void backupThatFailsAfterTheReadWritesNothing() {
        QFETCH(QString, way);
        WriteFixture f;
        f.order.Blocks = ChangedList();
        if (way == QLatin1String("erase chosen"))
            f.questions.Way = WriteQuestions::WayAnswer::EraseAll;
        if (way == QLatin1String("without 7"))
            f.order.Blocks.removeAt(1);
        f.order.EraseAlways = way == QLatin1String("--erase");
        // Copied before the hook is replaced. The new hook calls this copy to go on noting the
        // phases; calling f.hooks.Progress there would call itself without end.
        const auto progress = f.hooks.Progress;
        f.hooks.Progress = [&](WritePhase phase, int value, int maximum) {
            progress(phase, value, maximum);
            QFile taken(f.order.BackupFileName);
            // The first progress of the read makes the file, after the early check has found the
            // name free. The save that follows the read must then meet a taken name.
            if (phase == WritePhase::Reading && !taken.exists() && taken.open(QIODevice::WriteOnly))
                taken.write("taken");
        };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::BackupFailed);
        QVERIFY2(outcome.Message.startsWith("The backup of the phone's blocks cannot be saved, so "
                                            "nothing was written: "),
                 qPrintable(outcome.Message));
        // Reading is the one phase reached: the failed save comes between the read and the first
        // request of the write.
        QCOMPARE(f.phases, QList<WritePhase>{WritePhase::Reading});
        QVERIFY(!f.phone.Erased);
        QCOMPARE(f.Writes(), 0);
        QCOMPARE(ById(f.Image()), ById(PhoneImage()));
        QCOMPARE(FileContent(f.order.BackupFileName), QByteArray("taken"));
        QVERIFY(f.backupsSaved.isEmpty());
    }

    void stopAfterTheEraseTellsHowToFinish() {
        WriteFixture f;
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1), Block(5005, 30, 2)};
        // The scripted answers lead through the read, the backup and the erase before a block goes
        // out. Stopping at 2 of 3 leaves the phone erased and without block 5005, so what was kept
        // of it no longer holds.
        f.hooks.ShouldStop = [&f] { return f.phone.Written.size() == 2; };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Stopped);
        QCOMPARE(outcome.Phase, WritePhase::Writing);
        QCOMPARE(PhoneLeftBy(outcome), WriteLeft::HalfWritten);
        QCOMPARE(UnfinishedFacts(outcome), "The phone was erased and 2 of 3 blocks were written.");
        QCOMPARE(outcome.BackupFile, f.order.BackupFileName);
        QVERIFY(f.kept.IsEmpty());
    }

    // The phone's list goes to a recovery copy at once when, and only when, the write leaves
    // the phone half-written.
    void recoveryCopyOfAHalfWrittenPhone_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("saved");
        QTest::newRow("stopped after the garbage collection: nothing written") << "stop 0" << false;
        QTest::newRow("stopped after two blocks") << "stop 2" << true;
        QTest::newRow("the link failing at the third block") << "fail 3" << true;
        QTest::newRow("written whole") << "whole" << false;
    }
    void recoveryCopyOfAHalfWrittenPhone() {
        QFETCH(QString, how);
        QFETCH(bool, saved);
        WriteFixture f;
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1), Block(5005, 30, 2)};
        f.order.PhoneName = QStringLiteral("VP-1");
        // The recovery list has block 77, which this write does not send. The file's content thus
        // shows that it comes from RecoveryCopyOf and holds the phone's whole list, not just the
        // blocks being written.
        const QList<EepromBlock> phoneList = f.order.Blocks + QList<EepromBlock>{Block(77, 3)};
        f.order.RecoveryCopyOf = phoneList;
        f.order.KeepBackup = false;
        f.questions.Backup = WriteQuestions::BackupAnswer::WithoutBackup;
        // The last character is the number in "stop 2" and "fail 3". For "whole" it is a letter
        // and gives 0, which neither branch below uses.
        const int count = how.right(1).toInt();
        // With a count of 0 the condition holds from the start, so the write stops before its
        // first block.
        if (how.startsWith(QLatin1String("stop")))
            f.hooks.ShouldStop = [&f, count] { return f.phone.Written.size() == count; };
        if (how.startsWith(QLatin1String("fail")))
            f.phone.OnRequest = [&f, count](quint8 subCode) {
                // Block 5005 lies in the upper area and is announced by 0x11. With two blocks
                // written, the port is lost when the third is announced.
                if (subCode == 0x11 && f.phone.Written.size() == count - 1)
                    f.port->Lose(QStringLiteral("device removed"));
            };
        PhoneWrite write(*f.link, f.questions, f.hooks);
        const auto error = write.Run(f.order, f.kept).Error;
        QCOMPARE(error.has_value(), how.startsWith(QLatin1String("fail")));
        const WriteOutcome& outcome = write.Outcome();
        QCOMPARE(outcome.RecoveryFile.isEmpty(), !saved);
        QCOMPARE(outcome.RecoveryProblem, QString());
        // The recovery file goes to the shared backups folder, so this count is right only if
        // earlier tests and rows left nothing there. For the same reason the file is removed at
        // the end.
        const QStringList files = QDir(BackupFolder()).entryList(QDir::Files);
        QCOMPARE(files.size(), saved ? 1 : 0);
        if (!saved)
            return;
        // The time in the name is the moment of the write and cannot be known beforehand, hence a
        // pattern.
        QVERIFY2(QRegularExpression(R"(^VP-1_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_unfinished\.eep$)")
                     .match(files.constFirst())
                     .hasMatch(),
                 qPrintable(files.constFirst()));
        QCOMPARE(EepromBlocks(outcome.RecoveryFile), phoneList);
        QVERIFY(QFile::remove(outcome.RecoveryFile));
    }

    // A Stop pressed while the last block goes out comes too late to stop the write.
    void stopDuringTheLastBlockLeavesTheWriteWhole_data() {
        QTest::addColumn<bool>("verify");
        QTest::newRow("verified") << true;
        QTest::newRow("not verified") << false;
    }

    void stopDuringTheLastBlockLeavesTheWriteWhole() {
        QFETCH(bool, verify);
        WriteFixture f;
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1), Block(5005, 30, 2)};
        f.order.Verify = verify;
        // True from the moment the third block is written. The verify still reads one block before
        // it stops, which gives 1 of 3 checked; without a verify nothing is left to stop, and the
        // write ends as Written.
        f.hooks.ShouldStop = [&f] { return f.phone.Written.size() == 3; };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.Done.Written, 3);
        QCOMPARE(UnfinishedFacts(outcome), QString());
        QCOMPARE(PhoneLeftBy(outcome), WriteLeft::Whole);
        if (verify) {
            QCOMPARE(outcome.End, WriteEnd::Stopped);
            QCOMPARE(outcome.Phase, WritePhase::Verifying);
            QCOMPARE(VerifyLines(*outcome.Verify),
                     QStringList{"Verify stopped: 1 of 3 blocks checked, all as written."});
        } else {
            QCOMPARE(outcome.End, WriteEnd::Written);
        }
    }

    // Each block counts once its OK reply passed; one whose info request went out but whose OK
    // reply did not pass may be in the phone, whole or in part, and is told so.
    void failuresTellWhereThePhoneWasLeft_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("failing"); // the request that fails, and the how-manieth
        QTest::addColumn<LinkFailure>("reason");
        QTest::addColumn<int>("kept"); // blocks the phone holds as sent
        QTest::addColumn<QString>("text");
        // The kept column is what the phone really holds, while the text tells what the link could
        // confirm. With "ok 1" the phone has block 3, but its OK reply did not pass, so the text
        // says that it may be written in part.
        QTest::newRow("after the erase, an info request unanswered")
            << false << "info 3" << LinkFailure::NoReply << 2
            << "The phone was erased and 2 of 3 blocks were written; block 5005 may be written "
               "in part.";
        QTest::newRow("selected, an info request unanswered")
            << true << "info 2" << LinkFailure::NoReply << 1
            << "1 of 3 blocks was written; block 9 may be written in part.";
        QTest::newRow("selected, the first OK reply broken: the phone kept the block")
            << true << "ok 1" << LinkFailure::FrameCheckWrong << 1
            << "Block 3 may be written in part; no other block was written.";
        QTest::newRow("after the erase, aborted while an OK reply waits")
            << false << "abort 2" << LinkFailure::Aborted << 2
            << "The phone was erased and 1 of 3 blocks was written; block 9 may be written in "
               "part.";
    }
    void failuresTellWhereThePhoneWasLeft() {
        QFETCH(bool, selected);
        QFETCH(QString, failing);
        QFETCH(LinkFailure, reason);
        QFETCH(int, kept);
        QFETCH(QString, text);
        // One failure ends the write without retries; with them, see tst_retries.
        WriteFixture f(LiteralBounds());
        f.order.Mode = selected ? WriteMode::Selected : WriteMode::All;
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1), Block(5005, 30, 2)};
        f.order.KeepBackup = false;
        f.questions.Backup = WriteQuestions::BackupAnswer::WithoutBackup;
        // "info 3" splits at the blank into the kind of request that fails and which one of that
        // kind, counted from 1.
        const QString kind = failing.section(u' ', 0, 0);
        const int at = failing.section(u' ', 1).toInt();
        int infos = 0;
        int oks = 0;
        f.port->SetResponder([&](const QByteArray& request) {
            // The low four bits fold the two areas together: 0x01 and 0x11 give 1, 0x03 and 0x13
            // give 3.
            const quint8 command = quint8(request[3]) & 0x0F;
            // The count goes up on every info request, before the kind is looked at. The failing
            // one gets silence and does not reach the phone, so "info 3" leaves 2 blocks there.
            if (command == 0x01 && ++infos == at && kind == QLatin1String("info"))
                return FakePhonePort::Answer{};
            FakePhonePort::Answer answer = f.phone.Answer(request);
            // The phone has already taken the block through Answer when its OK reply is spoiled or
            // the link is aborted. It therefore holds one block more than the link can count as
            // written.
            if (command == 0x03 && ++oks == at) {
                if (kind == QLatin1String("ok"))
                    answer.first().Bytes = WithWrongCheck(answer.first().Bytes);
                if (kind == QLatin1String("abort"))
                    f.link->Abort(); // a second Ctrl+C: the wait for the OK reply ends at once
            }
            return answer;
        });
        PhoneWrite write(*f.link, f.questions, f.hooks);
        const auto error = write.Run(f.order, f.kept).Error;
        QVERIFY(error);
        QCOMPARE(error->Reason(), reason);
        QCOMPARE(write.Outcome().End, WriteEnd::Failed);
        QCOMPARE(f.phone.Written.size(), kept);
        QCOMPARE(UnfinishedFacts(write.Outcome()), text);
        QCOMPARE(PhoneLeftBy(write.Outcome()), WriteLeft::HalfWritten);
    }

    void failureBeforeAnyBlockLeavesThePhoneAsBefore() {
        WriteFixture f;
        f.order.Mode = WriteMode::Selected;
        f.order.KeepBackup = false;
        // A selected write without a backup sends the garbage collection before its first block.
        // Silence on every try ends the write there, so no block has been announced and the phone
        // is left as before.
        f.port->SetResponder([&f](const QByteArray& request) {
            if (quint8(request[3]) == 0x1B) // the garbage collection
                return FakePhonePort::Answer{};
            return f.phone.Answer(request);
        });
        PhoneWrite write(*f.link, f.questions, f.hooks);
        QVERIFY(write.Run(f.order, f.kept).Error);
        QCOMPARE(PhoneLeftBy(write.Outcome()), WriteLeft::AsBefore);
        QCOMPARE(UnfinishedFacts(write.Outcome()),
                 "Nothing was written: the phone holds its blocks as before.");
    }

    // A block that does not read back as written is written once more and read back again;
    // only a phone that keeps storing it wrong leaves its mismatch standing.
    void verifyFindsWhatThePhoneGotWrong_data() {
        QTest::addColumn<bool>("always");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("retries");
        // The retries are 2 in both rows: blocks 40 and 5100 are written again once each. A block
        // that is still wrong after that is not tried a third time, and its mismatch is told.
        QTest::newRow("wrong once: written again, then as written")
            << false << QStringList{"Verified: 2 of 2 blocks as written."} << 2;
        QTest::newRow("wrong every time: the mismatch stands")
            << true
            << QStringList{"Verify failed: 2 of 2 blocks read back are not as written:",
                           // 17 * 7 + 40 was sent, 'x' came back
                           "Block 40: the byte at offset 17 is 0x78 instead of 0x9F",
                           "Block 5100: missing in the phone"}
            << 2;
    }
    void verifyFindsWhatThePhoneGotWrong() {
        QFETCH(bool, always);
        QFETCH(QStringList, lines);
        QFETCH(int, retries);
        WriteFixture f;
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        // The phone keeps something else than it was sent, and loses the new block: once, or
        // every time they are written.
        int spoiled = 0;
        f.port->SetResponder([&](const QByteArray& request) {
            const bool info = (quint8(request[3]) & 0x0F) == 0x05;
            // The counter holds how often a block was spoiled. A limit of 2 covers 40 and 5100
            // after their first write, so the second write is left alone unless the row says
            // always.
            if (info && (always || spoiled < 2)) {
                const qint16 id = qint16(BlockPhone::Word(request, 4));
                // Block 40 is spoiled only while it holds the new bytes in full. This leaves the
                // old content alone and keeps one damage from being counted twice when the block
                // is asked for again.
                if (id == 40 && f.phone.Blocks[40] == ChangedList()[2]) {
                    f.phone.Blocks[40].Data[17] = 'x';
                    ++spoiled;
                }
                // remove() gives the number of blocks taken away, so the loss counts only if 5100
                // was there.
                if (id == 5100 && f.phone.Blocks.remove(5100) > 0)
                    ++spoiled;
            }
            return f.phone.Answer(request);
        });
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Written);
        QCOMPARE(VerifyLines(*outcome.Verify), lines);
        // What the second read back gave is what the phone holds.
        QVERIFY(f.kept.IsComplete());
        QCOMPARE(f.kept.Blocks(), f.Image());
        QCOMPARE(f.link->CommandCounts().Retries, retries);
    }

    // Without retries nothing is written again: the verify tells what the phone holds.
    void verifyWithoutRetriesWritesNothingAgain() {
        WriteFixture f(LiteralBounds());
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        // The phone keeps something else than it was sent, and loses the new block.
        f.phone.OnRequest = [&f](quint8 subCode) {
            // The condition first holds when block 40 is read back, since 5100 is in the phone by
            // then and 0x05 asks in the lower area. Both blocks are spoiled at that moment, and as
            // 5100 is then gone, it does not hold again.
            if (subCode == 0x05 && f.phone.Blocks.contains(5100)) {
                f.phone.Blocks[40].Data[17] = 'x';
                f.phone.Blocks.remove(5100);
            }
        };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(VerifyLines(*outcome.Verify),
                 (QStringList{"Verify failed: 2 of 2 blocks read back are not as written:",
                              // 17 * 7 + 40 was sent, 'x' came back
                              "Block 40: the byte at offset 17 is 0x78 instead of 0x9F",
                              "Block 5100: missing in the phone"}));
        QCOMPARE(f.Writes(), 2); // each block's WBlockInfoQuery once
        // What was read back is what the phone holds: the next write knows it, and finds the
        // two blocks to write again without a read.
        QVERIFY(f.kept.IsComplete());
        QCOMPARE(f.kept.Blocks(), f.Image());
        // The damage is switched off for the second run, and the notes are cleared below so that
        // they show that run alone.
        f.phone.OnRequest = nullptr;
        f.questions.Asked.clear();
        f.phone.InfoAsked.clear();
        f.order.BackupFileName = f.dir.filePath("second.eep");
        QCOMPARE(f.Run().End, WriteEnd::Written);
        QCOMPARE(f.questions.Asked.size(), 1);
        QVERIFY2(f.questions.Asked.constFirst().contains("|Write the 2 changed blocks|"),
                 qPrintable(f.questions.Asked.constFirst()));
        // Both info requests come from the verify; the decision what to write needed none.
        QCOMPARE(f.phone.InfoAsked, (QList<qint16>{40, 5100}));
        QCOMPARE(f.Image(), ById(ChangedList()));
    }

    void stopDuringTheVerify() {
        WriteFixture f;
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        // With the phone kept, the first info request is the read back of block 40, so the stop
        // falls between the two blocks of the verify.
        f.hooks.ShouldStop = [&f] { return f.phone.InfoAsked.size() == 1; };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Stopped);
        QCOMPARE(outcome.Phase, WritePhase::Verifying);
        QCOMPARE(UnfinishedFacts(outcome), QString()); // the write itself finished
        QCOMPARE(VerifyLines(*outcome.Verify),
                 QStringList{"Verify stopped: 1 of 2 blocks checked, all as written."});
        // The block read back is known, the rest of the phone is not.
        QVERIFY(!f.kept.IsComplete());
        // Block 40 was read back and is known with its new bytes. 5100 was sent but not read back,
        // so kept claims nothing about it.
        QCOMPARE(f.kept.Find(40), std::optional(ChangedList()[2]));
        QVERIFY(!f.kept.Knows(5100));
    }

    void failureDuringTheVerifyTellsHowFarItCame() {
        WriteFixture f;
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        f.port->SetResponder([&f](const QByteArray& request) {
            // 0x15 asks for a block of the upper area. With the phone kept, no such request comes
            // before the verify, and since 40 is read back before 5100, one block has been checked
            // by then.
            if (quint8(request[3]) == 0x15) // the second block read back: EEfull 5100
                return FakePhonePort::Answer{};
            return f.phone.Answer(request);
        });
        PhoneWrite write(*f.link, f.questions, f.hooks);
        const auto error = write.Run(f.order, f.kept).Error;
        QVERIFY(error);
        QCOMPARE(error->Message(), QString("Error №5 (BlockInfoQuery)..."));
        QCOMPARE(error->Reason(), LinkFailure::NoReply);
        QCOMPARE(write.Outcome().Phase, WritePhase::Verifying);
        // The write itself had finished, so there is nothing unfinished to tell although the run
        // failed.
        QCOMPARE(UnfinishedFacts(write.Outcome()), QString());
        QCOMPARE(VerifyLines(*write.Outcome().Verify),
                 QStringList{"Verify stopped: 1 of 2 blocks checked, all as written."});
    }

    void selectedWriteBacksUpThoseNumbers() {
        WriteFixture f;
        // Block 3 is known with its content and 9 as absent, and both count as known: neither is
        // read again for the backup. Nothing is known of 40 and 77.
        f.kept.KeepRead(3, PhoneImage()[0]);
        f.kept.KeepRead(9, std::nullopt); // known to be absent
        f.order.Mode = WriteMode::Selected;
        f.order.Blocks = {Block(3, 4, 7), Block(9, 2, 1), Block(40, 8, 2), Block(77, 1, 1)};
        const WriteOutcome outcome = f.Run();
        QVERIFY(f.questions.Asked.isEmpty());
        QCOMPARE(outcome.End, WriteEnd::Written);
        // Only the numbers not kept are read first, each twice for the backup, then each
        // number written is read back.
        QCOMPARE(f.phone.InfoAsked, (QList<qint16>{40, 40, 77, 77, 3, 9, 40, 77}));
        QCOMPARE(f.Sent(0x09), 0);
        // 9 and 77 were not in the phone, so the backup of four numbers holds two blocks, with the
        // content from before the write.
        QCOMPARE(f.Backup(), (QList<EepromBlock>{PhoneImage()[0], PhoneImage()[2]}));
        QVERIFY(outcome.Verify->Passed());
        // The verified blocks are kept on top of what was known.
        QVERIFY(!f.kept.IsComplete());
        QCOMPARE(f.kept.Find(9), std::optional(f.order.Blocks[1]));
        QCOMPARE(f.kept.Find(77), std::optional(f.order.Blocks[3]));

        // So a second write of them reads nothing before it.
        f.phone.InfoAsked.clear();
        f.order.BackupFileName = f.dir.filePath("second.eep");
        QCOMPARE(f.Run().End, WriteEnd::Written);
        QCOMPARE(f.phone.InfoAsked, (QList<qint16>{3, 9, 40, 77}));
    }

    // Found before the phone is read or anything is sent, not after the backup read.
    void backupThatCannotBeSavedIsFoundFirst_data() {
        // Some rows spoil the backups folder, some the environment that leads to it, and some the
        // name given. The reason is matched as a pattern because the full paths lie in a temporary
        // folder.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<BackupCheck::Problem>("problem");
        QTest::addColumn<QString>("reason"); // a pattern
        using P = BackupCheck::Problem;
        QTest::newRow("the backups folder is a file")
            << "folder is a file" << P::FolderUnusable << "/dravemot/backups is not a folder$";
        QTest::newRow("the backups folder is a link to nowhere")
            << "folder is a dangling link" << P::FolderUnusable
            << "/dravemot/backups is a link to a folder that is not there$";
        QTest::newRow("the backups folder is read-only")
            << "folder read-only" << P::FolderUnusable << "^no file can be made in .*/backups: ";
        QTest::newRow("HOME not set") << "HOME unset" << P::NoDataFolder
                                      << "^HOME is not set, so there is no data folder for "
                                         "backups$";
        QTest::newRow("HOME the root") << "HOME /" << P::NoDataFolder
                                       << "^HOME is the file system's root, so there is no data "
                                          "folder for backups$";
        QTest::newRow("HOME not a folder")
            << "HOME a file" << P::NoDataFolder << "^HOME \\(.*\\) is not a folder, so ";
        QTest::newRow("a named backup that exists")
            << "named exists" << P::Exists << "/before.eep exists: a backup never replaces a file$";
        QTest::newRow("a named backup that is a link to nowhere")
            << "named dangling link" << P::Exists
            << "/before.eep exists: a backup never replaces a file$";
        QTest::newRow("a named backup not ending in .eep")
            << "named .txt" << P::NotAnEepName
            << "/back.txt: a backup is an .eep copy, and this name does not end in .eep$";
    }
    void backupThatCannotBeSavedIsFoundFirst() {
        QFETCH(QString, setup);
        QFETCH(BackupCheck::Problem, problem);
        QFETCH(QString, reason);
        WriteFixture f;
        // Without a name the backup goes to the backups folder. The rows on named backups set a
        // name again further down.
        f.order.BackupFileName.clear();
        QTemporaryDir data;
        ScopedEnvironment environment;
        // This test has a data folder of its own, so a row can put a file or a link in its way
        // without touching the folder of the other tests.
        environment.Set("XDG_DATA_HOME", data.path().toLocal8Bit());
        const QString folder = data.filePath("dravemot/backups");
        QVERIFY(QDir().mkpath(data.filePath("dravemot")));
        const auto makeFile = [](const QString& name) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("taken");
        };
        if (setup == QLatin1String("folder is a file"))
            makeFile(folder);
        if (setup == QLatin1String("folder is a dangling link"))
            QVERIFY(QFile::link(data.filePath("gone"), folder));
        if (setup == QLatin1String("folder read-only")) {
            if (::geteuid() == 0)
                QSKIP("root writes into read-only folders");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        if (setup.startsWith(QLatin1String("HOME"))) {
            // HOME decides only when XDG_DATA_HOME is not set, so that variable is unset first for
            // these rows.
            environment.Set("XDG_DATA_HOME", QByteArray());
            if (setup == QLatin1String("HOME a file"))
                makeFile(data.filePath("home"));
            environment.Set("HOME", setup == QLatin1String("HOME unset") ? QByteArray()
                                    : setup == QLatin1String("HOME /")
                                        ? QByteArray("/")
                                        : data.filePath("home").toLocal8Bit());
        }
        if (setup.startsWith(QLatin1String("named"))) {
            f.order.BackupFileName =
                data.filePath(setup == QLatin1String("named .txt") ? "back.txt" : "before.eep");
            if (setup == QLatin1String("named exists"))
                makeFile(f.order.BackupFileName);
            if (setup == QLatin1String("named dangling link"))
                QVERIFY(QFile::link(data.filePath("gone.eep"), f.order.BackupFileName));
        }
        // Both ways: the phone's blocks kept, or to be read for the backup.
        for (const bool known : {true, false}) {
            if (known)
                f.KeepPhone();
            else
                f.kept.Forget();
            f.order.Blocks = ChangedList();
            const WriteOutcome outcome = f.Run();
            QCOMPARE(outcome.End, WriteEnd::BackupFailed);
            QCOMPARE(outcome.BackupProblem, problem);
            QVERIFY2(outcome.Message.startsWith("The backup of the phone's blocks cannot be "
                                                "saved, so nothing was written: "),
                     qPrintable(outcome.Message));
            // The reason is asked from CheckBackupTarget itself, with the same name. The outcome's
            // message opens with a sentence of its own, and some of the patterns are anchored at
            // the start of the reason.
            QVERIFY2(QRegularExpression(reason)
                         .match(CheckBackupTarget(f.order.BackupFileName).Reason)
                         .hasMatch(),
                     qPrintable(outcome.Message));
            QCOMPARE(f.port->Writes(), QList<QByteArray>{});
            QVERIFY(f.questions.Asked.isEmpty());
        }
        // Nothing was written through a link, nor below the root.
        QVERIFY(!QFileInfo::exists(data.filePath("gone")));
        QVERIFY(!QFileInfo::exists(data.filePath("gone.eep")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/.local/share/dravemot")));
        if (setup == QLatin1String("named exists"))
            QCOMPARE(FileContent(f.order.BackupFileName), QByteArray("taken"));
        // Write permission is given back because the temporary folder removes its content when it
        // goes out of scope, and entries in a read-only folder cannot be removed.
        if (setup == QLatin1String("folder read-only"))
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(PhoneWriteTest)
#include "tst_phonewrite.moc"
