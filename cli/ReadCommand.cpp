// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockCommands.h"
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"
#include "Console.h"
#include "CopyFiles.h"
#include "CopySave.h"
#include "PhoneBackups.h"
#include "SeveralPorts.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QJsonArray>
#include <QSet>

namespace {

// The numbers a read of the choice asks for: the named ones as given, then those of the ranges
// the phone can hold (0 up to its highest EElite number, 5000 up to its highest EEfull one),
// each once.
QList<qint16> NumbersToAsk(PhoneLink& link, const BlockChoice& choice) {
    if (!choice.HasRanges())
        return choice.Named;
    // Confirmed as the full read's are: a wrong highest number would leave blocks out.
    const int highestLite = qMin<int>(ConfirmedMaxBlockId(link, false), FirstEEfullId - 1);
    const int highestFull = ConfirmedMaxBlockId(link, true);
    QList<qint16> numbers = choice.Named;
    QSet<qint16> asked = choice.NamedSet;
    for (const auto& [first, last] : choice.Ranges) {
        for (int number = qMax<int>(first, 0); number <= last; ++number) {
            const bool held =
                number <= highestLite || (number >= FirstEEfullId && number <= highestFull);
            if (held && !asked.contains(qint16(number))) {
                asked.insert(qint16(number));
                numbers.append(qint16(number));
            }
        }
    }
    return numbers;
}

// The chosen blocks; a named number the phone lacks is told and left out.
QList<EepromBlock> ReadChosenBlocks(CliPhoneSession& session, const BlockChoice& choice,
                                    QList<qint16>& missing) {
    if (choice.All)
        return ReadAllPhoneBlocks(session.Link(),
                                  session.Progress("Reading", ProgressUnit::Numbers))
            .Blocks;
    const QList<qint16> numbers = NumbersToAsk(session.Link(), choice);
    // By number: the same order as a full read gives, and a block put right replaces its read.
    QMap<qint16, EepromBlock> blocks;
    const auto keep = [&](int, qint16 blockId, const std::optional<EepromBlock>& read) {
        if (read) {
            blocks.insert(blockId, *read);
        } else if (choice.NamedSet.contains(blockId)) {
            missing.append(blockId);
            session.Report().Note(
                QStringLiteral("block %1 is not in the phone; left out").arg(blockId));
        }
        return ReadVerdict::Continue;
    };
    // A range asks for numbers, as a full read does, and counts what it finds.
    ReadSelectedPhoneBlocks(session.Link(), numbers, keep,
                            session.Progress("Reading", choice.HasRanges() ? ProgressUnit::Numbers
                                                                           : ProgressUnit::Blocks));
    return blocks.values();
}

// What the read command was told.
struct ReadArguments {
    CliPhoneSettings Phone;
    QString OutName;
    bool ToFolder = false;              // -o DIR/: a new .eep file in it, named as backups are
    std::optional<BlockChoice> Numbers; // --blocks
    bool Json = false;
    PortArguments Given; // for several ports
};

// "backups/": a name that ends in a separator. A folder named without one is refused, as
// any OUT that is not a regular file.
bool IsFolderName(const QString& name) {
    return name.endsWith(u'/') || name.endsWith(QDir::separator());
}

std::optional<int> ParseReadArguments(const QStringList& arguments, ReadArguments& parsed) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Brings the phone into service mode, reads every block it has (or only the listed\n"
        "numbers), lets it leave service mode and saves the blocks to OUT as convert does.\n"
        "The ending of OUT chooses the format: .eep holds every block. A .bin or .txt file\n"
        "holds one block, so it needs --blocks, and each listed block goes to a file of its\n"
        "own (OUT_52.bin with OUT_52.bid). A number named alone that the phone does not have\n"
        "is reported and left out; a range takes the blocks the phone has in it (up to its\n"
        "highest number of each area), and all every block. When none is found, nothing is\n"
        "written (exit 2).\n"
        "OUT is checked before the phone is touched and written only after a complete read:\n"
        "a failed or interrupted read leaves an existing OUT as it was. Once a request had to\n"
        "be sent again after a line error, every block read after it is read twice and kept\n"
        "when both reads agree; --confirm does so for every block.\n"
        "OUT ending in a slash (DIR/) is a folder: the blocks go to a new .eep file in it,\n"
        "named after the phone and the time as backups are. --port given more than once, or\n"
        "--port all (every USB serial adapter), reads every phone at once, each in a run of\n"
        "its own, into such a folder; a closing table gives each port's result, and the exit\n"
        "status is 0 only when every phone was read (else 5).");
    const PhoneOptions phoneOptions(parser);
    const QCommandLineOption output(
        {"o", "output"}, "The copy file to write, or a folder (DIR/) to make a new one in.", "OUT");
    const QCommandLineOption blockList = BlocksOption("Read only these block numbers");
    const QCommandLineOption confirm(
        "confirm", "Read every block twice and keep it only when both reads agree: the frame "
                   "check cannot see every spoiled byte.");
    const QCommandLineOption json = JsonOption();
    parser.addOptions({output, blockList, confirm, json});
    if (const auto exitStatus =
            ParseCommandArguments(parser, "read", arguments,
                                  {"dravemot-cli read --port /dev/ttyUSB0 -o backup.eep",
                                   "dravemot-cli read --port auto -o block.txt --blocks 52,5120",
                                   "dravemot-cli read --port auto -o lite.eep --blocks 0-4999",
                                   "dravemot-cli read --port all -o copies/"}))
        return *exitStatus;
    if (!parser.positionalArguments().isEmpty())
        return FailUsage("read", "unexpected argument \"" + parser.positionalArguments()[0] + '"');
    if (const auto exitStatus = phoneOptions.Read(parser, "read", parsed.Phone))
        return *exitStatus;
    parsed.Phone.ConfirmReads = parser.isSet(confirm);
    parsed.OutName = parser.value(output);
    if (parsed.OutName.isEmpty())
        return FailUsage("read", "no output file given (-o OUT)");
    parsed.ToFolder = IsFolderName(parsed.OutName);
    if (!parsed.ToFolder && CopyFormatOf(parsed.OutName) == CopyFormat::Other)
        return FailUsage("read",
                         Printable(parsed.OutName) + ": the name must end in .eep, .bin or .txt");
    std::optional<int> badList;
    parsed.Numbers = BlockListOption(parser, blockList, "read", badList);
    if (badList)
        return *badList;
    if (!parsed.Numbers && !parsed.ToFolder) {
        if (const auto why = OneBlockOutput(parsed.OutName))
            return FailUsage("read", Printable(parsed.OutName) + ": " + *why);
    }
    parsed.Json = parser.isSet(json);
    parsed.Given = PortArgumentsOf(parser);
    return std::nullopt;
}

// Creates OUT before the phone is reached, so that an OUT that cannot be written fails first.
// Per-block files for the blocks of ranges are created once the blocks are known; the first
// number of a range stands for them until then.
std::optional<int> CreateReadOutput(CopySave& save, const ReadArguments& arguments) {
    if (arguments.ToFolder) {
        if (const QString problem = BackupFolderProblem(arguments.OutName); !problem.isEmpty())
            return Fail(Printable(problem));
        return std::nullopt;
    }
    const std::optional<BlockChoice>& numbers = arguments.Numbers;
    QList<qint16> known = numbers ? numbers->Named : QList<qint16>{};
    if (numbers && numbers->HasRanges())
        known.append(numbers->All ? qint16(0) : numbers->Ranges.first().first);
    return CreateOutput(save, arguments.OutName, known, numbers.has_value());
}

// What the read found.
struct ReadResult {
    SessionFacts Session;
    QList<EepromBlock> Blocks;
    QList<qint16> Missing; // named numbers the phone lacks
};

// The operation on the phone in service mode: the blocks the arguments ask for.
int ReadBlocks(CliPhoneSession& session, const ReadArguments& arguments, ReadResult& result) {
    result.Session = session.Facts();
    result.Blocks =
        arguments.Numbers
            ? ReadChosenBlocks(session, *arguments.Numbers, result.Missing)
            : ReadAllPhoneBlocks(session.Link(), session.Progress("Reading", ProgressUnit::Numbers))
                  .Blocks;
    return ExitSuccess;
}

// Saves what was read to OUT (or to a new file in the folder OUT) and tells so; gives the exit
// status.
int SaveRead(CopySave& save, const ReadArguments& arguments, ReadResult& result,
             ProgressReport& report, const QElapsedTimer& clock) {
    const QString& outName = arguments.OutName;
    const bool listed = arguments.Numbers.has_value();
    if (listed && result.Blocks.isEmpty())
        return Fail(Printable(outName) +
                    ": none of the listed blocks is in the phone, so nothing was written");
    QStringList files;
    if (arguments.ToFolder) {
        const SavedBackup saved = SaveNewBackup(outName, result.Session.Identity.PhoneName,
                                                QDateTime::currentDateTime(), result.Blocks);
        if (!saved.Outcome.Ok())
            return Fail(PrintableMessage(saved.Outcome));
        files.append(saved.FileName);
    } else {
        if (listed && arguments.Numbers->HasRanges()) {
            if (const auto failed = CreateOutput(save, outName, BlockIdsOf(result.Blocks), true))
                return *failed;
        }
        if (const int saved = SaveOutput(save, outName, result.Blocks, listed);
            saved != ExitSuccess)
            return saved;
        files = SavedFileNames(outName, result.Blocks, listed);
    }
    result.Session.Ms = clock.elapsed();
    if (arguments.Json) {
        PrintJson(WithSession({{"blocks_read", int(result.Blocks.size())},
                               {"not_in_phone", NumbersJson(result.Missing)},
                               {"files", QJsonArray::fromStringList(files)}},
                              result.Session));
        return ExitSuccess;
    }
    QStringList shown;
    for (const QString& file : files)
        shown.append(Printable(file));
    report.Summary(WithRepeats(QStringLiteral("read %1 in %2, saved to %3")
                                   .arg(BlocksText(result.Blocks.size()),
                                        DurationText(result.Session.Ms),
                                        shown.join(QStringLiteral(", "))),
                               result.Session.Counts));
    return ExitSuccess;
}

} // namespace

int RunReadCommand(const QStringList& arguments) {
    ReadArguments parsed;
    if (const auto exitStatus = ParseReadArguments(arguments, parsed))
        return *exitStatus;
    if (SeveralPorts(parsed.Given.Ports)) {
        if (!parsed.ToFolder)
            return FailUsage("read", "with several ports -o names a folder (-o DIR/), where each "
                                     "phone's copy gets a new file named after the phone and "
                                     "the time");
        return RunOnEveryPort("read", parsed.Given, parsed.Phone.Level, parsed.Json);
    }
    CopySave save;
    if (const auto failed = CreateReadOutput(save, parsed))
        return *failed;

    QElapsedTimer clock;
    clock.start();
    ProgressReport report(StandardError(), StandardErrorIsTerminal(), parsed.Phone.Level);
    ReadResult result;
    const int status = RunPhoneSession(
        parsed.Phone, report,
        [&](CliPhoneSession& session) { return ReadBlocks(session, parsed, result); },
        &result.Session.Counts);
    if (status != ExitSuccess)
        return status;
    return SaveRead(save, parsed, result, report, clock);
}
