// SPDX-License-Identifier: GPL-3.0-or-later
#include "EepImage.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Converts between the bytes of an .eep copy and a SimEeprom map, and moves those bytes from and
// to disk. Reading decodes into a local map that replaces the caller's once the whole image has
// been accepted. Writing encodes the map into one byte array and commits it through QSaveFile.
// Both directions use 32-bit numbers with the low byte first, so the two helpers must stay mirror
// images.
constexpr qsizetype HeaderSize = 8;
constexpr qsizetype RecordHeaderSize = 12;

// The caller must have checked that four bytes follow at. Bytes 88 13 00 00 are folded in from the
// last to the first and give 5000.
qint32 ReadInt32(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return qint32(value);
}

void AppendInt32(QByteArray& bytes, qint32 value) {
    const auto word = quint32(value);
    for (int i = 0; i < 4; ++i)
        bytes.append(char((word >> (8 * i)) & 0xFF));
}

bool DecodeEepImage(const QByteArray& bytes, SimEeprom& eeprom, QString& error) {
    if (bytes.size() < HeaderSize) {
        error = QStringLiteral("shorter than its two counts");
        return false;
    }
    // Added in 64 bits, as two large counts would overflow 32. A file of 32 bytes has room for (32
    // - 8) / 12 = 2 records, so a sum of 3 is refused before the loop.
    const qint64 records = qint64(ReadInt32(bytes, 0)) + qint64(ReadInt32(bytes, 4));
    if (records < 0 || records > (bytes.size() - HeaderSize) / RecordHeaderSize) {
        error = QStringLiteral("record counts do not fit the file");
        return false;
    }
    qsizetype at = HeaderSize;
    for (qint64 k = 1; k <= records; ++k) {
        if (bytes.size() - at < RecordHeaderSize) {
            error = QStringLiteral("record %1 is cut short").arg(k);
            return false;
        }
        const qint32 id = ReadInt32(bytes, at);
        const qint32 length = ReadInt32(bytes, at + 4);
        const qint32 version = ReadInt32(bytes, at + 8);
        at += RecordHeaderSize;
        if (id < -32768 || id > 32767 || version < 0 || version > 255) {
            error = QStringLiteral("record %1 has a number or version out of range").arg(k);
            return false;
        }
        // Compared with what is left instead of adding length to at. Zero is a good length and
        // gives an empty block.
        if (length < 0 || length > bytes.size() - at) {
            error = QStringLiteral("record %1 has a length beyond the end of the file").arg(k);
            return false;
        }
        eeprom.insert(qint16(id), SimBlock{quint8(version), bytes.mid(at, length)});
        at += length;
    }
    return true;
}

} // namespace

QByteArray EncodeEepImage(const SimEeprom& eeprom) {
    qint32 upTo5000 = 0;
    for (auto it = eeprom.cbegin(); it != eeprom.cend(); ++it)
        upTo5000 += it.key() <= 5000 ? 1 : 0;
    QByteArray bytes;
    AppendInt32(bytes, upTo5000);
    // Taken as the remainder, so the two counts add up to the records written, the sum
    // DecodeEepImage goes by.
    AppendInt32(bytes, qint32(eeprom.size()) - upTo5000);
    for (auto it = eeprom.cbegin(); it != eeprom.cend(); ++it) {
        AppendInt32(bytes, it.key());
        AppendInt32(bytes, qint32(it->data.size()));
        AppendInt32(bytes, it->version);
        bytes.append(it->data);
    }
    return bytes;
}

bool ReadEepImage(const QString& fileName, SimEeprom& eeprom, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return false;
    }
    SimEeprom loaded;
    if (!DecodeEepImage(file.readAll(), loaded, error)) {
        error = QStringLiteral("%1: %2").arg(fileName, error);
        return false;
    }
    eeprom = loaded;
    return true;
}

bool WriteEepImage(const QString& fileName, const SimEeprom& eeprom, QString& error) {
    QSaveFile file(fileName);
    // The first step that fails ends the chain. Until commit succeeds the target file keeps its
    // old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(EncodeEepImage(eeprom)) < 0 ||
        !file.commit()) {
        error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}
