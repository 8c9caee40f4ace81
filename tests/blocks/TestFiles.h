// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <initializer_list>

// A file that cannot be opened is skipped silently, so a test notices only when a later check
// misses its contents.
inline void WriteTestFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Gives empty bytes both for an empty file and for one that cannot be opened; a test that must
// tell them apart checks existence itself.
inline QByteArray ReadTestFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 32-bit little-endian fields, as an EEPROM file holds them.
inline QByteArray Int32Fields(std::initializer_list<qint32> values) {
    QByteArray bytes;
    for (const qint32 value : values) {
        char field[4];
        qToLittleEndian(value, field);
        // The length is given because a field may hold zero bytes: 1 is stored as 01 00 00 00.
        bytes.append(field, 4);
    }
    return bytes;
}

inline EepromBlock Block(qint16 id, const QByteArray& data = {}, quint8 version = 0) {
    return {id, data, version};
}

Q_DECLARE_METATYPE(EepromBlock)
