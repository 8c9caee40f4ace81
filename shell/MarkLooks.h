#pragma once

#include <QSize>
#include <QString>

class BlockListModel;

// The size of the marks beside the IDs.
inline constexpr QSize MarkIconSize(10, 10);

// Shows a list's row marks as small shapes beside the ID (same: a filled circle, different:
// a filled diamond, only in this list: a hollow circle) with a tool tip naming otherName.
void ShowMarkLooks(BlockListModel& model, const QString& otherName);
