// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class BlockListModel;
class QTableView;

// Shows a list's row marks beside the ID: how the block stands in the other list (same: a
// filled circle, different: a filled diamond, only in this list: a hollow circle) with a tool
// tip naming otherName, and after it a pen for a row edited and not saved since; widens the
// ID column for them. A block whose length is not the one eeprom.dsc gives shows a warning
// sign and its length in another colour.
void ShowMarks(QTableView* view, BlockListModel& model, const QString& otherName);
