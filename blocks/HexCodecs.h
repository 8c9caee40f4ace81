// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

// Pairs of hex digits (either case) to bytes; empty when any pair is not two digits.
// An odd trailing character is ignored.
QByteArray HexToBytes(const QByteArray& text);
// Lines of up to 16 bytes, each byte as two upper-case digits and a space.
QList<QByteArray> BytesToHexLines(const QByteArray& bytes);
QByteArray StripSpaces(const QByteArray& text);
