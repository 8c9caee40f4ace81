#pragma once

#include <QString>

class BlockListModel;
class QTableView;

// Shows a list's row marks as small shapes beside the ID (same: a filled circle, different:
// a filled diamond, only in this list: a hollow circle) with a tool tip naming otherName,
// and widens the ID column for them.
void ShowMarks(QTableView* view, BlockListModel& model, const QString& otherName);
