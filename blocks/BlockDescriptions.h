// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct BlockDescription {
    qint16 BlockId = 0;
    qint16 BlockLength = 0; // the length the block should have; not used by the description look-up
    QString Description;
};

// The read-only table of block descriptions read from eeprom.dsc at start-up.
class BlockDescriptions {
public:
    void Clear();
    // Replaces the table with the complete entries of the file at path (see the .cpp for rules).
    void Load(const QString& path);
    // Replaces the table with these entries; the first entry of a number wins look-ups.
    void SetEntries(QList<BlockDescription> entries);
    // The description of the first entry of that number, or an empty text.
    QString LookupDescription(qint16 blockId) const;
    // The length the first entry of that number gives, or none without an entry.
    std::optional<qint16> LookupLength(qint16 blockId) const;

    int Count() const { return int(m_entries.size()); }
    const QList<BlockDescription>& Entries() const { return m_entries; }

private:
    QList<BlockDescription> m_entries;
    QHash<qint16, int> m_firstEntry;
};

// The complete entries of eeprom.dsc content: three lines each (number, description, length);
// an incomplete last entry, or a number outside 16 bits, drops that entry.
QList<BlockDescription> ParseBlockDescriptions(const QByteArray& content);

inline const QString DescriptionFileName = QStringLiteral("eeprom.dsc");

// Where eeprom.dsc is looked for, in this order: the working folder, then the user's data
// folder (~/.local/share/dravemot/) and the system's (/usr/local/share/dravemot/,
// /usr/share/dravemot/), as the XDG data folders say.
QStringList DescriptionFilePaths();

// Reads the first of those files that holds anything. A missing file gives an empty table and
// creates nothing; an empty one in the working folder is deleted, as one there always was.
BlockDescriptions LoadBlockDescriptions();
// Reads the file at path; a missing file gives an empty table, an empty one is deleted.
BlockDescriptions LoadBlockDescriptions(const QString& path);
