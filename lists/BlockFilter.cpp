// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockFilter.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// "52", "-3", "5000-5100", "5000 - 5100"; at most 9 digits, so a number always fits an int.
const QRegularExpression& NumberOrRange() {
    // Anchored at both ends, so "52a" is not a number and ends up as a word. The separator may
    // also be an en dash or two dots; "-5--3" captures -5 and -3.
    static const QRegularExpression pattern(
        QStringLiteral("^(-?\\d{1,9})(?:\\s*(?:-|\\x{2013}|\\.\\.)\\s*(-?\\d{1,9}))?$"));
    return pattern;
}

} // namespace

BlockFilter BlockFilter::Parse(const QString& text) {
    BlockFilter filter;
    const auto take = [&filter](const QString& piece) {
        const QRegularExpressionMatch match = NumberOrRange().match(piece);
        if (!match.hasMatch())
            return false;
        const int low = match.captured(1).toInt();
        const int high = match.hasCaptured(2) ? match.captured(2).toInt() : low;
        // Puts the ends in order, so "5100-5000" gives the same range as "5000-5100".
        filter.m_ranges.append(std::minmax(low, high));
        return true;
    };
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        // The whole part is tried before it is split: at its blanks, "5000 - 5100" would fall
        // apart into two numbers and the word "-".
        if (trimmed.isEmpty() || take(trimmed))
            continue;
        for (const QString& token :
             trimmed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            if (!take(token))
                filter.m_words.append(token);
        }
    }
    return filter;
}

bool BlockFilter::Matches(qint16 blockId, const QString& description) const {
    const bool inRanges =
        m_ranges.isEmpty() || std::any_of(m_ranges.cbegin(), m_ranges.cend(), [blockId](auto r) {
            return blockId >= r.first && blockId <= r.second;
        });
    // One range is enough, but each word must occur. With no words, all_of is true and the ranges
    // alone decide.
    return inRanges && std::all_of(m_words.cbegin(), m_words.cend(), [&](const QString& word) {
               return description.contains(word, Qt::CaseInsensitive);
           });
}
