// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopyFiles.h"
#include "TestFiles.h"
#include "UserCopies.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Checks opening and saving of copies by the file names a user picks. Opening takes names and the
// current blocks and yields one list sorted by number, or a failure without blocks. Saving chooses
// the files to write by the ending of the name and by whether blocks were selected. The tests
// prepare files with the copy file writers or with a save, then compare blocks or the directory
// listing. They share just a temporary directory, made anew for each run.
class UserCopiesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void OpeningMergesAndSorts_data();
    void OpeningMergesAndSorts();
    void OpeningIsAllOrNothing();
    void EmptyBlockDataOpensAgain_data();
    void EmptyBlockDataOpensAgain();

    void SavingChoosesFilesByEnding_data();
    void SavingChoosesFilesByEnding();
    void SavingWithAnotherEndingFails();
    void SavedEepromFileOpensAgain();

private:
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    QStringList Paths(const QStringList& names) const {
        QStringList paths;
        for (const QString& name : names)
            paths.append(Path(name));
        return paths;
    }
    QStringList FilesInDir() const {
        // Sorted by name with case told apart, so TXT comes before Tid, and 5120 before 52 since
        // names compare as text. The expected lists below rely on this order.
        return QDir(m_dir->path()).entryList(QDir::Files, QDir::Name);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

using Blocks = QList<EepromBlock>;

void UserCopiesTest::OpeningMergesAndSorts_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Blocks>("current");
    QTest::addColumn<Blocks>("expected");
    const Blocks current = {Block(7, "old"), Block(100, "old")};
    // A copy in first place replaces the current blocks, so both old ones go, and the result is
    // sorted though a.eep holds 300, 100, 200.
    QTest::newRow("sorted by number")
        << QStringList{"a.eep"} << current
        << Blocks{Block(100, "a1"), Block(200, "a2"), Block(300, "a3")};
    QTest::newRow("zero counts empty the store") << QStringList{"zero.eep"} << current << Blocks{};
    QTest::newRow("later record of one file wins")
        << QStringList{"dup.eep"} << Blocks{} << Blocks{Block(100, "second", 2)};
    // Files after the first are merged: b.txt changes the data and version of block 100 and leaves
    // 200 and 300 from a.eep.
    QTest::newRow("later file wins, hex text replaces the data")
        << QStringList{"a.eep", "b.txt"} << current
        << Blocks{Block(100, "\x0B", 9), Block(200, "a2"), Block(300, "a3")};
    // Whether the store is emptied depends on the first name. Here that is b.tid, which adds no
    // block, so b.txt in second place merges: 7 stays and 100 is replaced.
    QTest::newRow("first name of another ending does not empty the store")
        << QStringList{"b.tid", "b.txt"} << current
        << Blocks{Block(7, "old"), Block(100, "\x0B", 9)};
    QTest::newRow("endings in any case") << QStringList{"C.EEP", "D.Txt"} << Blocks{}
                                         << Blocks{Block(5, "c"), Block(100, "\x0B", 9)};
    // With no names the current blocks stay but are still sorted.
    QTest::newRow("nothing chosen")
        << QStringList{} << Blocks{Block(9), Block(2)} << Blocks{Block(2), Block(9)};
}

void UserCopiesTest::OpeningMergesAndSorts() {
    QFETCH(QStringList, names);
    QFETCH(Blocks, current);
    WriteEepromFile(Path("a.eep"), {Block(300, "a3"), Block(100, "a1"), Block(200, "a2")});
    WriteEepromFile(Path("zero.eep"), {});
    WriteEepromFile(Path("dup.eep"), {Block(100, "first", 1), Block(100, "second", 2)});
    WriteEepromFile(Path("C.EEP"), {Block(5, "c")});
    WriteBlockFile(Path("b.txt"), Block(100, "\x0B", 9));
    WriteBlockFile(Path("D.Txt"), Block(100, "\x0B", 9));
    const OpenOutcome opened = OpenUserCopies(Paths(names), current);
    QVERIFY2(opened.Outcome.Ok(), qPrintable(opened.Outcome.Message()));
    QTEST(opened.Blocks, "expected");
}

void UserCopiesTest::OpeningIsAllOrNothing() {
    WriteEepromFile(Path("a.eep"), {Block(1)});
    WriteTestFile(Path("b.bin"), "data"); // its additional file is missing
    WriteTestFile(Path("c.eep"), {});     // would be deleted if it were read
    // a.eep is good, yet neither its block nor the current block 9 is returned once b.bin fails.
    // That c.eep still exists shows that it was not read, since reading an empty .eep file deletes
    // it.
    const OpenOutcome opened = OpenUserCopies(Paths({"a.eep", "b.bin", "c.eep"}), {Block(9)});
    QVERIFY(!opened.Outcome.Ok());
    QCOMPARE(opened.Outcome.FileName, Path("b.bid"));
    QVERIFY(opened.Blocks.isEmpty());
    QVERIFY(QFileInfo::exists(Path("c.eep")));
}

// A block with empty data, saved as .bin or .txt and opened again, is the same block.
void UserCopiesTest::EmptyBlockDataOpensAgain_data() {
    QTest::addColumn<QString>("chosenName");
    QTest::addColumn<bool>("useSelected");
    QTest::addColumn<QString>("opened"); // the data file opened afterwards
    QTest::newRow("bin") << "e.bin" << false << "e.bin";
    // With selected blocks the number goes into the name, so e.txt is saved as e_3.txt.
    QTest::newRow("txt per block") << "e.txt" << true << "e_3.txt";
}

void UserCopiesTest::EmptyBlockDataOpensAgain() {
    QFETCH(QString, chosenName);
    QFETCH(bool, useSelected);
    QFETCH(QString, opened);
    QVERIFY(SaveUserCopies(Path(chosenName), {Block(3, {}, 1)}, useSelected).Ok());
    // The data file has no bytes at all; number 3 and version 1 come back from the additional file
    // alone.
    QCOMPARE(QFileInfo(Path(opened)).size(), 0);
    // Block 9 must be gone afterwards: a .bin or .txt file in first place empties the current
    // blocks too.
    const OpenOutcome open = OpenUserCopies({Path(opened)}, {Block(9)});
    QVERIFY2(open.Outcome.Ok(), qPrintable(open.Outcome.Message()));
    QCOMPARE(open.Blocks, Blocks{Block(3, {}, 1)});
    QVERIFY(QFileInfo::exists(Path(opened)));
}

void UserCopiesTest::SavingChoosesFilesByEnding_data() {
    QTest::addColumn<QString>("chosenName");
    QTest::addColumn<bool>("useSelected");
    QTest::addColumn<Blocks>("chosen");
    QTest::addColumn<QStringList>("files");
    const Blocks two = {Block(52, "a"), Block(5120, "b")};
    QTest::newRow("eep, every block") << "copy.eep" << false << two << QStringList{"copy.eep"};
    // Without selection one pair is written under the plain name, so of the three blocks just the
    // first, 52, is saved.
    QTest::newRow("bin, first block only")
        << "copy.bin" << false << Blocks{Block(52, "a"), Block(7, "b"), Block(9, "c")}
        << QStringList{"copy.bid", "copy.bin"};
    QTest::newRow("bin, per block")
        << "copy.bin" << true << two
        << QStringList{"copy_5120.bid", "copy_5120.bin", "copy_52.bid", "copy_52.bin"};
    QTest::newRow("TXT, per block keeps the case")
        << "COPY.TXT" << true << two
        << QStringList{"COPY_5120.TXT", "COPY_5120.Tid", "COPY_52.TXT", "COPY_52.Tid"};
    QTest::newRow("negative number")
        << "c.bin" << true << Blocks{Block(-3, "x")} << QStringList{"c_-3.bid", "c_-3.bin"};
    // An .eep file is written even for no blocks, with two zero counts; the row below would write
    // one pair per block and so writes nothing.
    QTest::newRow("eep, nothing selected")
        << "copy.eep" << true << Blocks{} << QStringList{"copy.eep"};
    QTest::newRow("bin, nothing selected") << "copy.bin" << true << Blocks{} << QStringList{};
}

void UserCopiesTest::SavingChoosesFilesByEnding() {
    QFETCH(QString, chosenName);
    QFETCH(bool, useSelected);
    QFETCH(Blocks, chosen);
    const FileOutcome saved = SaveUserCopies(Path(chosenName), chosen, useSelected);
    QVERIFY2(saved.Ok(), qPrintable(saved.Message()));
    QTEST(FilesInDir(), "files");
    if (!useSelected && chosenName.endsWith("bin"))
        QCOMPARE(ReadBlockFile(Path(chosenName)).Blocks, Blocks{chosen.first()});
    if (chosen.isEmpty() && chosenName.endsWith("eep"))
        QCOMPARE(ReadTestFile(Path(chosenName)), Int32Fields({0, 0}));
}

void UserCopiesTest::SavingWithAnotherEndingFails() {
    // An unknown ending has to fail without leaving a file, so the directory is still empty below.
    const FileOutcome saved = SaveUserCopies(Path("copy.dat"), {Block(1)}, false);
    QVERIFY(!saved.Ok());
    QCOMPARE(saved.Message(), Path("copy.dat") + ": the name must end in .eep, .bin or .txt");
    QVERIFY(FilesInDir().isEmpty());
}

void UserCopiesTest::SavedEepromFileOpensAgain() {
    const Blocks blocks = {Block(-3, {}, 4), Block(52, "\x00\xFF", 1), Block(5120, {}, 255)};
    QVERIFY(SaveUserCopies(Path("all.eep"), blocks, false).Ok());
    // Opening sorts by number, so the comparison below relies on the saved blocks being in
    // ascending order already.
    const OpenOutcome opened = OpenUserCopies({Path("all.eep")}, {Block(1)});
    QVERIFY(opened.Outcome.Ok());
    QCOMPARE(opened.Blocks, blocks);
}

QTEST_GUILESS_MAIN(UserCopiesTest)
#include "tst_UserCopies.moc"
