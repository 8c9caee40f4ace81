// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

// The virtual phone's EEPROM: one block per number, kept in number order.
struct SimBlock {
    quint8 version = 0;
    QByteArray data;
};

using SimEeprom = QMap<qint16, SimBlock>;

constexpr qint16 FirstFullAreaId = 5000;

// Reads an .eep copy (two 32-bit counts, then records of number, length, version, data).
// A later record of the same number replaces an earlier one, as a write into the phone would.
// Returns false with a readable reason when the file is missing or damaged.
bool ReadEepImage(const QString& fileName, SimEeprom& eeprom, QString& error);

// Writes the EEPROM as an .eep copy through a safe replace.
bool WriteEepImage(const QString& fileName, const SimEeprom& eeprom, QString& error);

// The .eep bytes of an EEPROM, in number order.
QByteArray EncodeEepImage(const SimEeprom& eeprom);
