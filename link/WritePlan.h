// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "Transfers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The decisions of a write that need no phone: what is refused, what the shorter way writes,
// how a block read back is compared, and the questions' texts.

inline const QString EmptyListRefusal =
    QStringLiteral("The phone's list is empty: writing it would only erase the phone.");

// Why the write must not start, or empty when it may: a full write of no block, or a block that
// the write commands cannot carry.
QString WriteRefusal(WriteMode mode, const QList<EepromBlock>& blocks);

// The block of each number that the phone keeps after writing these in order (the last one),
// in the order of those last ones.
QList<EepromBlock> LastOfEachNumber(const QList<EepromBlock>& blocks);

// A full write onto a phone whose blocks are known.
struct ShorterWay {
    // Every block the phone holds is in the list: writing the changed ones leaves the phone
    // holding exactly the list, without an erase.
    bool Possible = false;
    QList<EepromBlock> Changed; // new to the phone or different there, in store order
    int Differing = 0;          // of Changed, the numbers that the phone holds in another form
    int Unchanged = 0;          // blocks of the list that the phone already holds as they are
};
ShorterWay FindShorterWay(const QList<EepromBlock>& phone, const QList<EepromBlock>& list);

// How the block read back differs from the one written, as one line ("Block 52: missing in
// the phone"), or empty when it is the same in number, length, version and every byte.
QString MismatchText(const EepromBlock& written, const std::optional<EepromBlock>& read);

// A question of the write with its answers, the first being the default unless said otherwise.
struct WriteChoice {
    QString Text;
    QString Detail; // a second paragraph, may be empty
    QStringList Answers;
    int DefaultAnswer = 0;
};

// Yes/No, No the default.
QString EraseQuestion(int listCount);
// The erase question when the phone's blocks are not known: read them into a backup first,
// write without a backup, or cancel.
WriteChoice BackupChoice(int listCount);
// The shorter way or the erase: write the changed blocks, erase and write all, or cancel.
WriteChoice WayChoice(int phoneCount, int listCount, const ShorterWay& way);
