// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextLines.h"

// Cuts text into lines and reads a number from a line without ever failing. LenientNumber walks
// the line through a NumberScanner, whose Peek() looks past blanks without taking the character
// and whose Skip() takes it.
QList<QByteArray> SplitLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        // A CR LF pair is one line end; without this step the LF would add an empty line.
        if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

namespace {

// Low enough that ten times this value plus a digit still fits in qint64, so no count of digits
// can overflow.
constexpr qint64 SaturatedMagnitude = qint64(1) << 40;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Walks the characters of a number, skipping blanks wherever they stand.
class NumberScanner {
public:
    explicit NumberScanner(QByteArrayView text) : m_text(text) {}

    char Peek() {
        while (m_pos < m_text.size() && IsBlank(m_text.at(m_pos)))
            ++m_pos;
        // The '\0' at the end is no digit, sign or point, so it stops every loop of the caller.
        return m_pos < m_text.size() ? m_text.at(m_pos) : '\0';
    }
    void Skip() { ++m_pos; }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

} // namespace

qint64 LenientNumber(QByteArrayView line) {
    NumberScanner scan(line);
    bool negative = false;
    if (scan.Peek() == '+' || scan.Peek() == '-') {
        negative = scan.Peek() == '-';
        scan.Skip();
    }
    qint64 magnitude = 0;
    for (; IsDigit(scan.Peek()); scan.Skip())
        magnitude = qMin(SaturatedMagnitude, magnitude * 10 + (scan.Peek() - '0'));
    if (scan.Peek() == '.') {
        scan.Skip();
        // The first fraction digit decides, unless it is a 5: then any later non-zero digit
        // rounds up, and an exact half goes to the even neighbour.
        int first = -1;
        bool restNonZero = false;
        for (; IsDigit(scan.Peek()); scan.Skip()) {
            const int digit = scan.Peek() - '0';
            if (first < 0)
                first = digit;
            else if (digit != 0)
                restNonZero = true;
        }
        // 2.5 gives 2, 3.5 gives 4 and 2.51 gives 3. The sign is applied afterwards, so -2.5 gives
        // -2.
        const bool up = first > 5 || (first == 5 && (restNonZero || magnitude % 2 == 1));
        if (up)
            magnitude = qMin(SaturatedMagnitude, magnitude + 1);
    }
    return negative ? -magnitude : magnitude;
}
