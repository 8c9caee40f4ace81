// SPDX-License-Identifier: GPL-3.0-or-later
// Copy files on disk opened as the window opens them. Input: one flag byte (bits 0 and 1:
// .eep, .bin, .txt, .TXT; bit 2: no additional file), the additional file's length (two
// bytes, low first), the additional file, then the copy or block data file. Whatever the
// bytes, the open gives sorted blocks that agree with the parsers, or a failure with a
// reason that changes nothing; only an empty EEPROM or additional file is deleted.
#include "CopyFiles.h"
#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "UserCopies.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <cstddef>
#include <cstdint>

namespace {

const QList<EepromBlock> Current = {{7, "seven", 1}};

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// What opening must give, by the parsers on the same bytes.
CopyRead Expected(const QString& name, const QByteArray& additional, bool withAdditional,
                  const QByteArray& data) {
    if (CopyFormatOf(name) == CopyFormat::Eeprom)
        return ParseEepromFile(data, name);
    if (!withAdditional || additional.isEmpty())
        return {CopyReadResult::AdditionalFileMissing, {}, {}};
    CopyRead info = ParseAdditionalFile(additional, name);
    if (!info.Ok())
        return info;
    CopyRead read = ParseBlockData(data, CopyFormatOf(name) == CopyFormat::HexTextBlock, name);
    if (read.Ok()) {
        read.Blocks.first().BlockId = info.Blocks.first().BlockId;
        read.Blocks.first().BlockVer = info.Blocks.first().BlockVer;
    }
    return read;
}

// One block a number, the later one winning, in number order.
QList<EepromBlock> MergedByNumber(const QList<EepromBlock>& blocks) {
    QMap<qint16, EepromBlock> byNumber;
    for (const EepromBlock& block : blocks)
        byNumber.insert(block.BlockId, block);
    return byNumber.values();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QTemporaryDir& dir = FuzzFolder();
    if (size < 3 || !dir.isValid())
        return 0;
    static const char* const names[] = {"copy.eep", "copy.bin", "copy.txt", "copy.TXT"};
    const QString name = dir.filePath(QLatin1String(names[data[0] & 3]));
    const bool withAdditional = (data[0] & 4) == 0;
    const size_t additionalSize = qMin<size_t>(data[1] | (data[2] << 8), size - 3);
    const auto* bytes = reinterpret_cast<const char*>(data) + 3;
    const QByteArray additional(bytes, qsizetype(additionalSize));
    const QByteArray content(bytes + additionalSize, qsizetype(size - 3 - additionalSize));
    const bool eeprom = CopyFormatOf(name) == CopyFormat::Eeprom;
    WriteFile(name, content);
    if (!eeprom && withAdditional)
        WriteFile(AdditionalFileName(name), additional);

    const OpenOutcome opened = OpenUserCopies({name}, Current);
    const CopyRead expected = Expected(name, additional, withAdditional, content);
    FUZZ_CHECK(opened.Outcome.Ok() == expected.Ok());
    if (opened.Outcome.Ok()) {
        FUZZ_CHECK(opened.Blocks == MergedByNumber(expected.Blocks));
    } else {
        FUZZ_CHECK(opened.Blocks.isEmpty() && !opened.Outcome.Reason.isEmpty());
    }
    // Only an empty EEPROM file and an empty additional file are deleted.
    FUZZ_CHECK(QFile::exists(name) == !(eeprom && content.isEmpty()));
    if (!eeprom && withAdditional)
        FUZZ_CHECK(QFile::exists(AdditionalFileName(name)) == !additional.isEmpty());
    EmptyFuzzFolder();
    return 0;
}
