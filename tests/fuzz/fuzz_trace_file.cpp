// SPDX-License-Identifier: GPL-3.0-or-later
// dravemot-cli trace on any file: a trace comes back line by line and decodes, anything else
// is refused with a reason; never a crash or a hang.
#include "FuzzCheck.h"
#include "TraceDecoding.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    QString why;
    const auto sections = ReadTrace(file, why);
    FUZZ_CHECK(sections.has_value() == why.isEmpty());
    if (!sections)
        return 0;
    FUZZ_CHECK(!sections->isEmpty());
    TraceTotals totals;
    for (const TraceSection& section : *sections) {
        for (const TraceRecord& record : section.Records) {
            FUZZ_CHECK(record.GapMs >= 0 && record.ElapsedMs >= 0);
            FUZZ_CHECK(DecodeRecord(record).size() < 200 + record.Bytes.size());
            totals.Add(record, section.Header.Settings);
        }
    }
    FUZZ_CHECK(!totals.Text().isEmpty());
    return 0;
}
