#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"
#include "CopyFiles.h"
#include "UserCopies.h"

namespace {

QList<qint16> WithoutRepeats(const QList<qint16>& numbers) {
    QList<qint16> once;
    for (const qint16 number : numbers) {
        if (!once.contains(number))
            once.append(number);
    }
    return once;
}

QList<EepromBlock> ReadListedBlocks(CliPhoneSession& session, const QList<qint16>& numbers) {
    QList<EepromBlock> blocks;
    const auto keep = [&blocks](int, qint16 blockId, const std::optional<EepromBlock>& read) {
        if (read)
            blocks.append(*read);
        else
            StandardError() << ToolName << ": block " << blockId << " is not in the phone; left out"
                            << Qt::endl;
        return ReadVerdict::Continue;
    };
    ReadSelectedPhoneBlocks(session.Link(), WithoutRepeats(numbers), keep,
                            session.Progress("Reading..."));
    // The same order as a full read gives.
    SortByBlockId(blocks);
    return blocks;
}

} // namespace

int RunReadCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Brings the phone into service mode, reads every block it has (or only the listed\n"
        "numbers), lets it leave service mode and saves the blocks to OUT as convert does.\n"
        "The ending of OUT chooses the format: .eep holds every block; .bin or .txt the first.\n"
        "A listed number that the phone does not have is reported and left out. OUT is written\n"
        "only after a complete read: a failed read leaves an existing OUT as it was.");
    const PhoneOptions phoneOptions(parser);
    const QCommandLineOption output({"o", "output"}, "The copy file to write.", "OUT");
    const QCommandLineOption blockList("blocks", "Read only these block numbers (e.g. 52,5120,-3).",
                                       "LIST");
    parser.addOptions({output, blockList});
    if (const auto exitStatus = ParseCommandArguments(parser, "read", arguments))
        return *exitStatus;
    if (!parser.positionalArguments().isEmpty())
        return FailUsage("read", "unexpected argument \"" + parser.positionalArguments()[0] + '"');
    CliPhoneSettings settings;
    if (const auto exitStatus = phoneOptions.Read(parser, "read", settings))
        return *exitStatus;
    const QString outName = parser.value(output);
    if (outName.isEmpty())
        return FailUsage("read", "no output file given (-o OUT)");
    if (CopyFormatOf(outName) == CopyFormat::Other)
        return FailUsage("read", outName + ": the name must end in .eep, .bin or .txt");
    std::optional<int> badList;
    const auto numbers = BlockListOption(parser, blockList, "read", badList);
    if (badList)
        return *badList;

    QList<EepromBlock> blocks;
    const int status = RunPhoneSession(settings, [&](CliPhoneSession& session) {
        blocks = numbers
                     ? ReadListedBlocks(session, *numbers)
                     : ReadAllPhoneBlocks(session.Link(), session.Progress("Reading...")).Blocks;
        return ExitSuccess;
    });
    if (status != ExitSuccess)
        return status;
    if (blocks.isEmpty() && CopyFormatOf(outName) != CopyFormat::Eeprom)
        return Fail(outName + ": no block was read, so there is nothing to write");
    const FileOutcome saved = SaveUserCopies(outName, blocks, false);
    return saved.Ok() ? ExitSuccess : Fail(saved.Message());
}
