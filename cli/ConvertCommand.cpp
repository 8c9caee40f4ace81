#include "CliSupport.h"
#include "Commands.h"
#include "UserCopies.h"

int RunConvertCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Opens copy files as list does and saves their blocks to OUT as the window's Save does.\n"
        "The ending of OUT chooses the format: .eep holds every block; .bin or .txt holds the\n"
        "first block, or with --blocks one file per listed block (OUT_52.bin with OUT_52.bid).");
    parser.addPositionalArgument("FILE", "A copy file (.eep, .bin or .txt).", "FILE...");
    const QCommandLineOption output({"o", "output"}, "The copy file to write.", "OUT");
    const QCommandLineOption blockList(
        "blocks", "Save only these blocks, as with \"Use selected\" checked (e.g. 52,5120,-3).",
        "LIST");
    parser.addOptions({output, blockList});
    if (const auto exitStatus = ParseCommandArguments(parser, "convert", arguments))
        return *exitStatus;
    if (parser.positionalArguments().isEmpty())
        return FailUsage("convert", "no copy file given");
    if (!parser.isSet(output))
        return FailUsage("convert", "no output file given (-o OUT)");
    std::optional<int> badList;
    const auto numbers = BlockListOption(parser, blockList, "convert", badList);
    if (badList)
        return *badList;
    const bool useSelected = numbers.has_value();

    const auto chosen = OpenChosenBlocks(parser.positionalArguments(), numbers, "written");
    if (!chosen)
        return ExitFailure;
    const FileOutcome saved = SaveUserCopies(parser.value(output), *chosen, useSelected);
    return saved.Ok() ? ExitSuccess : Fail(saved.Message());
}
