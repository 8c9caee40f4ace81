#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"

int RunWriteCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Opens copy files as list does, brings the phone into service mode and writes the\n"
        "blocks into it: after an erase every block in number order, or with --blocks only\n"
        "the listed blocks and no erase. Then the phone leaves service mode. The files are\n"
        "read, and the listed numbers checked against them, before anything is sent.");
    parser.addPositionalArgument("FILE", "A copy file (.eep, .bin or .txt).", "FILE...");
    const PhoneOptions phoneOptions(parser);
    const QCommandLineOption blockList(
        "blocks", "Write only these blocks, without erasing the phone (e.g. 52,5120,-3).", "LIST");
    parser.addOption(blockList);
    if (const auto exitStatus = ParseCommandArguments(parser, "write", arguments))
        return *exitStatus;
    CliPhoneSettings settings;
    if (const auto exitStatus = phoneOptions.Read(parser, "write", settings))
        return *exitStatus;
    if (parser.positionalArguments().isEmpty())
        return FailUsage("write", "no copy file given");
    std::optional<int> badList;
    const auto numbers = BlockListOption(parser, blockList, "write", badList);
    if (badList)
        return *badList;

    // A full write of nothing would only erase the phone: empty copies are refused.
    const auto blocks = OpenChosenBlocks(parser.positionalArguments(), numbers, "sent");
    if (!blocks)
        return ExitFailure;
    const WriteMode mode = numbers ? WriteMode::Selected : WriteMode::All;
    return RunPhoneSession(settings, [&](CliPhoneSession& session) {
        const auto blockAt = [&](int position) { return std::optional(blocks->at(position)); };
        WritePhoneBlocks(session.Link(), mode, int(blocks->size()), blockAt,
                         session.Progress("Writing..."));
        return ExitSuccess;
    });
}
