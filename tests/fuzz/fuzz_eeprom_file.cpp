// SPDX-License-Identifier: GPL-3.0-or-later
// The EEPROM file parser on any bytes: blocks or a failure with a reason, never more data
// than the file holds.
#include "CopyFiles.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const CopyRead read = ParseEepromFile(content, QStringLiteral("fuzz.eep"));
    if (!read.Ok()) {
        FUZZ_CHECK(read.Blocks.isEmpty() && !read.Outcome.Reason.isEmpty());
        return 0;
    }
    qsizetype recordBytes = 8;
    for (const EepromBlock& block : read.Blocks)
        recordBytes += 12 + block.Data.size();
    FUZZ_CHECK(recordBytes == content.size());
    FUZZ_CHECK(read.Blocks.size() <= MaxRecords);
    return 0;
}
