// SPDX-License-Identifier: GPL-3.0-or-later
// Any blocks that the writers accept read back equal. Input: one flag byte (bits 0 and 1:
// .eep, .bin, .txt, .Txt; bit 2: "Use selected"), then blocks, each its number (two bytes,
// low first), its version, its length (two bytes, low first, at most 32,767) and as many of
// the following bytes as there are.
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

QList<EepromBlock> BlocksOf(const uint8_t* data, size_t size) {
    QList<EepromBlock> blocks;
    size_t at = 0;
    while (at + 5 <= size) {
        EepromBlock block;
        block.BlockId = qint16(data[at] | (data[at + 1] << 8));
        block.BlockVer = data[at + 2];
        const size_t length =
            qMin<size_t>((data[at + 3] | (data[at + 4] << 8)) & 0x7FFF, size - at - 5);
        block.Data = QByteArray(reinterpret_cast<const char*>(data) + at + 5, qsizetype(length));
        blocks.append(block);
        at += 5 + length;
    }
    return blocks;
}

void ReadsBackAs(const QString& dataFileName, const EepromBlock& block) {
    const CopyRead read = ReadBlockFile(dataFileName);
    FUZZ_CHECK(read.Ok());
    FUZZ_CHECK(read.Blocks == QList<EepromBlock>{block});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QTemporaryDir& dir = FuzzFolder();
    if (size < 1 || !dir.isValid())
        return 0;
    static const char* const names[] = {"copy.eep", "copy.bin", "copy.txt", "copy.Txt"};
    const QString name = dir.filePath(QLatin1String(names[data[0] & 3]));
    const bool useSelected = (data[0] & 4) != 0;
    const QList<EepromBlock> blocks = BlocksOf(data + 1, size - 1);

    FUZZ_CHECK(SaveUserCopies(name, blocks, useSelected).Ok());
    if (CopyFormatOf(name) == CopyFormat::Eeprom) {
        const CopyRead read = ReadEepromFile(name);
        FUZZ_CHECK(read.Ok());
        FUZZ_CHECK(read.Blocks == blocks);
    } else if (!useSelected) {
        if (!blocks.isEmpty())
            ReadsBackAs(name, blocks.first());
    } else {
        QMap<qint16, EepromBlock> last; // a number saved twice keeps its later block
        for (const EepromBlock& block : blocks)
            last.insert(block.BlockId, block);
        for (const EepromBlock& block : last)
            ReadsBackAs(PerBlockFileName(name, block.BlockId), block);
        FUZZ_CHECK(QDir(dir.path()).entryList(QDir::Files).size() == 2 * last.size());
    }
    EmptyFuzzFolder();
    return 0;
}
