#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One EEPROM block: its number, its bytes and its version.
struct EepromBlock {
    qint16 BlockId = 0;
    QByteArray Data;
    quint8 BlockVer = 0;

    friend bool operator==(const EepromBlock&, const EepromBlock&) = default;
};

// Block numbers from 5000 up live in the EEfull area, everything else in EElite.
constexpr qint16 FirstEEfullId = 5000;

constexpr bool IsEEfull(qint16 blockId) {
    return blockId >= FirstEEfullId;
}

inline QString AreaText(qint16 blockId) {
    return IsEEfull(blockId) ? QStringLiteral("EEfull") : QStringLiteral("EElite");
}

// Stores, block data and the description table are limited to signed 16-bit counts.
constexpr int MaxRecords = 32767;
constexpr int MaxBlockLength = 32767;
