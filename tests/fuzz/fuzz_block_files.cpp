// SPDX-License-Identifier: GPL-3.0-or-later
// The additional file and block data parsers on any bytes. Input: one flag byte (bit 0: hex
// text), the additional file's length (two bytes, low first), the additional file, the data.
#include "CopyFiles.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const bool hexText = (data[0] & 1) != 0;
    const size_t additionalSize = qMin<size_t>(data[1] | (data[2] << 8), size - 3);
    const auto* bytes = reinterpret_cast<const char*>(data) + 3;
    const QByteArray additional = QByteArray::fromRawData(bytes, qsizetype(additionalSize));
    const QByteArray blockData =
        QByteArray::fromRawData(bytes + additionalSize, qsizetype(size - 3 - additionalSize));

    const CopyRead info = ParseAdditionalFile(additional, QStringLiteral("fuzz.bid"));
    FUZZ_CHECK(info.Ok() ? info.Blocks.size() == 1 : !info.Outcome.Reason.isEmpty());
    const CopyRead read = ParseBlockData(blockData, hexText, QStringLiteral("fuzz.bin"));
    if (!read.Ok()) {
        FUZZ_CHECK(read.Result == CopyReadResult::FileDamaged && !read.Outcome.Reason.isEmpty());
        return 0;
    }
    FUZZ_CHECK(read.Blocks.size() == 1);
    const qsizetype length = read.Blocks.first().Data.size();
    FUZZ_CHECK(length <= MaxBlockLength);
    FUZZ_CHECK(hexText ? 2 * length <= blockData.size() : length == blockData.size());
    return 0;
}
