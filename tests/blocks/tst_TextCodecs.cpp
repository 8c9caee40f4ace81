// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexCodecs.h"
#include "TextLines.h"

#include <QTest>

// Checks the text helpers that work on byte arrays: decoding and printing hex, removing spaces,
// reading a number leniently and cutting text into lines. The helpers take text or bytes and
// return a value, so the tests need no files or setup; each is a table of rows fed to one short
// comparison. The tables mark where leniency ends: some odd input is skipped, some empties the
// whole result.
class TextCodecsTest : public QObject {
    Q_OBJECT
private slots:
    void HexToBytesDecodesPairs_data();
    void HexToBytesDecodesPairs();
    void BytesToHexLinesCutsRunsOfSixteen_data();
    void BytesToHexLinesCutsRunsOfSixteen();
    void StripSpacesRemovesOnlySpaces_data();
    void StripSpacesRemovesOnlySpaces();
    void LenientNumberRoundsHalvesToEven_data();
    void LenientNumberRoundsHalvesToEven();
    void SplitLinesEndsAtEveryLineEnd_data();
    void SplitLinesEndsAtEveryLineEnd();
};

void TextCodecsTest::HexToBytesDecodesPairs_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("one character") << QByteArray("A") << QByteArray();
    QTest::newRow("mixed case") << QByteArray("0a1B") << QByteArray("\x0A\x1B");
    QTest::newRow("ff") << QByteArray("ff") << QByteArray("\xFF");
    QTest::newRow("odd tail ignored") << QByteArray("0a1") << QByteArray("\x0A");
    // Only whole pairs are looked at, so the unpaired G does no harm; in the next row 0G is a pair
    // and fails.
    QTest::newRow("bad tail never looked up") << QByteArray("12G") << QByteArray("\x12");
    QTest::newRow("bad first pair") << QByteArray("0G12") << QByteArray();
    // One bad pair empties the whole result: the good pairs 12 and 34 before it are not handed
    // out.
    QTest::newRow("bad last pair") << QByteArray("1234XY") << QByteArray();
    // The second pair here is a space and 3, so spaces have to be stripped beforehand, as in the
    // next row.
    QTest::newRow("space is not a digit") << QByteArray("12 34") << QByteArray();
    QTest::newRow("spaces stripped first") << StripSpaces("0 A1 B") << QByteArray("\x0A\x1B");
}

void TextCodecsTest::HexToBytesDecodesPairs() {
    QFETCH(QByteArray, text);
    QTEST(HexToBytes(text), "bytes");
}

void TextCodecsTest::BytesToHexLinesCutsRunsOfSixteen_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QByteArray sixteen;
    QByteArray fullLine;
    for (int i = 0; i < 16; ++i) {
        // F0 as the last byte would expose a swap of the two digits, and 00 to 0E a lost leading
        // zero.
        sixteen.append(char(i == 15 ? 0xF0 : i));
        fullLine.append(
            QByteArray::number(i == 15 ? 0xF0 : i, 16).rightJustified(2, '0').toUpper() + ' ');
    }
    QTest::newRow("none") << QByteArray() << QList<QByteArray>();
    QTest::newRow("one byte") << QByteArray("\x0A") << QList<QByteArray>{"0A "};
    QTest::newRow("sixteen") << sixteen << QList<QByteArray>{fullLine};
    QTest::newRow("seventeen") << sixteen + '\xFF' << QList<QByteArray>{fullLine, "FF "};
}

void TextCodecsTest::BytesToHexLinesCutsRunsOfSixteen() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(BytesToHexLines(bytes), lines);
    // Each byte takes three characters, its trailing space included: 48 for a full line, 3 for a
    // single byte.
    if (!lines.isEmpty())
        QCOMPARE(lines.first().size(), 3 * qMin<qsizetype>(16, bytes.size()));
}

void TextCodecsTest::StripSpacesRemovesOnlySpaces_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stripped");
    QTest::newRow("only spaces") << QByteArray("   ") << QByteArray();
    QTest::newRow("tab survives") << QByteArray(" 0\tA ") << QByteArray("0\tA");
    QTest::newRow("no spaces") << QByteArray("0A1B") << QByteArray("0A1B");
}

void TextCodecsTest::StripSpacesRemovesOnlySpaces() {
    QFETCH(QByteArray, text);
    QTEST(StripSpaces(text), "stripped");
}

void TextCodecsTest::LenientNumberRoundsHalvesToEven_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("number");
    QTest::newRow("plain") << QByteArray("52") << qint64(52);
    QTest::newRow("digits then letters") << QByteArray("12abc") << qint64(12);
    QTest::newRow("letters only") << QByteArray("abc") << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    // Blanks and tabs are dropped wherever they stand, even between sign and digits, so "- 1 2" is
    // -12.
    QTest::newRow("blanks and tabs anywhere") << QByteArray(" \t- 1 2\t") << qint64(-12);
    QTest::newRow("plus sign") << QByteArray("+7") << qint64(7);
    QTest::newRow("printed number") << QByteArray(" 52 ") << qint64(52);
    // An exact half goes to the even neighbour: 2.5 to 2, 3.5 to 4. Rounding halves up would give
    // 3 for the first.
    QTest::newRow("half down to even") << QByteArray("2.5") << qint64(2);
    QTest::newRow("half up to even") << QByteArray("3.5") << qint64(4);
    QTest::newRow("negative half") << QByteArray("-2.5") << qint64(-2);
    QTest::newRow("above half") << QByteArray("2.5001") << qint64(3);
    QTest::newRow("below half") << QByteArray("2.4999") << qint64(2);
    QTest::newRow("zero point five") << QByteArray(".5") << qint64(0);
    QTest::newRow("trailing point") << QByteArray("9.") << qint64(9);
    QTest::newRow("stops at second point") << QByteArray("1.2.9") << qint64(1);
    // Sixty nines do not fit 64 bits. The expected value is 2 to the power of 40, 1099511627776,
    // still far beyond 16 bits, so a range check on the result can reject it instead of meeting a
    // wrapped number.
    QTest::newRow("huge stays huge") << QByteArray(60, '9') << (qint64(1) << 40);
}

void TextCodecsTest::LenientNumberRoundsHalvesToEven() {
    QFETCH(QByteArray, line);
    QTEST(LenientNumber(line), "number");
}

void TextCodecsTest::SplitLinesEndsAtEveryLineEnd_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>();
    // CR LF is one line end, and an end at the close of the text adds no empty line.
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
    QTest::newRow("lone CR") << QByteArray("a\rb") << QList<QByteArray>{"a", "b"};
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << QList<QByteArray>{"a", "b"};
    // In this order the two do not join, so an empty line lies between them.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx") << QList<QByteArray>{"", "", "x"};
}

void TextCodecsTest::SplitLinesEndsAtEveryLineEnd() {
    QFETCH(QByteArray, text);
    QTEST(SplitLines(text), "lines");
}

QTEST_GUILESS_MAIN(TextCodecsTest)
#include "tst_TextCodecs.moc"
