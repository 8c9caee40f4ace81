#pragma once

#include "BlockList.h"

class Dialogs;

// The end of the overwrite question, naming the list copied into.
inline const QString UserListSuffix = QStringLiteral(" in User's EEPROM?");
inline const QString PhoneListSuffix = QStringLiteral(" in Phone's EEPROM?");

QString OverwriteQuestion(qint16 blockId, const QString& targetSuffix);
QString DeleteQuestion(int count);
inline const QString DeleteTitle = QStringLiteral("Confirm delete");

// Copies the selected blocks of source into target: new numbers are appended, a number
// already there is overwritten in place when the rewrite prompt agrees. Afterwards the
// first target row is selected as well.
void CopySelectedBlocks(const BlockList& source, BlockList& target, const QString& targetSuffix,
                        Dialogs& dialogs);

// Removes the selected blocks after the "Confirm delete" question. True when removed.
bool DeleteSelectedBlocks(BlockList& list, Dialogs& dialogs);
