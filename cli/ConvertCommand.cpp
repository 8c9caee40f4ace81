// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSupport.h"
#include "Commands.h"
#include "CopySave.h"

// Checks the command line, opens the input files, picks the blocks and saves them to the output. A
// failing step returns its exit status at once, so nothing is created for the output until the
// arguments are accepted and the blocks are open. One CopySave object carries the output from
// CreateOutput to SaveOutput.
int RunConvertCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Opens copy files as list does and saves their blocks to OUT as the window's Save does.\n"
        "The ending of OUT chooses the format: .eep holds every block. A .bin or .txt file\n"
        "holds one block: copies of several blocks are refused unless --blocks lists them,\n"
        "and then each listed block goes to a file of its own (OUT_52.bin with OUT_52.bid);\n"
        "--blocks all saves every block so.\n"
        "A save is all or nothing: when one file cannot be written, no file is replaced.");
    parser.addPositionalArgument("FILE", "A copy file (.eep, .bin or .txt).", "FILE...");
    const QCommandLineOption output({"o", "output"}, "The copy file to write.", "OUT");
    const QCommandLineOption blockList =
        BlocksOption("Save only these blocks, as with \"Use selected\" checked");
    parser.addOptions({output, blockList});
    if (const auto exitStatus =
            ParseCommandArguments(parser, "convert", arguments,
                                  {"dravemot-cli convert backup.eep -o backup.txt --blocks 52",
                                   "dravemot-cli convert a.eep b_52.bin -o both.eep",
                                   "dravemot-cli convert backup.eep -o block.bin --blocks all"}))
        return *exitStatus;
    if (parser.positionalArguments().isEmpty())
        return FailUsage("convert", "no copy file given");
    if (!parser.isSet(output))
        return FailUsage("convert", "no output file given (-o OUT)");
    // A second result beside the numbers: it holds the exit status when the list is wrong, while
    // an empty `numbers` means that no list was given.
    std::optional<int> badList;
    const auto numbers = BlockListOption(parser, blockList, "convert", badList);
    if (badList)
        return *badList;
    // The output steps are told whether a list was given, not what it held. Both must get the same
    // value, since a list changes how the output is split into files.
    const bool listed = numbers.has_value();

    const auto chosen = OpenChosenBlocks(parser.positionalArguments(), numbers, "written");
    if (!chosen)
        return ExitFailure;
    const QString outName = parser.value(output);
    CopySave save;
    if (const auto failed = CreateOutput(save, outName, BlockIdsOf(*chosen), listed))
        return *failed;
    return SaveOutput(save, outName, *chosen, listed);
}
