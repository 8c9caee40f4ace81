// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopyFiles.h"
#include "CopySave.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Checks the readers and writers of EEPROM copy files and the all-or-nothing save, by comparing
// exact bytes, results and failure reasons. The parse tests work on bytes in memory; the others
// put real files into a temporary directory and read them back. A block file is a pair, a data
// file and an additional file with number and version, so tests of one often watch the other. The
// save tests create, write and commit in that order, then inspect the directory. The declaration
// here lets the result enum travel in a test data column.
Q_DECLARE_METATYPE(CopyReadResult)

class CopyFilesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so every run starts in an
    // empty directory; the directory of the run before is removed when the pointer is replaced.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void EepromContentParses_data();
    void EepromContentParses();
    void DamagedEepromContentFails_data();
    void DamagedEepromContentFails();
    void EepromFileRoundTrips();
    void EepromWriterSplitsCountsAt5000();
    void MissingOrEmptyEepromFile();
    void WriterReplacesALongerFile();
    void WriterFailureNamesTheFile();

    void AdditionalFileParses_data();
    void AdditionalFileParses();
    void HexTextParses_data();
    void HexTextParses();
    void BinaryDataLongerThanABlockFails();

    void HexTextBlockFileIsWrittenAsShown();
    void BlockFilesRoundTrip_data();
    void BlockFilesRoundTrip();
    void MissingOrEmptyAdditionalFile();
    void BadAdditionalFileLeavesTheDataFileAlone();
    void AdditionalFileNameKeepsTheCase();

    void SaveIsAllOrNothing_data();
    void SaveIsAllOrNothing();
    void SaveKeepsPermissionsAndFollowsLinks();
    void NewFileNeverReplacesOne_data();
    void NewFileNeverReplacesOne();

private:
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void CopyFilesTest::EepromContentParses_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<EepromBlock>>("blocks");
    QTest::newRow("two zero counts") << Int32Fields({0, 0}) << QList<EepromBlock>{};
    // The content starts with two counts, and 3 + 2 makes five records. A record is number, data
    // length and version, then the data, whereas Block() takes number, data, version. All five
    // share number 1, so the versions 0 to 4 show that file order and duplicates survive.
    QByteArray five = Int32Fields({3, 2});
    QList<EepromBlock> fiveBlocks;
    for (int i = 0; i < 5; ++i) {
        five += Int32Fields({1, 1, i}) + char('a' + i);
        fiveBlocks.append(Block(1, QByteArray(1, char('a' + i)), quint8(i)));
    }
    QTest::newRow("counts 3 and 2, same numbers, file order") << five << fiveBlocks;
    // Lowest and highest number, version 255 and empty data. The CR LF of the second record is its
    // two data bytes, not a line end.
    QTest::newRow("extremes") << Int32Fields({1, 1, -32768, 0, 255, 32767, 2, 0}) + "\r\n"
                              << QList<EepromBlock>{Block(-32768, {}, 255), Block(32767, "\r\n")};
}

void CopyFilesTest::EepromContentParses() {
    QFETCH(QByteArray, content);
    const CopyRead read = ParseEepromFile(content, "x.eep");
    QVERIFY2(read.Ok(), qPrintable(read.Outcome.Message()));
    QTEST(read.Blocks, "blocks");
}

void CopyFilesTest::DamagedEepromContentFails_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no room for counts") << Int32Fields({1}) << "too short for its two block counts";
    QTest::newRow("negative count") << Int32Fields({-1, 2}) << "negative";
    QTest::newRow("too many blocks") << Int32Fields({32767, 1}) << "32768 blocks, more than 32767";
    // The sum, 4000000000, does not fit a signed 32-bit integer; wrapped it would be -294967296
    // and pass a plain upper limit check.
    QTest::newRow("huge counts") << Int32Fields({2000000000, 2000000000}) << "more than 32767";
    // The fields 5 and 0 are there but the version is not: a record header needs 12 bytes and 8
    // are left.
    QTest::newRow("record header cut") << Int32Fields({1, 0, 5, 0}) << "record 1 of 1 is cut short";
    QTest::newRow("fewer records than counted")
        << Int32Fields({0, 2, 1, 0, 0}) << "record 2 of 2 is cut short";
    QTest::newRow("number above 16 bits") << Int32Fields({1, 0, 40000, 0, 0}) << "number 40000";
    QTest::newRow("number below 16 bits") << Int32Fields({1, 0, -32769, 0, 0}) << "number -32769";
    QTest::newRow("version 256") << Int32Fields({1, 0, 1, 0, 256}) << "version 256";
    QTest::newRow("negative version") << Int32Fields({1, 0, 1, 0, -1}) << "version -1";
    QTest::newRow("negative length") << Int32Fields({1, 0, 1, -1, 0}) << "negative length";
    QTest::newRow("length beyond the file") << Int32Fields({1, 0, 1, 5, 0}) + "abc"
                                            << "promises 5 data bytes, but only 3 remain";
    // The file also lacks these bytes, but the expected reason is the length limit, so that check
    // has to come before the one for remaining bytes.
    QTest::newRow("huge length") << Int32Fields({1, 0, 1, 0x7FFFFFFF, 0}) << "longer than 32767";
    QTest::newRow("bytes after the last record") << Int32Fields({1, 0, 1, 0, 0}) + "x"
                                                 << "goes on after its last block record (1 more";
    // Without records the two counts fill 8 bytes, so a ninth is too much by file size alone. In
    // the row above the surplus byte shows only once the record has been read.
    QTest::newRow("more bytes than the counts can fill")
        << Int32Fields({0, 0}) + "x"
        << "9 bytes long, more than its 0 block records can fill";
}

void CopyFilesTest::DamagedEepromContentFails() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const CopyRead read = ParseEepromFile(content, "x.eep");
    QCOMPARE(read.Result, CopyReadResult::FileDamaged);
    // A failed read hands out no blocks, even where record 1 was sound and record 2 was cut.
    QVERIFY(read.Blocks.isEmpty());
    QCOMPARE(read.Outcome.FileName, QString("x.eep"));
    QVERIFY2(read.Outcome.Reason.contains(reason), qPrintable(read.Outcome.Reason));
}

void CopyFilesTest::EepromFileRoundTrips() {
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(char(i));
    // Covers each byte value, empty data, the greatest length and a number held twice. The list is
    // unsorted and must come back in the same order.
    const QList<EepromBlock> blocks = {Block(5120, everyByte, 7), Block(-3, {}, 255),
                                       Block(52, QByteArray(MaxBlockLength, 'x'), 0),
                                       Block(52, "again", 1)};
    QVERIFY(WriteEepromFile(Path("copy.eep"), blocks).Ok());
    const CopyRead read = ReadEepromFile(Path("copy.eep"));
    QVERIFY2(read.Ok(), qPrintable(read.Outcome.Message()));
    QCOMPARE(read.Blocks, blocks);
}

void CopyFilesTest::EepromWriterSplitsCountsAt5000() {
    QVERIFY(
        WriteEepromFile(Path("c.eep"), {Block(4999), Block(5000, "\x01", 2), Block(5001)}).Ok());
    // The first count is for numbers from 5000 up (5000 and 5001, so 2), the second for those
    // below (4999, so 1). The records keep the list order regardless, which is why 4999 still
    // comes first.
    QCOMPARE(ReadTestFile(Path("c.eep")),
             Int32Fields({2, 1, 4999, 0, 0, 5000, 1, 2}) + '\x01' + Int32Fields({5001, 0, 0}));
}

void CopyFilesTest::MissingOrEmptyEepromFile() {
    // A missing file gives the same result as an empty one, and the attempt to read must not
    // create it.
    CopyRead read = ReadEepromFile(Path("none.eep"));
    QCOMPARE(read.Result, CopyReadResult::CopyFileEmpty);
    QCOMPARE(read.Outcome.FileName, Path("none.eep"));
    QVERIFY(!QFileInfo::exists(Path("none.eep")));

    WriteTestFile(Path("empty.eep"), {});
    // Reading removes an empty copy file and says so in the reason, so this call changes the disk.
    read = ReadEepromFile(Path("empty.eep"));
    QCOMPARE(read.Result, CopyReadResult::CopyFileEmpty);
    QVERIFY(read.Outcome.Reason.contains("deleted"));
    QVERIFY(!QFileInfo::exists(Path("empty.eep")));
}

void CopyFilesTest::WriterReplacesALongerFile() {
    // The old 100 bytes are longer than the new content, so any z left over would show that the
    // file was not cut to its new length.
    WriteTestFile(Path("c.eep"), QByteArray(100, 'z'));
    QVERIFY(WriteEepromFile(Path("c.eep"), {}).Ok());
    QCOMPARE(ReadTestFile(Path("c.eep")), Int32Fields({0, 0}));
    WriteTestFile(Path("c.txt"), QByteArray(100, 'z'));
    WriteTestFile(Path("c.tid"), QByteArray(100, 'z'));
    QVERIFY(WriteBlockFile(Path("c.txt"), Block(1, "\x01")).Ok());
    QCOMPARE(ReadTestFile(Path("c.txt")), QByteArray("01 \r\n"));
    QVERIFY(ReadTestFile(Path("c.tid")).endsWith(" 0 \r\n"));
}

void CopyFilesTest::WriterFailureNamesTheFile() {
    const QString eep = Path("no/such/dir/c.eep");
    const FileOutcome outcome = WriteEepromFile(eep, {Block(1)});
    QVERIFY(!outcome.Ok());
    QCOMPARE(outcome.FileName, eep);
    QVERIFY(outcome.Message().startsWith(eep + ": cannot be written"));
    QVERIFY(!WriteBlockFile(Path("no/c.bin"), Block(1, "x")).Ok());
}

void CopyFilesTest::AdditionalFileParses_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<CopyReadResult>("result");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("version");
    const auto ok = CopyReadResult::ReadOk;
    const auto bad = CopyReadResult::AdditionalFileBad;
    const auto damaged = CopyReadResult::FileDamaged;
    QTest::newRow("as written")
        << QByteArray("Binary EEPROM block additional file.\r\nEEPROM BlockId:\r\n 52 \r\n"
                      "EEPROM BlockVer:\r\n 3 \r\n")
        << ok << 52 << 3;
    // The keywords are looked for inside the line and in any case, so "my blockver" passes, and
    // the last line needs no line end.
    QTest::newRow("lower case, lone LF, no last end")
        << QByteArray("eeprom copy\nblockid\n-7\nmy blockver\n255") << ok << -7 << 255;
    QTest::newRow("sixth line ignored")
        << QByteArray("EEPROM\r\nBLOCKID\r\n1\r\nBLOCKVER\r\n2\r\nrubbish\r\n") << ok << 1 << 2;
    // Text without digits reads as 0, and 2.5 rounds half to even, giving 2; neither makes the
    // file bad.
    QTest::newRow("lenient numbers")
        << QByteArray("EEPROM\r\nBLOCKID\r\nabc\r\nBLOCKVER\r\n2.5\r\n") << ok << 0 << 2;
    QTest::newRow("line 1 without EEPROM")
        << QByteArray("EEPRO M\r\nBLOCKID\r\n1\r\nBLOCKVER\r\n2\r\n") << bad << 0 << 0;
    QTest::newRow("Block Id with a space")
        << QByteArray("EEPROM\r\nBlock Id\r\n1\r\nBLOCKVER\r\n2\r\n") << bad << 0 << 0;
    QTest::newRow("line 4 without BLOCKVER")
        << QByteArray("EEPROM\r\nBLOCKID\r\n1\r\nVersion\r\n2\r\n") << bad << 0 << 0;
    QTest::newRow("four lines") << QByteArray("EEPROM\r\nBLOCKID\r\n1\r\nBLOCKVER\r\n") << bad << 0
                                << 0;
    QTest::newRow("one line") << QByteArray("EEPROM") << bad << 0 << 0;
    // From here the layout is right but a value is out of range: 32768 is one above the 16-bit
    // limit. That gives the damaged result, not the bad one.
    QTest::newRow("number above 16 bits")
        << QByteArray("EEPROM\r\nBLOCKID\r\n32768\r\nBLOCKVER\r\n2\r\n") << damaged << 0 << 0;
    QTest::newRow("version 256") << QByteArray("EEPROM\r\nBLOCKID\r\n1\r\nBLOCKVER\r\n256\r\n")
                                 << damaged << 0 << 0;
    QTest::newRow("negative version")
        << QByteArray("EEPROM\r\nBLOCKID\r\n1\r\nBLOCKVER\r\n-1\r\n") << damaged << 0 << 0;
}

void CopyFilesTest::AdditionalFileParses() {
    QFETCH(QByteArray, content);
    QFETCH(CopyReadResult, result);
    const CopyRead read = ParseAdditionalFile(content, "x.bid");
    QCOMPARE(read.Result, result);
    if (result != CopyReadResult::ReadOk) {
        QCOMPARE(read.Outcome.FileName, QString("x.bid"));
        QVERIFY(!read.Outcome.Reason.isEmpty());
        return;
    }
    QCOMPARE(read.Blocks.size(), 1);
    QTEST(int(read.Blocks.first().BlockId), "id");
    QTEST(int(read.Blocks.first().BlockVer), "version");
}

void CopyFilesTest::HexTextParses_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("failure"); // empty when the text reads
    // Spaces go before the digits are paired, so "2 c 3d" gives 2C 3D; blank lines add nothing.
    QTest::newRow("blank lines, spaces, lower case")
        << QByteArray("0a 1B\r\n\r\n 2 c 3d \r\nff") << QByteArray("\x0A\x1B\x2C\x3D\xFF") << "";
    QTest::newRow("lone LF ends lines") << QByteArray("0A\n1B\n") << QByteArray("\x0A\x1B") << "";
    QTest::newRow("lone CR ends lines") << QByteArray("0A\r1B") << QByteArray("\x0A\x1B") << "";
    QTest::newRow("tab counts as a space")
        << QByteArray("0A\t1B\r\n") << QByteArray("\x0A\x1B") << "";
    QTest::newRow("only line ends") << QByteArray("\r\n\r\n") << QByteArray() << "";
    QTest::newRow("character that is not a digit")
        << QByteArray("0A\r\n0G\r\n1B\r\n") << QByteArray() << "line 2 holds a character";
    QTest::newRow("odd number of digits")
        << QByteArray("0A\r\n1B\r\nABC\r\n") << QByteArray() << "line 3 holds an odd number";
    QTest::newRow("digits split by a tab are still odd")
        << QByteArray("0\tA1\r\n") << QByteArray() << "line 1 holds an odd number";
    QByteArray tooLong;
    // The loop runs 32767 / 16 + 1 = 2048 times, and 2048 lines of 16 bytes make 32768 bytes, one
    // more than fits.
    for (int i = 0; i <= MaxBlockLength / 16; ++i)
        tooLong += "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \r\n";
    QTest::newRow("more than a block holds") << tooLong << QByteArray() << "more than 32767 bytes";
}

void CopyFilesTest::HexTextParses() {
    QFETCH(QByteArray, content);
    QFETCH(QString, failure);
    const CopyRead read = ParseBlockData(content, true, "x.txt");
    if (!failure.isEmpty()) {
        QCOMPARE(read.Result, CopyReadResult::FileDamaged);
        QVERIFY2(read.Outcome.Reason.contains(failure), qPrintable(read.Outcome.Reason));
        return;
    }
    QVERIFY2(read.Ok(), qPrintable(read.Outcome.Message()));
    QTEST(read.Blocks.first().Data, "data");
}

void CopyFilesTest::BinaryDataLongerThanABlockFails() {
    QVERIFY(ParseBlockData(QByteArray(MaxBlockLength, 'x'), false, "x.bin").Ok());
    QCOMPARE(ParseBlockData(QByteArray(MaxBlockLength + 1, 'x'), false, "x.bin").Result,
             CopyReadResult::FileDamaged);
    // Writing a good pair first puts the additional file big.bid in place; without it the read
    // would fail for that reason and not for the length of the data.
    QVERIFY(WriteBlockFile(Path("big.bin"), Block(1)).Ok());
    WriteTestFile(Path("big.bin"), QByteArray(MaxBlockLength + 1, 'x'));
    QCOMPARE(ReadBlockFile(Path("big.bin")).Result, CopyReadResult::FileDamaged);
}

void CopyFilesTest::HexTextBlockFileIsWrittenAsShown() {
    // Seventeen bytes are one more than a line of 16, so the last AB must go on a second line.
    // Each byte is two digits and a space, even before the line end.
    QByteArray data(17, '\xAB');
    data[0] = '\x01';
    QVERIFY(WriteBlockFile(Path("x.txt"), Block(52, data, 3)).Ok());
    QCOMPARE(ReadTestFile(Path("x.txt")),
             QByteArray("01 AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB \r\nAB \r\n"));
    QCOMPARE(ReadTestFile(Path("x.tid")),
             QByteArray("HEX text EEPROM block additional file.\r\nEEPROM BlockId:\r\n 52 \r\n"
                        "EEPROM BlockVer:\r\n 3 \r\n"));
    QVERIFY(WriteBlockFile(Path("y.bin"), Block(-5, "\x00", 0)).Ok());
    // The minus sign takes the place of the leading blank: "-5 " here, " 52 " above.
    QCOMPARE(ReadTestFile(Path("y.bid")),
             QByteArray("Binary EEPROM block additional file.\r\nEEPROM BlockId:\r\n-5 \r\n"
                        "EEPROM BlockVer:\r\n 0 \r\n"));
}

void CopyFilesTest::BlockFilesRoundTrip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<EepromBlock>("block");
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(char(255 - i));
    QTest::newRow("binary") << "copy.bin" << Block(-32768, everyByte, 255);
    QTest::newRow("hex text") << "copy.txt" << Block(32767, everyByte, 9);
    // The ending counts in any case, and data that is itself CR LF must come through as digits,
    // not as a line end.
    QTest::newRow("upper-case hex text") << "COPY.TXT" << Block(52, "\r\n", 1);
    QTest::newRow("full-length hex text")
        << "long.txt" << Block(5120, QByteArray(MaxBlockLength, '\x5A'), 2);
    // An empty data file beside a good additional file is a block with empty data.
    QTest::newRow("empty binary") << "empty.bin" << Block(52, {}, 3);
    QTest::newRow("empty hex text") << "empty.txt" << Block(-1, {}, 0);
}

void CopyFilesTest::BlockFilesRoundTrip() {
    QFETCH(QString, name);
    QFETCH(EepromBlock, block);
    QVERIFY(WriteBlockFile(Path(name), block).Ok());
    const CopyRead read = ReadBlockFile(Path(name));
    QVERIFY2(read.Ok(), qPrintable(read.Outcome.Message()));
    QCOMPARE(read.Blocks, QList<EepromBlock>{block});
    // Reading leaves both files in place, including the empty data files of the last two rows,
    // whereas an empty .eep file is deleted.
    QVERIFY(QFileInfo::exists(Path(name)));
    QVERIFY(QFileInfo::exists(AdditionalFileName(Path(name))));
}

void CopyFilesTest::MissingOrEmptyAdditionalFile() {
    WriteTestFile(Path("d.bin"), "data");
    CopyRead read = ReadBlockFile(Path("d.bin"));
    QCOMPARE(read.Result, CopyReadResult::AdditionalFileMissing);
    QCOMPARE(read.Outcome.FileName, Path("d.bid"));
    QVERIFY(!QFileInfo::exists(Path("d.bid")));

    // An empty additional file counts as missing and is removed by the read; the data file beside
    // it stays.
    WriteTestFile(Path("d.bid"), {});
    read = ReadBlockFile(Path("d.bin"));
    QCOMPARE(read.Result, CopyReadResult::AdditionalFileMissing);
    QVERIFY(!QFileInfo::exists(Path("d.bid")));
    QVERIFY(QFileInfo::exists(Path("d.bin")));
}

void CopyFilesTest::BadAdditionalFileLeavesTheDataFileAlone() {
    WriteTestFile(Path("d.txt"), {});
    WriteTestFile(Path("d.tid"), "EEPROM\r\nBlock Id\r\n1\r\nBLOCKVER\r\n2\r\n");
    const CopyRead read = ReadBlockFile(Path("d.txt"));
    QCOMPARE(read.Result, CopyReadResult::AdditionalFileBad);
    QCOMPARE(read.Outcome.Message(), Path("d.tid") + ": line 2 does not contain BLOCKID");
    QVERIFY(QFileInfo::exists(Path("d.txt")));
}

void CopyFilesTest::AdditionalFileNameKeepsTheCase() {
    QCOMPARE(AdditionalFileName("dir/x.bin"), QString("dir/x.bid"));
    // The first letter of the ending stays as typed and "id" in lower case follows: TXT gives Tid.
    // On a file system that tells case apart, another spelling would be another file.
    QCOMPARE(AdditionalFileName("X.TXT"), QString("X.Tid"));
}

// Three targets with old content: the save writes a and b, and c is created but not written.
void CopyFilesTest::SaveIsAllOrNothing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<bool>("committed");
    QTest::newRow("committed") << "" << true;
    QTest::newRow("dropped before the commit") << "drop" << false;
    QTest::newRow("second target a folder by the commit") << "folder" << false;
}

void CopyFilesTest::SaveIsAllOrNothing() {
    QFETCH(QString, trouble);
    QFETCH(bool, committed);
    for (const char* name : {"a", "b", "c"})
        WriteTestFile(Path(name), QByteArray("old ") + name);
    auto save = std::make_unique<CopySave>();
    // The name a is given twice but must get just one new file: three targets and three new files
    // make the six counted next.
    QVERIFY(save->Create({Path("a"), Path("b"), Path("c"), Path("a")}).Ok());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 6);
    QVERIFY(save->Write(Path("a"), {"new ", "a"}).Ok());
    QVERIFY(save->Write(Path("b"), {"new b"}).Ok());
    // A folder with something in it cannot be replaced by a file, so the commit fails at b.
    // Whatever it already did to a has to be undone, as the check for "old a" shows.
    if (trouble == "folder") {
        QVERIFY(QFile::remove(Path("b")));
        QVERIFY(QDir().mkpath(Path("b/inside")));
    }
    if (trouble != "drop") {
        const FileOutcome outcome = save->Commit();
        QCOMPARE(outcome.Ok(), committed);
        if (!committed)
            QCOMPARE(outcome.FileName, Path("b"));
    }
    // Destroying the save is what clears up after one that was dropped without a commit, so it has
    // to come before the directory is inspected.
    save.reset();
    QCOMPARE(ReadTestFile(Path("a")), QByteArray(committed ? "new a" : "old a"));
    if (trouble != "folder")
        QCOMPARE(ReadTestFile(Path("b")), QByteArray(committed ? "new b" : "old b"));
    // Created but not written, c keeps its old content even when the commit succeeds.
    QCOMPARE(ReadTestFile(Path("c")), QByteArray("old c"));
    // No new file and no copy of an old one is left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"a", "b", "c"}));
}

void CopyFilesTest::SaveKeepsPermissionsAndFollowsLinks() {
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    // Qt also reports what the current user may do, as separate flags. The mask drops those but
    // keeps all nine owner, group and other bits, so an added right is noticed as well as a lost
    // one.
    const auto modeBits = mode | QFile::ExeOwner | QFile::WriteGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    WriteTestFile(Path("real.eep"), "old");
    QVERIFY(QFile::setPermissions(Path("real.eep"), mode));
    QVERIFY(QFile::link(Path("real.eep"), Path("link.eep")));
    QVERIFY(WriteEepromFile(Path("link.eep"), {Block(1, "x")}).Ok());
    // The save has to replace the file behind the link; replacing the link itself would leave
    // real.eep with the old content.
    QVERIFY(QFileInfo(Path("link.eep")).isSymLink());
    QCOMPARE(ReadEepromFile(Path("real.eep")).Blocks, QList<EepromBlock>{Block(1, "x")});
    QCOMPARE(QFileInfo(Path("real.eep")).permissions() & modeBits, mode);
}

// A file that must be new: whatever holds its name, before or by the time it is committed,
// stays as it was, nothing is written through a link, and nothing is left beside.
void CopyFilesTest::NewFileNeverReplacesOne_data() {
    QTest::addColumn<QString>("taken");   // what holds the name
    QTest::addColumn<bool>("beforehand"); // already at CreateNew(), else only by the commit
    QTest::newRow("nothing: the file is made") << "" << false;
    QTest::newRow("a file, beforehand") << "file" << true;
    QTest::newRow("a link to nowhere, beforehand") << "link" << true;
    QTest::newRow("a file saved meanwhile by another program") << "file" << false;
    QTest::newRow("a link made meanwhile") << "link" << false;
}

void CopyFilesTest::NewFileNeverReplacesOne() {
    QFETCH(QString, taken);
    QFETCH(bool, beforehand);
    const QString target = Path("backup.eep");
    const auto take = [&] {
        if (taken == "file")
            WriteTestFile(target, "another program's");
        // The target of the link does not exist, so a plain existence check, which follows links,
        // would call the name free.
        if (taken == "link")
            QVERIFY(QFile::link(Path("elsewhere.eep"), target));
    };
    if (beforehand)
        take();
    CopySave save;
    bool exists = false;
    const FileOutcome created = save.CreateNew(target, &exists);
    QCOMPARE(created.Ok(), !beforehand);
    if (created.Ok()) {
        QVERIFY(save.Write(target, {"new ", "content"}).Ok());
        // The name was free at CreateNew(), so the commit itself has to notice that it is taken by
        // now.
        take();
        const FileOutcome committed = save.CommitAsNew(&exists);
        QCOMPARE(committed.Ok(), taken.isEmpty());
    }
    // Whichever of the two calls failed has set the flag, which tells the caller that the name was
    // taken.
    QCOMPARE(exists, !taken.isEmpty());
    if (taken.isEmpty())
        QCOMPARE(ReadTestFile(target), QByteArray("new content"));
    if (taken == "file")
        QCOMPARE(ReadTestFile(target), QByteArray("another program's"));
    QVERIFY(!QFileInfo::exists(Path("elsewhere.eep")));
    // System is needed to list a link whose target is missing, Hidden for names that start with a
    // dot. The save is still alive here, so clearing up cannot wait for its destructor.
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
             QStringList{"backup.eep"});
}

QTEST_GUILESS_MAIN(CopyFilesTest)
#include "tst_CopyFiles.moc"
