// SPDX-License-Identifier: GPL-3.0-or-later
// eeprom.dsc parsing and the description look-up on any bytes.
#include "BlockDescriptions.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No copy is made, so the bytes are valid only during this call.
    const QByteArray content =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    BlockDescriptions table;
    table.SetEntries(ParseBlockDescriptions(content));
    // Three bytes an entry, with one byte of slack in all: 5 bytes allow two entries, 4 only one.
    FUZZ_CHECK(table.Count() * 3 <= content.size() + 1);
    for (const BlockDescription& entry : table.Entries()) {
        const QString found = table.LookupDescription(entry.BlockId);
        // Compares UTF-16 units with input bytes; an empty result passes.
        FUZZ_CHECK(found.size() <= content.size());
    }
    return 0;
}
