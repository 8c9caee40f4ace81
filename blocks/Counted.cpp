// SPDX-License-Identifier: GPL-3.0-or-later
#include "Counted.h"

#include <QLocale>

// Writes numbers in one fixed US English locale, so the texts never follow the system's; only a
// count of exactly 1 takes the singular noun, so 0 gives "0 blocks".
QString CountNumber(qsizetype count) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(count);
}

QString Counted(qsizetype count, const QString& one, const QString& many) {
    return CountNumber(count) + u' ' + (count == 1 ? one : many);
}

QString BlockCount(qsizetype count) {
    return Counted(count, QStringLiteral("block"), QStringLiteral("blocks"));
}
