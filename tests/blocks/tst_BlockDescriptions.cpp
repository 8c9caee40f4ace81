// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockDescriptions.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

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

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
};

void BlockDescriptionsTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void BlockDescriptionsTest::cleanup() {
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

using Entries = QList<std::tuple<int, int, QString>>;

void BlockDescriptionsTest::ParsesCompleteEntries_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Entries>("entries");
    QTest::newRow("CR LF") << QByteArray("52\r\nLanguage\r\n4\r\n5120\r\nName\r\n20\r\n")
                           << Entries{{52, 4, "Language"}, {5120, 20, "Name"}};
    QTest::newRow("lone CR and lone LF") << QByteArray("1\rA\n2\r\n3\n") << Entries{{1, 2, "A"}};
    QTest::newRow("no end on last line") << QByteArray("1\r\nA\r\n2") << Entries{{1, 2, "A"}};
    QTest::newRow("blanks kept, empty description")
        << QByteArray("1\r\n  padded  \r\n0\r\n2\r\n\r\n0\r\n")
        << Entries{{1, 0, "  padded  "}, {2, 0, ""}};
    QTest::newRow("lenient numbers") << QByteArray("12ab\r\nx\r\n 2.5\r\nxyz\r\ny\r\n-3.5\r\n")
                                     << Entries{{12, 2, "x"}, {0, -4, "y"}};
    QTest::newRow("incomplete last entry dropped")
        << QByteArray("1\r\nA\r\n2\r\n3\r\nB\r\n") << Entries{{1, 2, "A"}};
    QTest::newRow("number outside 16 bits dropped")
        << QByteArray("32768\r\nA\r\n1\r\n2\r\nB\r\n-32769\r\n-32768\r\nC\r\n32767\r\n")
        << Entries{{-32768, 32767, "C"}};
    QTest::newRow("single-byte text")
        << QByteArray("1\r\nK\xE4se\r\n0\r\n") << Entries{{1, 0, QString::fromLatin1("K\xE4se")}};
}

void BlockDescriptionsTest::ParsesCompleteEntries() {
    QFETCH(QByteArray, content);
    QFETCH(Entries, entries);
    Entries parsed;
    for (const BlockDescription& entry : ParseBlockDescriptions(content))
        parsed.append({entry.BlockId, entry.BlockLength, entry.Description});
    QCOMPARE(parsed, entries);
}

void BlockDescriptionsTest::FirstEntryOfANumberWins() {
    BlockDescriptions table;
    table.SetEntries(
        ParseBlockDescriptions("7\r\nfirst\r\n1\r\n8\r\neight\r\n0\r\n7\r\nsecond\r\n9\r\n"));
    QCOMPARE(table.Count(), 3);
    QCOMPARE(table.LookupDescription(7), QString("first"));
    QCOMPARE(table.LookupDescription(8), QString("eight"));
    QCOMPARE(table.LookupDescription(9), QString());
}

void BlockDescriptionsTest::MissingFileGivesAnEmptyTable() {
    QCOMPARE(LoadBlockDescriptions().Count(), 0);
    QVERIFY(!QFileInfo::exists(DescriptionFileName));
}

void BlockDescriptionsTest::EmptyFileIsDeleted() {
    WriteTestFile(DescriptionFileName, {});
    QVERIFY(QFileInfo::exists(DescriptionFileName));
    QCOMPARE(LoadBlockDescriptions().Count(), 0);
    QVERIFY(!QFileInfo::exists(DescriptionFileName));
}

void BlockDescriptionsTest::ReadsFromTheWorkingDirectory() {
    WriteTestFile(DescriptionFileName, "52\r\nLanguage\r\n99\r\n");
    const BlockDescriptions table = LoadBlockDescriptions();
    QCOMPARE(table.LookupDescription(52), QString("Language"));
    QVERIFY(QFileInfo::exists(DescriptionFileName));
}

QTEST_GUILESS_MAIN(BlockDescriptionsTest)
#include "tst_BlockDescriptions.moc"
