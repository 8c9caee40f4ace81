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
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Answers as told and notes every question.
struct ScriptedQuestions final : WriteQuestions {
    QStringList Asked;
    BackupAnswer Backup = BackupAnswer::ReadFirst;
    WayAnswer Way = WayAnswer::ChangedOnly;
    bool Erase = true;

    BackupAnswer AskBackup(const WriteChoice& choice) override {
        Asked.append(choice.Text + u'|' + choice.Answers.join(u'|'));
        return Backup;
    }
    WayAnswer AskWay(const WriteChoice& choice) override {
        Asked.append(choice.Text + u'|' + choice.Answers.join(u'|'));
        return Way;
    }
    bool AskErase(const QString& question) override {
        Asked.append(question);
        return Erase;
    }
};

// Three blocks in each area.
QList<EepromBlock> PhoneImage() {
    return {Block(3, 25, 1),    Block(7, 0, 2),     Block(40, 61, 3),
            Block(5001, 20, 4), Block(5002, 21, 5), Block(5300, 45, 6)};
}

QList<EepromBlock> ById(QList<EepromBlock> blocks) {
    std::sort(blocks.begin(), blocks.end(),
              [](const EepromBlock& a, const EepromBlock& b) { return a.BlockId < b.BlockId; });
    return blocks;
}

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
        hooks.Progress = [this](WritePhase phase, int, int) {
            if (phases.isEmpty() || phases.last() != phase)
                phases.append(phase);
        };
        hooks.BackupSaved = [this](const QString& name, int) { backupsSaved.append(name); };
        order.BackupFileName = dir.filePath(QStringLiteral("backup.eep"));
        order.Blocks = PhoneImage();
    }
    void Hold(const QList<EepromBlock>& blocks) {
        phone.Blocks.clear();
        for (const EepromBlock& block : blocks)
            phone.Blocks[block.BlockId] = block;
        phone.HighestLite = 4999;
        phone.HighestFull = 5300;
    }
    // The phone's blocks kept as after a complete full read of the session.
    void KeepPhone() { kept.KeepFullRead(phone.Blocks.values()); }
    WriteOutcome Run() {
        PhoneWrite write(*link, questions, hooks);
        return write.Run(order, kept);
    }
    int Sent(quint8 subCode) const {
        return int(phone.Commands.count(QByteArray(1, char(subCode))));
    }
    int Writes() const { return Sent(0x01) + Sent(0x11); }
    QList<EepromBlock> Image() const { return phone.Blocks.values(); }
    QList<EepromBlock> Backup() const {
        const CopyRead read = ReadEepromFile(order.BackupFileName);
        return read.Ok() ? read.Blocks : QList<EepromBlock>{};
    }
};

// The list of the phone with one block changed and one added.
QList<EepromBlock> ChangedList() {
    QList<EepromBlock> list = PhoneImage();
    list[2].Data[10] = char(list[2].Data[10] ^ 0x55);
    list.append(Block(5100, 30, 9));
    return list;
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
            << true << QList<EepromBlock>{Block(-3, 40000)}
            << "Block -3 holds 40000 bytes, more than the 32767 that a write can carry: "
               "nothing was sent to the phone.";
    }
    void refusalsSendNothing() {
        QFETCH(bool, selected);
        QFETCH(QList<EepromBlock>, blocks);
        QFETCH(QString, message);
        WriteFixture f;
        f.order.Mode = selected ? WriteMode::Selected : WriteMode::All;
        f.order.Blocks = blocks;
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Refused);
        QCOMPARE(outcome.Message, message);
        QCOMPARE(f.port->Writes(), QList<QByteArray>{});
        QVERIFY(f.questions.Asked.isEmpty());
    }
    void longestBlockIsNotRefused() {
        QCOMPARE(WriteRefusal(WriteMode::All, {Block(3, MaxBlockLength)}), QString());
        QCOMPARE(WriteRefusal(WriteMode::Selected, {}), QString());
    }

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
        if (possible) {
            QCOMPARE(BlockIdsOf(way.Changed), changed);
            QCOMPARE(way.Differing, differing);
        }
    }
    void emptyPhoneNeedsNoErase() {
        const ShorterWay way = FindShorterWay({}, PhoneImage());
        QVERIFY(way.Possible);
        QCOMPARE(way.Changed, PhoneImage());
        QCOMPARE(way.Differing, 0);
    }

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
                                << "Block 52: first differing byte at offset 3";
        QTest::newRow("shorter, the same so far")
            << EepromBlock{52, "abc", 4} << true << "Block 52: 3 bytes long instead of 6";
        QTest::newRow("everything")
            << EepromBlock{52, "xbcdefgh", 0} << true
            << "Block 52: 8 bytes long instead of 6, version 0 instead of 4, first differing "
               "byte at offset 0";
    }
    void mismatchText() {
        QFETCH(EepromBlock, read);
        QFETCH(bool, found);
        QFETCH(QString, text);
        const EepromBlock written{52, "abcdef", 4};
        QCOMPARE(MismatchText(written, found ? std::optional(read) : std::nullopt), text);
    }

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
        const QDateTime when(QDate(2026, 12, 22), QTime(14, 5, 9));
        const QString first = NewBackupFileName(QStringLiteral("VP/1"), when);
        QCOMPARE(first, QDir(BackupFolder()).filePath("VP1_2026-12-22_14-05-09.eep"));
        QVERIFY(SaveBackup(first, PhoneImage()).Ok()); // makes the folder
        const QString second = NewBackupFileName(QStringLiteral("VP/1"), when);
        QCOMPARE(second, QDir(BackupFolder()).filePath("VP1_2026-12-22_14-05-09_2.eep"));
        QVERIFY(QDir(BackupFolder()).removeRecursively());
    }

    void shorterWayWritesOnlyTheChanged() {
        WriteFixture f;
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Written);
        QCOMPARE(f.questions.Asked,
                 QStringList{"The phone holds 6 blocks; 1 of them differ from the phone's list, "
                             "which adds 1 more.|Write the 2 changed blocks|Erase and write all "
                             "7|Cancel"});
        QVERIFY(outcome.ShorterWay);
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
        QCOMPARE(f.Run().End, WriteEnd::NothingChanged);
        QCOMPARE(f.phone.Commands, QList<QByteArray>{});
        QVERIFY(f.questions.Asked.isEmpty());
    }

    void wayAnswers_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<WriteEnd>("end");
        QTest::addColumn<int>("erases");
        QTest::addColumn<int>("writes");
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
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1)};
        f.questions.Erase = yes;
        const WriteOutcome outcome = f.Run();
        QCOMPARE(
            f.questions.Asked,
            QStringList{"Erase the phone's EEPROM and write the 2 blocks of the phone's list?"});
        if (!yes) {
            QCOMPARE(outcome.End, WriteEnd::Cancelled);
            QCOMPARE(f.port->Writes(), QList<QByteArray>{});
            QVERIFY(!QFile::exists(f.order.BackupFileName));
            return;
        }
        QCOMPARE(outcome.End, WriteEnd::Written);
        QVERIFY(outcome.Done.Erased);
        QCOMPARE(f.Image(), f.order.Blocks);
        QCOMPARE(f.Backup(), PhoneImage());
        QCOMPARE(f.kept.Blocks(), f.order.Blocks);
        QVERIFY(f.kept.IsComplete());
    }

    void unknownPhoneAsksForABackup_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<WriteEnd>("end");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("erased");
        QTest::newRow("read first, then erase: a phone block is not in the list")
            << int(WriteQuestions::BackupAnswer::ReadFirst) << WriteEnd::Written << true << true;
        QTest::newRow("write without a backup") << int(WriteQuestions::BackupAnswer::WithoutBackup)
                                                << WriteEnd::Written << false << true;
        QTest::newRow("cancel") << int(WriteQuestions::BackupAnswer::Cancel) << WriteEnd::Cancelled
                                << false << false;
    }
    void unknownPhoneAsksForABackup() {
        QFETCH(int, answer);
        QFETCH(WriteEnd, end);
        QFETCH(bool, read);
        QFETCH(bool, erased);
        WriteFixture f;
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1)};
        f.questions.Backup = WriteQuestions::BackupAnswer(answer);
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, end);
        // One question: the read does not ask about the erase again.
        QCOMPARE(f.questions.Asked,
                 QStringList{"Erase the phone's EEPROM and write the 2 blocks of the phone's "
                             "list?|Read the phone first|Write without a backup|Cancel"});
        QCOMPARE(f.Sent(0x06) > 0, read);
        QCOMPARE(outcome.Done.Erased, erased);
        QCOMPARE(QFile::exists(f.order.BackupFileName), read);
        if (read)
            QCOMPARE(f.Backup(), PhoneImage());
        if (end == WriteEnd::Cancelled)
            QCOMPARE(f.port->Writes(), QList<QByteArray>{});
    }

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
        f.order.EraseAlways = true;
        f.order.KeepBackup = keepBackup;
        const WriteOutcome outcome = f.Run(); // the list is what the phone holds
        QVERIFY(f.questions.Asked.isEmpty());
        QCOMPARE(outcome.End, WriteEnd::Written);
        QVERIFY(outcome.Done.Erased);
        QCOMPARE(outcome.Done.Written, 6);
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
        planned.order.Verify = false;
        planned.order.KeepBackup = false;
        if (shorter)
            planned.KeepPhone();
        else
            planned.questions.Backup = WriteQuestions::BackupAnswer::WithoutBackup;
        QCOMPARE(planned.Run().End, WriteEnd::Written);

        WriteFixture plain;
        const QList<EepromBlock> blocks =
            shorter ? QList<EepromBlock>{ChangedList()[2], ChangedList()[6]} : ChangedList();
        const auto blockAt = [&](int position) { return std::optional(blocks.at(position)); };
        WritePhoneBlocks(*plain.link, shorter ? WriteMode::Selected : WriteMode::All,
                         int(blocks.size()), blockAt, {});
        QCOMPARE(planned.port->Writes(), plain.port->Writes());
        // Unverified: what the phone holds is no longer known.
        QVERIFY(planned.kept.IsEmpty());
    }

    void backupThatCannotBeSavedWritesNothing() {
        WriteFixture f;
        f.KeepPhone();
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
        QVERIFY(f.kept.IsComplete());
    }

    void stopAfterTheEraseTellsHowToFinish() {
        WriteFixture f;
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1), Block(5005, 30, 2)};
        f.hooks.ShouldStop = [&f] { return f.phone.Written.size() == 2; };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Stopped);
        QCOMPARE(outcome.Phase, WritePhase::Writing);
        QCOMPARE(UnfinishedText(outcome),
                 "The phone was erased and 2 of 3 blocks were written. The phone's list still "
                 "holds all 3 blocks: press \"Init\", then the phone side's \"Save\" to finish. "
                 "A backup of the phone's earlier blocks is in " +
                     f.order.BackupFileName + '.');
        QVERIFY(f.kept.IsEmpty());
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
        f.hooks.ShouldStop = [&f] { return f.phone.Written.size() == 3; };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.Done.Written, 3);
        QCOMPARE(UnfinishedText(outcome), QString());
        if (verify) {
            QCOMPARE(outcome.End, WriteEnd::Stopped);
            QCOMPARE(outcome.Phase, WritePhase::Verifying);
            QCOMPARE(VerifyLines(*outcome.Verify),
                     QStringList{"Verify stopped: 1 of 3 blocks checked, all as written."});
        } else {
            QCOMPARE(outcome.End, WriteEnd::Written);
        }
    }

    void failuresTellWhereThePhoneWasLeft_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("keepBackup");
        QTest::addColumn<int>("failingWrite"); // the WBlockInfoQuery left unanswered
        QTest::addColumn<QString>("text");
        QTest::newRow("after the erase, no backup")
            << false << false << 3
            << "The phone was erased and 2 of 3 blocks were written. The phone's list still "
               "holds all 3 blocks: press \"Init\", then the phone side's \"Save\" to finish.";
        QTest::newRow("selected") << true << false << 2 << "1 of 3 blocks were written.";
        QTest::newRow("at the first block") << true << false << 1
                                            << "Nothing was written: the phone holds its blocks "
                                               "as before.";
    }
    void failuresTellWhereThePhoneWasLeft() {
        QFETCH(bool, selected);
        QFETCH(bool, keepBackup);
        QFETCH(int, failingWrite);
        QFETCH(QString, text);
        WriteFixture f;
        f.order.Mode = selected ? WriteMode::Selected : WriteMode::All;
        f.order.Blocks = {Block(3, 25, 1), Block(9, 4, 1), Block(5005, 30, 2)};
        f.order.KeepBackup = keepBackup;
        f.questions.Backup = WriteQuestions::BackupAnswer::WithoutBackup;
        int infoQueries = 0;
        // From that block on the phone answers no WBlockInfoQuery: every retry fails too.
        f.port->SetResponder([&](const QByteArray& request) {
            const bool info = (quint8(request[3]) & 0x0F) == 0x01;
            if (info && ++infoQueries >= failingWrite)
                return FakePhonePort::Answer{};
            return f.phone.Answer(request);
        });
        PhoneWrite write(*f.link, f.questions, f.hooks);
        EXPECT_LINK_ERROR(write.Run(f.order, f.kept), "Error №15 (WBlockInfoQuery)...",
                          LinkFailure::NoReply);
        QCOMPARE(write.Outcome().End, WriteEnd::Failed);
        QCOMPARE(UnfinishedText(write.Outcome()), text);
    }

    // A block that does not read back as written is written once more and read back again;
    // only a phone that keeps storing it wrong leaves its mismatch standing.
    void verifyFindsWhatThePhoneGotWrong_data() {
        QTest::addColumn<bool>("always");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("retries");
        QTest::newRow("wrong once: written again, then as written")
            << false << QStringList{"Verified: 2 of 2 blocks as written."} << 2;
        QTest::newRow("wrong every time: the mismatch stands")
            << true
            << QStringList{"Verify failed: 2 of 2 blocks read back are not as written:",
                           "Block 40: first differing byte at offset 17",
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
            if (info && (always || spoiled < 2)) {
                const qint16 id = qint16(BlockPhone::Word(request, 4));
                if (id == 40 && f.phone.Blocks[40] == ChangedList()[2]) {
                    f.phone.Blocks[40].Data[17] = 'x';
                    ++spoiled;
                }
                if (id == 5100 && f.phone.Blocks.remove(5100) > 0)
                    ++spoiled;
            }
            return f.phone.Answer(request);
        });
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Written);
        QCOMPARE(VerifyLines(*outcome.Verify), lines);
        QCOMPARE(f.kept.IsEmpty(), always);
        QCOMPARE(f.link->CommandCounts().Retries, retries);
    }

    void verifyWithoutRetriesWritesNothingAgain() {
        WriteFixture f(LiteralBounds());
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        f.phone.OnRequest = [&f](quint8 subCode) {
            if (subCode == 0x05 && f.phone.Blocks.contains(5100))
                f.phone.Blocks.remove(5100);
        };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(VerifyLines(*outcome.Verify),
                 (QStringList{"Verify failed: 1 of 2 blocks read back are not as written:",
                              "Block 5100: missing in the phone"}));
        QCOMPARE(f.Writes(), 2); // each block's WBlockInfoQuery once
    }

    void stopDuringTheVerify() {
        WriteFixture f;
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        f.hooks.ShouldStop = [&f] { return f.phone.InfoAsked.size() == 1; };
        const WriteOutcome outcome = f.Run();
        QCOMPARE(outcome.End, WriteEnd::Stopped);
        QCOMPARE(outcome.Phase, WritePhase::Verifying);
        QCOMPARE(UnfinishedText(outcome), QString()); // the write itself finished
        QCOMPARE(VerifyLines(*outcome.Verify),
                 QStringList{"Verify stopped: 1 of 2 blocks checked, all as written."});
        QVERIFY(f.kept.IsEmpty());
    }

    void failureDuringTheVerifyTellsHowFarItCame() {
        WriteFixture f;
        f.KeepPhone();
        f.order.Blocks = ChangedList();
        f.port->SetResponder([&f](const QByteArray& request) {
            if (quint8(request[3]) == 0x15) // the second block read back: EEfull 5100
                return FakePhonePort::Answer{};
            return f.phone.Answer(request);
        });
        PhoneWrite write(*f.link, f.questions, f.hooks);
        EXPECT_LINK_ERROR(write.Run(f.order, f.kept), "Error №5 (BlockInfoQuery)...",
                          LinkFailure::NoReply);
        QCOMPARE(write.Outcome().Phase, WritePhase::Verifying);
        QCOMPARE(UnfinishedText(write.Outcome()), QString());
        QCOMPARE(VerifyLines(*write.Outcome().Verify),
                 QStringList{"Verify stopped: 1 of 2 blocks checked, all as written."});
    }

    void selectedWriteBacksUpThoseNumbers() {
        WriteFixture f;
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
        QCOMPARE(f.Backup(), (QList<EepromBlock>{PhoneImage()[0], PhoneImage()[2]}));
        QVERIFY(outcome.Verify->Passed());
        // The verified blocks are kept on top of what was known.
        QVERIFY(!f.kept.IsComplete());
        QCOMPARE(f.kept.Find(9), std::optional(f.order.Blocks[1]));
        QCOMPARE(f.kept.Find(77), std::optional(f.order.Blocks[3]));
    }
};

QTEST_GUILESS_MAIN(PhoneWriteTest)
#include "tst_phonewrite.moc"
