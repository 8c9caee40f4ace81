// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransferProgress.h"

#include "Counted.h"

#include <QLocale>

namespace {
// Too early to say: the first blocks alone give a wild estimate.
constexpr qint64 FirstEstimateAfterMs = 2000;

QString TimeLeftText(qint64 leftMs) {
    // Part seconds count as whole ones: 12300 ms gives 13 s, shown as 15 s. From 56 to 59 s the
    // text says 60 s; from 60 s on it changes to minutes.
    const qint64 seconds = (leftMs + 999) / 1000;
    if (seconds < 60) {
        // Rounded up to 5 s, so the figure does not flicker with every block.
        return QStringLiteral("about %1 s left").arg(qMax<qint64>(5, (seconds + 4) / 5 * 5));
    }
    // To the nearest minute: 89 s gives 1, 90 s gives 2.
    return QStringLiteral("about %1 min left").arg((seconds + 30) / 60);
}
} // namespace

QString TransferProgressText(TransferKind kind, int value, int maximum, int found,
                             qint64 elapsedMs) {
    if (maximum <= 0)
        return {};
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString text =
        QStringLiteral("block %1 of %2").arg(english.toString(value), english.toString(maximum));
    switch (kind) {
    case TransferKind::FullRead:
        text += QStringLiteral(" numbers asked, ") + BlockCount(found) + QStringLiteral(" found");
        break;
    case TransferKind::SelectedRead:
        text += QStringLiteral(" read");
        break;
    case TransferKind::Write:
        text += QStringLiteral(" written");
        break;
    case TransferKind::Verify:
        text += QStringLiteral(" read back");
        break;
    }
    // A value of 0 would divide by zero below, and at the maximum nothing is left to estimate.
    if (value > 0 && value < maximum && elapsedMs >= FirstEstimateAfterMs) {
        // Multiplied first, in 64 bits, to keep precision: 100 of 400 blocks in 3000 ms leave 3000
        // * 300 / 100 = 9000 ms, shown as 10 s.
        const qint64 leftMs = elapsedMs * (maximum - value) / value;
        text += QStringLiteral(", ") + TimeLeftText(leftMs);
    }
    return text;
}
