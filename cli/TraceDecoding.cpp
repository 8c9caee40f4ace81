// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceDecoding.h"

#include "Identification.h"

#include <QLocale>

namespace {

// The 16-bit field at this offset of the frame, low byte first.
std::optional<int> WordAt(const QByteArray& bytes, int offset, bool isSigned = true) {
    // A field at offset 4 needs at least 6 bytes; a shorter frame gives nullopt instead of a read
    // past its end.
    if (bytes.size() < offset + 2)
        return std::nullopt;
    // The quint8 casts keep a byte of 0x80 or more from being sign-extended into the high byte. 34
    // 00 gives 52; FF FF gives -1 when signed and 65535 when not.
    const quint16 word = quint16(quint8(bytes[offset]) | quint8(bytes[offset + 1]) << 8);
    return isSigned ? int(qint16(word)) : int(word);
}

// Bytes 5 and 6 of a frame: the first field after the sub-code.
constexpr int FirstField = 4;

// The byte at index 3 as two lower-case hex digits, so 9 becomes "09", the form RequestText()
// compares with; empty for a frame under four bytes.
QString SubCodeText(const QByteArray& bytes) {
    return bytes.size() > 3 ? QStringLiteral("%1").arg(quint8(bytes[3]), 2, 16, QLatin1Char('0'))
                            : QString();
}

// Bit 0x10 of the sub-code tells the two forms apart, in requests and replies alike: 0x13 has it,
// 0x03 does not. A frame too short to hold the sub-code counts as not EEfull.
bool EEfullForm(const QByteArray& bytes) {
    return bytes.size() > 3 && (quint8(bytes[3]) & 0x10) != 0;
}

// Needs at least one byte, as front() and back() are used unchecked; DecodeRecord() returns before
// calling this when there are none.
QString BootText(const TraceRecord& record) {
    const QByteArray& bytes = record.Bytes;
    if (record.Direction == TraceDirection::Sent) {
        if (bytes == QByteArray(1, '\x55'))
            return QStringLiteral("probe");
        if (bytes == QByteArray(1, '\xFE'))
            return QStringLiteral("image check");
        // An image starts with a byte that counts those after it: 05 and five more bytes is
        // "image, 5 bytes".
        if (!bytes.isEmpty() && quint8(bytes[0]) == bytes.size() - 1)
            return QStringLiteral("image, %1 bytes").arg(bytes.size() - 1);
        return {};
    }
    // A probe's answer is judged by its last byte, so whatever was received before A0 does not
    // matter; the reply to the image is judged by its first byte.
    if (record.Name == u"BootProbe")
        return quint8(bytes.back()) == 0xA0 ? QStringLiteral("the boot loader's answer")
                                            : QStringLiteral("not the boot loader's answer (A0)");
    return quint8(bytes.front()) == 0xA5 ? QStringLiteral("the image was taken")
                                         : QStringLiteral("not the acknowledgement (A5)");
}

QString RequestText(const TraceRecord& record) {
    const QString& name = record.Name;
    const QByteArray& bytes = record.Bytes;
    const auto number = WordAt(bytes, FirstField);
    // These two queries are told by the sub-code alone, so they come before the check for a block
    // number, which a short request would not pass.
    if (name == u"NameQuery")
        return SubCodeText(bytes) == u"09" ? QStringLiteral("language group")
                                           : QStringLiteral("name");
    if (name == u"MaxBlockIdQuery")
        return EEfullForm(bytes) ? QStringLiteral("EEfull") : QStringLiteral("EElite");
    if (!number)
        return {};
    const QString block = QStringLiteral("block %1").arg(*number);
    if (name == u"BlockInfoQuery" || name == u"WBlockOKQuery")
        return block;
    const auto second = WordAt(bytes, FirstField + 2, false);
    const auto third = WordAt(bytes, FirstField + 4, false);
    // From offset 4 on, 34 00 1E 00 1E 00 reads as block 52, offset 30, count 30.
    if (name == u"BlockDataQuery" && second && third)
        return block + QStringLiteral(", offset %1, count %2").arg(*second).arg(*third);
    if (name == u"WBlockInfoQuery" && second && bytes.size() > FirstField + 4)
        return block + QStringLiteral(", length %1, version %2")
                           .arg(*second)
                           .arg(quint8(bytes[FirstField + 4]));
    // Nine bytes are not data: four before the block number, two each for number and offset, and
    // one more. A frame of 39 bytes thus carries 30; qMax keeps a shorter one from giving a
    // negative count.
    if (name == u"WBlockDataQuery" && second)
        return block + QStringLiteral(", offset %1, %2 bytes")
                           .arg(*second)
                           .arg(qMax<qsizetype>(0, bytes.size() - FirstField - 5));
    return {};
}

QString ReplyText(const TraceRecord& record) {
    const QString& name = record.Name;
    const QByteArray& bytes = record.Bytes;
    if (bytes.size() < 5)
        return {};
    const int length = quint8(bytes[1]);
    // Empty for a reply of exactly five bytes, which is why each query that uses the field tests
    // it first.
    const auto first = WordAt(bytes, FirstField, false);
    if (name == u"ChipsetQuery" && first)
        return QStringLiteral("chipset %1").arg(*first);
    if (name == u"NameQuery")
        return u'"' + NameFromReply(bytes, qint16(length)) + u'"';
    if (name == u"SWQuery")
        return QStringLiteral("version %1").arg(SwVersionFromByte(quint8(bytes.back())));
    if (name == u"MaxBlockIdQuery" && first)
        return QStringLiteral("highest %1 number %2")
            .arg(EEfullForm(bytes) ? QStringLiteral("EEfull") : QStringLiteral("EElite"))
            .arg(*first);
    if (name == u"BlockInfoQuery" && first && bytes.size() > FirstField + 2)
        return QStringLiteral("%1 bytes, version %2")
            .arg(*first)
            .arg(quint8(bytes[FirstField + 2]));
    // The length byte counts two bytes besides the data: 32 means 30 data bytes.
    if (name == u"BlockDataQuery")
        return QStringLiteral("%1 data bytes").arg(qMax(0, length - 2));
    return {};
}

// 57600,N,8,1: a start bit, the data bits, a parity bit unless N, the stop bits.
double BitsPerSecondAndByte(const QString& settings, double& bitsPerByte) {
    // Returns the speed and sets bitsPerByte: "57600,N,8,1" gives 57600 and 1 + 8 + 0 + 1 = 10,
    // and a parity other than N makes it 11. value() yields an empty string for a missing part,
    // which converts to 0, so settings without a speed return 0.
    const QStringList parts = settings.split(u',');
    bitsPerByte = 1 + parts.value(2).toDouble() + (parts.value(1) == u"N" ? 0 : 1) +
                  parts.value(3).toDouble();
    return parts.value(0).toDouble();
}

} // namespace

std::optional<QList<TraceSection>> ReadTrace(QIODevice& device, QString& why) {
    // Longer lines than any trace writes (a frame is at most 258 bytes) are no trace lines.
    constexpr qint64 MaxLineBytes = 1 << 20;
    QList<TraceSection> sections;
    for (int number = 1; !device.atEnd(); ++number) {
        QByteArray bytes = device.readLine(MaxLineBytes);
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        const QString line = QString::fromUtf8(bytes);
        // A header is looked for on every line, not just the first, because one file can hold
        // several openings of the port; each starts a section that takes the lines after it.
        if (const auto header = ParseTraceHeader(line)) {
            sections.append({*header, {}});
            continue;
        }
        if (sections.isEmpty()) {
            why = QStringLiteral("not a trace of Dravemot: its first line is not a trace header");
            return std::nullopt;
        }
        // One line that does not parse refuses the whole trace, and the sections already read are
        // dropped. The number in the message counts header lines too.
        const auto record = ParseTraceLine(line);
        if (!record) {
            why =
                QStringLiteral("not a trace of Dravemot: line %1 is not a trace line").arg(number);
            return std::nullopt;
        }
        sections.last().Records.append(*record);
    }
    // Reached without sections only when there was no line to read, since a first line other than
    // a header has already returned above.
    if (sections.isEmpty()) {
        why = QStringLiteral("not a trace of Dravemot: it is empty");
        return std::nullopt;
    }
    return sections;
}

// The match is exact, and any verdict not listed counts as a failure: its frame is not decoded and
// DecodedLine() shows its bytes.
bool GoodVerdict(const QString& verdict) {
    return verdict.isEmpty() || verdict == u"ok" || verdict == u"no such block" ||
           verdict == u"interim 0x50" || verdict == u"late reply, dropped";
}

QString DecodeRecord(const TraceRecord& record) {
    if (record.Bytes.isEmpty() || !GoodVerdict(record.Verdict))
        return {};
    // The boot steps go by name before direction, as BootText() handles both what was sent and
    // what was received.
    if (record.Name == u"BootProbe" || record.Name == u"ServiceBoot")
        return BootText(record);
    if (record.Direction == TraceDirection::Sent)
        return RequestText(record);
    // A late reply is still worth reading: it tells what the query before was answered.
    if (record.Verdict != u"ok" && record.Verdict != u"late reply, dropped")
        return {};
    return ReplyText(record);
}

void TraceTotals::Add(const TraceRecord& record, const QString& settings) {
    // A note moves no bytes. Repeats are counted from the "retry " notes; the request sent again
    // has a line of its own and also counts as an exchange.
    if (record.Direction == TraceDirection::Note) {
        if (record.Verdict.startsWith(QStringLiteral("retry ")))
            ++Retries;
        return;
    }
    const bool boot = record.Name == u"BootProbe" || record.Name == u"ServiceBoot";
    if (record.Direction == TraceDirection::Sent) {
        BytesSent += record.Bytes.size();
        // A BootProbe request counts as a probe, while a ServiceBoot one adds only its bytes and
        // its wire time.
        if (record.Name == u"BootProbe")
            ++Probes;
        else if (!boot)
            ++Exchanges;
    } else {
        BytesReceived += record.Bytes.size();
    }
    double bitsPerByte = 10;
    const double baud = BitsPerSecondAndByte(settings, bitsPerByte);
    // Both directions add up here: 5760 bytes at 10 bits each and 57600 baud take 1.0 s. Settings
    // without a usable speed give 0 and are skipped, which avoids a division by zero.
    if (baud > 0)
        WireSeconds += double(record.Bytes.size()) * bitsPerByte / baud;
}

QString TraceTotals::Text() const {
    // A fixed locale keeps the line the same on every system, with 8123 written as "8,123".
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto counted = [&english](qint64 count, const QString& one, const QString& more) {
        return english.toString(count) + u' ' + (count == 1 ? one : more);
    };
    QString exchanges = counted(Exchanges, QStringLiteral("exchange"), QStringLiteral("exchanges"));
    if (Retries > 0)
        exchanges += QStringLiteral(" (%1 repeated)").arg(english.toString(Retries));
    return QStringLiteral("%1, %2; %3 sent, %4 received; %5 s on the wire in %6 s")
        .arg(exchanges, counted(Probes, QStringLiteral("probe"), QStringLiteral("probes")),
             counted(BytesSent, QStringLiteral("byte"), QStringLiteral("bytes")),
             english.toString(BytesReceived), QString::number(WireSeconds, 'f', 1),
             QString::number(TraceSeconds, 'f', 1));
}
