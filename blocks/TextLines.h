// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Splits text into lines ended by CR LF, a lone CR or a lone LF; the line ends are dropped.
// Text after the last line end is a last line of its own.
QList<QByteArray> SplitLines(const QByteArray& text);

// Reads a number the lenient way: blanks and tabs are skipped, an optional sign, digits and a
// fraction are taken, and reading stops at the first other character; no number reads as 0.
// The value is rounded to the nearest integer, a half to the even one. Huge magnitudes
// saturate far outside the 32-bit range, so range checks by the caller stay valid.
qint64 LenientNumber(QByteArrayView line);

// No text file of ours (additional file, hex text, eeprom.dsc) needs more; a longer one is
// refused before it is read, so a huge or sparse file costs neither memory nor time.
constexpr qint64 MaxTextFileSize = 4 * 1024 * 1024;

constexpr bool FitsInt16(qint64 value) {
    return value >= -32768 && value <= 32767;
}
