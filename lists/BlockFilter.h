// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// What a list's find field asks for: block numbers and ranges ("52, 300, 5000-5100") and words
// of the description ("language"). A block matches when its number is one of those given (if
// any are) and its description holds every word given (if any are), in any case. An empty text
// asks for nothing, and every block matches.
class BlockFilter {
public:
    static BlockFilter Parse(const QString& text);

    bool IsEmpty() const { return m_ranges.isEmpty() && m_words.isEmpty(); }
    bool Matches(qint16 blockId, const QString& description) const;

private:
    QList<std::pair<int, int>> m_ranges; // lowest and highest number, both included
    QStringList m_words;
};
