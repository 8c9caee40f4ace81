// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockDescriptions.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Covers parsing the description text, looking up numbers in the table, and the search for the
// file on disk. The loading tests use a relative file name, so each test runs with a fresh
// temporary folder as its working directory.
class BlockDescriptionsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ParsesCompleteEntries_data();
    void ParsesCompleteEntries();
    void FirstEntryOfANumberWins();
    void MissingFileGivesAnEmptyTable();
    void EmptyFileIsDeleted();
    void ReadsFromTheWorkingDirectory();
    void DataFoldersComeAfterTheWorkingOne_data();
    void DataFoldersComeAfterTheWorkingOne();

private:
    // Held by pointer so that init can make a new folder each time; destroying the object removes
    // the folder with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
};

// Qt Test calls this before every test function and every data row, so files written by one row
// cannot be found by the next.
void BlockDescriptionsTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

// The process leaves the folder before it is removed, so that it does not stand in a directory
// that no longer exists.
void BlockDescriptionsTest::cleanup() {
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

using Entries = QList<std::tuple<int, int, QString>>;

// A file entry is three lines: number, description, length. The expected tuples put the length
// second, so 52, Language, 4 becomes {52, 4, "Language"}.
void BlockDescriptionsTest::ParsesCompleteEntries_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Entries>("entries");
    QTest::newRow("CR LF") << QByteArray("52\r\nLanguage\r\n4\r\n5120\r\nName\r\n20\r\n")
                           << Entries{{52, 4, "Language"}, {5120, 20, "Name"}};
    // CR, LF and CR LF each end one line, even mixed in one text. The lines are 1, A, 2 and 3; the
    // 3 starts an entry that never gets its other lines and is dropped.
    QTest::newRow("lone CR and lone LF") << QByteArray("1\rA\n2\r\n3\n") << Entries{{1, 2, "A"}};
    QTest::newRow("no end on last line") << QByteArray("1\r\nA\r\n2") << Entries{{1, 2, "A"}};
    // An empty description line is a value and not a gap: skipping it would shift the lines after
    // it into the wrong fields.
    QTest::newRow("blanks kept, empty description")
        << QByteArray("1\r\n  padded  \r\n0\r\n2\r\n\r\n0\r\n")
        << Entries{{1, 0, "  padded  "}, {2, 0, ""}};
    // Trailing letters are ignored (12ab gives 12) and text without a number gives 0. The
    // fractions 2.5 and -3.5 must become 2 and -4, which neither cutting them off nor rounding
    // halves away from zero would give.
    QTest::newRow("lenient numbers") << QByteArray("12ab\r\nx\r\n 2.5\r\nxyz\r\ny\r\n-3.5\r\n")
                                     << Entries{{12, 2, "x"}, {0, -4, "y"}};
    // The second entry has its number and description but no length line.
    QTest::newRow("incomplete last entry dropped")
        << QByteArray("1\r\nA\r\n2\r\n3\r\nB\r\n") << Entries{{1, 2, "A"}};
    // Both number fields are bounded: 32768 is too large as a block number and -32769 too small as
    // a length. Each drops its whole entry of three lines, so the next one is still read in step;
    // the last entry sits on both limits and is kept.
    QTest::newRow("number outside 16 bits dropped")
        << QByteArray("32768\r\nA\r\n1\r\n2\r\nB\r\n-32769\r\n-32768\r\nC\r\n32767\r\n")
        << Entries{{-32768, 32767, "C"}};
    // The byte E4 stands for one Latin-1 character; read as UTF-8 it would be malformed here.
    QTest::newRow("single-byte text")
        << QByteArray("1\r\nK\xE4se\r\n0\r\n") << Entries{{1, 0, QString::fromLatin1("K\xE4se")}};
}

void BlockDescriptionsTest::ParsesCompleteEntries() {
    QFETCH(QByteArray, content);
    QFETCH(Entries, entries);
    Entries parsed;
    // Entries are compared in file order, duplicates included, since choosing between equal
    // numbers is left to the table.
    for (const BlockDescription& entry : ParseBlockDescriptions(content))
        parsed.append({entry.BlockId, entry.BlockLength, entry.Description});
    QCOMPARE(parsed, entries);
}

void BlockDescriptionsTest::FirstEntryOfANumberWins() {
    BlockDescriptions table;
    table.SetEntries(
        ParseBlockDescriptions("7\r\nfirst\r\n1\r\n8\r\neight\r\n0\r\n7\r\nsecond\r\n9\r\n"));
    // The repeated 7 still counts as an entry, although a lookup finds only the first. The 9 in
    // the text is a length, so looking it up as a number must find nothing.
    QCOMPARE(table.Count(), 3);
    QCOMPARE(table.LookupDescription(7), QString("first"));
    QCOMPARE(table.LookupDescription(8), QString("eight"));
    QCOMPARE(table.LookupDescription(9), QString());
}

void BlockDescriptionsTest::MissingFileGivesAnEmptyTable() {
    QCOMPARE(LoadBlockDescriptions().Count(), 0);
    // Loading must not create the file as a side effect.
    QVERIFY(!QFileInfo::exists(DescriptionFileName));
}

void BlockDescriptionsTest::EmptyFileIsDeleted() {
    WriteTestFile(DescriptionFileName, {});
    QVERIFY(QFileInfo::exists(DescriptionFileName));
    // The deletion happens during loading, so the file has to be checked before and after this
    // call.
    QCOMPARE(LoadBlockDescriptions().Count(), 0);
    QVERIFY(!QFileInfo::exists(DescriptionFileName));
}

void BlockDescriptionsTest::ReadsFromTheWorkingDirectory() {
    WriteTestFile(DescriptionFileName, "52\r\nLanguage\r\n99\r\n");
    const BlockDescriptions table = LoadBlockDescriptions();
    QCOMPARE(table.LookupDescription(52), QString("Language"));
    QVERIFY(QFileInfo::exists(DescriptionFileName));
}

void BlockDescriptionsTest::DataFoldersComeAfterTheWorkingOne_data() {
    // Each place's eeprom.dsc: absent (null), empty, or naming block 52 after the place.
    QTest::addColumn<QString>("working");
    QTest::addColumn<QString>("user");      // ~/.local/share/dravemot
    QTest::addColumn<QString>("system");    // /usr/share/dravemot
    QTest::addColumn<QString>("described"); // block 52's description afterwards
    QTest::addColumn<bool>("workingKept");  // the working folder's file still there
    const QString none;
    const QString empty = "";
    // Started from the desktop menu, the window found no descriptions although the package
    // installs some in the system's data folder.
    QTest::newRow("only the system's") << none << none << "system"
                                       << "system" << false;
    QTest::newRow("the user's before the system's") << none << "user"
                                                    << "system"
                                                    << "user" << false;
    QTest::newRow("the working folder's first") << "working"
                                                << "user"
                                                << "system"
                                                << "working" << true;
    // The empty file is removed and the search goes on, so the user's description is found in the
    // same load.
    QTest::newRow("an empty one in the working folder is deleted")
        << empty << "user" << none << "user" << false;
    // Only the working folder's empty file is deleted; one in a data folder is passed over and
    // left in place, which the last check of the test confirms.
    QTest::newRow("an empty one in a data folder stays, the next is read")
        << none << empty << "system"
        << "system" << false;
    QTest::newRow("none anywhere") << none << none << none << "" << false;
}

void BlockDescriptionsTest::DataFoldersComeAfterTheWorkingOne() {
    QFETCH(QString, working);
    QFETCH(QString, user);
    QFETCH(QString, system);
    QFETCH(QString, described);
    QFETCH(bool, workingKept);
    const QString userHome = m_dir->filePath("home-data");
    const QString systemData = m_dir->filePath("system-data");
    // The environment belongs to the whole process, so the old values are kept to be put back for
    // the tests that follow.
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(userHome));
    // The list names a folder that is never created before the real one, so the search must get
    // past a missing entry to reach the system's file.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir->filePath("elsewhere") + ':' + systemData));
    const auto put = [](const QString& folder, const QString& content) {
        // A null place gets no file at all, while an empty one gets a file of zero bytes.
        if (content.isNull())
            return;
        // A failed check here returns from the lambda only; the test goes on with its remaining
        // steps.
        QVERIFY(QDir().mkpath(folder));
        const QByteArray entry =
            content.isEmpty() ? QByteArray() : "52\r\n" + content.toLatin1() + "\r\n4\r\n";
        WriteTestFile(QDir(folder).filePath(DescriptionFileName), entry);
    };
    put(m_dir->path(), working);
    put(userHome + "/dravemot", user);
    put(systemData + "/dravemot", system);
    const BlockDescriptions table = LoadBlockDescriptions();
    // Put back before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the test folders in the environment.
    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_DATA_DIRS", oldDirs);
    QCOMPARE(table.LookupDescription(52), described);
    QCOMPARE(QFileInfo::exists(DescriptionFileName), workingKept);
    // The user's file must survive loading in every row that has one, whether it was read, empty
    // or never needed.
    if (!user.isNull())
        QVERIFY(QFileInfo::exists(userHome + "/dravemot/" + DescriptionFileName));
}

QTEST_GUILESS_MAIN(BlockDescriptionsTest)
#include "tst_BlockDescriptions.moc"
