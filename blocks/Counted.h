// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A count with its noun, one or many, as the program's texts say it: "1 block", "300 blocks",
// "32,767 blocks".
QString Counted(qsizetype count, const QString& one, const QString& many);
// "1 block", "300 blocks".
QString BlockCount(qsizetype count);
// A number as the texts write it: "32,767".
QString CountNumber(qsizetype count);
