// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSupport.h"
#include "Commands.h"
#include "TraceDecoding.h"

#include <QFile>

namespace {

// Builds one printed line for RunTraceCommand(): the start of the line as TraceLineStart() writes
// it, then up to three parts two spaces apart, in the order decoded words, hex bytes, verdict.
// Printable() is applied to the whole line last, so it also covers the name and the verdict read
// from the file.
QString DecodedLine(const TraceRecord& record, bool withBytes) {
    const QString hex = record.Bytes.isEmpty()
                            ? QStringLiteral("-")
                            : QString::fromLatin1(record.Bytes.toHex(' ').toUpper());
    // The bytes of a reply that failed are the evidence; the rest says what the frame means.
    const QString decoded = DecodeRecord(record);
    QStringList what;
    if (!decoded.isEmpty())
        what.append(decoded);
    // A note has no bytes: its text says it all.
    const bool note = record.Direction == TraceDirection::Note;
    // Besides --hex and failed replies, a frame that DecodeRecord() has no words for shows its
    // bytes, so that no frame's line is left without content. Outside the boot steps that includes
    // replies with the verdict "no such block" or "interim 0x50", which GoodVerdict() accepts.
    if (!note && (withBytes || decoded.isEmpty() || !GoodVerdict(record.Verdict)))
        what.append(hex);
    if (!record.Verdict.isEmpty())
        what.append(record.Verdict);
    // The line of the trace itself, with the words in place of the bytes.
    const TraceEvent event{record.Direction, {}, record.ElapsedMs, record.Name};
    // The second argument is the time of the line before: 1200 ms elapsed with a gap of 50 ms
    // gives 1150. The event carries no bytes, since the parts after it stand for them.
    return Printable(TraceLineStart(event, record.ElapsedMs - record.GapMs) +
                     what.join(QStringLiteral("  ")));
}

} // namespace

int RunTraceCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reads a trace written with --trace (by dravemot-cli or the window) and prints it\n"
        "decoded: for each frame the time, the gap since the line before, the direction, the\n"
        "query, what it asks or answers (block numbers, offsets, counts, lengths, versions)\n"
        "and whether the reply passed its checks; a reply that failed them is shown with its\n"
        "bytes, and the request sent again after it with a line of its own (\"retry 1 of 4:\n"
        "frame check wrong\"). A last line counts the exchanges and those repeated, the bytes\n"
        "each way and the time they took on the wire. A file that is not such a trace is\n"
        "refused (exit 2).");
    parser.addPositionalArgument("FILE", "A trace file.", "FILE");
    const QCommandLineOption hex("hex", "Show the bytes of every frame as well.");
    parser.addOption(hex);
    // A value here means the command ends now with that status; nothing has been opened yet.
    if (const auto exitStatus = ParseCommandArguments(
            parser, "trace", arguments,
            {"dravemot-cli read --port /dev/ttyUSB0 -o backup.eep --trace read.trace",
             "dravemot-cli trace read.trace"}))
        return *exitStatus;
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return FailUsage("trace", "give one trace file");

    QFile file(files.first());
    if (!file.open(QIODevice::ReadOnly))
        return Fail(Printable(files.first()) + QStringLiteral(": cannot be read: ") +
                    file.errorString());
    QString why;
    // The whole trace is read and checked before the first line is printed, so a bad line near the
    // end gives only the refusal and no partial listing.
    const auto sections = ReadTrace(file, why);
    if (!sections)
        return Fail(Printable(files.first()) + QStringLiteral(": ") + why);
    TraceTotals totals;
    for (const TraceSection& section : *sections) {
        const TraceHeader& header = section.Header;
        StandardOutput() << Printable(QStringLiteral("port %1, %2, opened %3 by %4")
                                          .arg(header.Port, header.Settings, header.Opened,
                                               header.Program))
                         << '\n';
        for (const TraceRecord& record : section.Records) {
            StandardOutput() << DecodedLine(record, parser.isSet(hex)) << '\n';
            // The settings go in with each record because every section has its own header, and
            // the time on the wire depends on the speed of that opening.
            totals.Add(record, header.Settings);
        }
        // ElapsedMs starts anew with each opening, so the last line's time is that opening's
        // length: sections ending at 15200 ms and 4800 ms add up to 20.0 s. An opening without
        // lines adds nothing, and last() must not be called on its empty list.
        if (!section.Records.isEmpty())
            totals.TraceSeconds += double(section.Records.last().ElapsedMs) / 1000.0;
    }
    // The lines above end in a plain '\n'; Qt::endl here flushes them together with the totals.
    StandardOutput() << totals.Text() << Qt::endl;
    return ExitSuccess;
}
