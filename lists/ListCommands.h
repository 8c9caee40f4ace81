// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ListStep.h"

#include <functional>
#include <optional>

class Dialogs;

// The end of the overwrite question, naming the list copied into.
inline const QString UserListSuffix = QStringLiteral(" in User's EEPROM?");
inline const QString PhoneListSuffix = QStringLiteral(" in Phone's EEPROM?");

QString OverwriteQuestion(qint16 blockId, const QString& targetSuffix);
QString DeleteQuestion(int count);
inline const QString DeleteTitle = QStringLiteral("Confirm delete");

// Every change below returns the step that undoes and redoes it; the window keeps it.

// What a copy did with the selected blocks.
struct CopyCounts {
    int Appended = 0;
    int Overwritten = 0;
    int Left = 0;           // answered No: the target's block stayed
    bool Cancelled = false; // the blocks after the Cancel were not looked at
};

// Copies the selected blocks of source into target: new numbers are appended, a number
// already there is overwritten in place when the rewrite prompt agrees. Afterwards the
// first (shown) target row is selected as well. counts, when given, says what was done.
ListStep CopySelectedBlocks(const BlockList& source, BlockList& target, const QString& targetSuffix,
                            Dialogs& dialogs, CopyCounts* counts = nullptr);

// The "Confirm delete" question about the selected blocks of list; answered gets true for Yes.
// An empty list is not asked about: the answer is No then.
void ConfirmDelete(const BlockList& list, Dialogs& dialogs,
                   const std::function<void(bool)>& answered);
// Removes the blocks at positions (ascending). The row after the deleted ones becomes current,
// unselected.
ListStep DeleteBlocks(BlockList& list, const QList<int>& positions);

// Puts block at position (its bytes or version edited).
ListStep EditBlock(BlockList& list, int position, const EepromBlock& block);

// Shows what an open gave instead of the list's blocks, the first row selected. The blocks
// it brought count as saved: all of them when it replaced the list, else those that differ
// from the list's block of their number.
ListStep ShowOpenedBlocks(BlockList& list, QList<EepromBlock> blocks, bool replacedList);

// The version typed into a "Ver." cell, or why it is refused.
struct VersionEntry {
    std::optional<quint8> Version;
    QString Refusal;
};
VersionEntry ParseVersion(const QString& text);

// Where entry `entry` of a selected read now stands: positions are the list's rows of the
// entries (ascending) when the read began, removedEntries the entries whose rows went since,
// ascending. A row moves up by one for each removed entry before it.
int PositionAfterRemovals(const QList<int>& positions, const QList<int>& removedEntries, int entry);
