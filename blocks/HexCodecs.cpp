// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexCodecs.h"

namespace {

// Turns hex text into bytes and back, digit by digit, with -1 marking a character that is no hex
// digit. HexToBytes takes a space for a bad digit and then returns nothing, so lines made by
// BytesToHexLines must pass through StripSpaces before they can be read back.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr int BytesPerLine = 16;
constexpr char UpperDigits[] = "0123456789ABCDEF";

} // namespace

QByteArray HexToBytes(const QByteArray& text) {
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = HexDigitValue(text.at(i));
        const int low = HexDigitValue(text.at(i + 1));
        if (high < 0 || low < 0)
            return {};
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

QList<QByteArray> BytesToHexLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    for (qsizetype start = 0; start < bytes.size(); start += BytesPerLine) {
        QByteArray line;
        line.reserve(3 * BytesPerLine);
        for (const char byte : bytes.mid(start, BytesPerLine)) {
            // char may be signed, and a byte such as 0xAF would then shift to a negative index; as
            // quint8 it gives 10 and 15, so "AF ".
            const auto value = quint8(byte);
            line.append(UpperDigits[value >> 4]).append(UpperDigits[value & 0x0F]).append(' ');
        }
        lines.append(line);
    }
    return lines;
}

QByteArray StripSpaces(const QByteArray& text) {
    QByteArray stripped = text;
    stripped.replace(' ', QByteArray());
    return stripped;
}
