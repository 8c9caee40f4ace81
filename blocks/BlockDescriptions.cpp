// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockDescriptions.h"

#include "EepromBlock.h"
#include "FileOutcome.h"
#include "TextLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Turns the text of a description file into a table that is searched by block number, and chooses
// which file to read. The table is a list of entries plus an index from number to position; the
// two must change together, as they do in SetEntries and Clear. Loading goes from the list of
// paths through Load and ParseBlockDescriptions to SetEntries.
constexpr int LinesPerEntry = 3;

} // namespace

void BlockDescriptions::Clear() {
    m_entries.clear();
    m_firstEntry.clear();
}

void BlockDescriptions::SetEntries(QList<BlockDescription> entries) {
    m_entries = std::move(entries);
    // Built from the member, because the parameter has just been moved from.
    m_firstEntry = FirstPositions(m_entries);
}

void BlockDescriptions::Load(const QString& path) {
    // Done first, so that each early return below leaves an empty table and not the old one.
    Clear();
    const QFileInfo info(path);
    if (!info.exists() || NotARegularFile(path))
        return; // nothing to read, and a pipe or a device is never waited on
    if (info.size() == 0) {
        QFile::remove(path); // an empty description file is not left behind
        return;
    }
    QFile file(path);
    // The size is checked before the file is opened, so an oversized one is never read into
    // memory.
    if (info.size() > MaxTextFileSize || !file.open(QIODevice::ReadOnly))
        return; // start-up goes on without descriptions
    SetEntries(ParseBlockDescriptions(file.readAll()));
}

QString BlockDescriptions::LookupDescription(qint16 blockId) const {
    // Position 0 is a real entry, so -1 stands for a missing one.
    const int entry = m_firstEntry.value(blockId, -1);
    return entry < 0 ? QString() : m_entries.at(entry).Description;
}

std::optional<qint16> BlockDescriptions::LookupLength(qint16 blockId) const {
    const int entry = m_firstEntry.value(blockId, -1);
    if (entry < 0)
        return std::nullopt;
    return m_entries.at(entry).BlockLength;
}

QList<BlockDescription> ParseBlockDescriptions(const QByteArray& content) {
    const QList<QByteArray> lines = SplitLines(content);
    QList<BlockDescription> entries;
    entries.reserve(lines.size() / LinesPerEntry);
    // Steps by whole entries: 7 lines give entries at 0 and 3, and the last line is left out.
    for (qsizetype i = 0; i + LinesPerEntry <= lines.size(); i += LinesPerEntry) {
        const qint64 id = LenientNumber(lines.at(i));
        const qint64 length = LenientNumber(lines.at(i + 2));
        // Tested in 64 bits before narrowing, since 40000 would turn into -25536. Skipping drops
        // this entry alone, and the next still starts on its own number line.
        if (!FitsInt16(id) || !FitsInt16(length))
            continue;
        entries.append({qint16(id), qint16(length), QString::fromLatin1(lines.at(i + 1))});
    }
    return entries;
}

BlockDescriptions LoadBlockDescriptions(const QString& path) {
    BlockDescriptions descriptions;
    descriptions.Load(path);
    return descriptions;
}

QStringList DescriptionFilePaths() {
    QStringList paths{QDir::current().filePath(DescriptionFileName)};
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        paths.append(QDir(folder).filePath(QStringLiteral("dravemot/") + DescriptionFileName));
    // Keeps the first of equal paths, so the working folder stays in front.
    paths.removeDuplicates();
    return paths;
}

BlockDescriptions LoadBlockDescriptions() {
    const QStringList paths = DescriptionFilePaths();
    // The working folder's file as always, an empty one deleted; the data folders' only read.
    BlockDescriptions descriptions = LoadBlockDescriptions(paths.constFirst());
    // Goes on while no entry was found, so a file with text but no complete entry does not end the
    // search.
    for (qsizetype i = 1; i < paths.size() && descriptions.Count() == 0; ++i) {
        const QFileInfo info(paths.at(i));
        // Load would delete an empty file, so one in a data folder must be passed over before it
        // gets there.
        if (info.exists() && info.size() > 0 && !NotARegularFile(paths.at(i)))
            descriptions = LoadBlockDescriptions(paths.at(i));
    }
    return descriptions;
}
