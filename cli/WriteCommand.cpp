#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"
#include "LinkError.h"
#include "PhoneWrite.h"

namespace {

// The window asks; the tool's options have answered before the phone is reached (--erase
// and --no-backup go into the order itself).
class OptionAnswers final : public WriteQuestions {
public:
    // The read tells what changed, even when no backup is kept.
    BackupAnswer AskBackup(const WriteChoice&) override { return BackupAnswer::ReadFirst; }
    WayAnswer AskWay(const WriteChoice&) override { return WayAnswer::ChangedOnly; }
    // The command itself is the consent.
    bool AskErase(const QString&) override { return true; }
};

void PrintLine(const QString& line) {
    StandardError() << ToolName << ": " << line << Qt::endl;
}

// One progress line per phase.
WriteHooks ProgressHooks(CliPhoneSession& session) {
    WriteHooks hooks;
    hooks.ShouldStop = [&session] { return session.StopAsked(); };
    hooks.Progress = [&session, shownPhase = std::optional<WritePhase>(),
                      shown = TransferHooks()](WritePhase phase, int value, int maximum) mutable {
        if (shownPhase != phase) {
            session.EndProgressLine();
            shown = session.Progress(PhaseText(phase));
            shownPhase = phase;
        }
        if (shown.Progress)
            shown.Progress(value, maximum);
    };
    hooks.BackupSaved = [&session](const QString& fileName, int blocks) {
        session.EndProgressLine();
        PrintLine(QStringLiteral("backup of the phone's %1 blocks: %2").arg(blocks).arg(fileName));
    };
    return hooks;
}

// "wrote 3 blocks, 297 already as in the file, no erase; verified 3 of 3"
QString Summary(const WriteOutcome& outcome) {
    QString text = QStringLiteral("wrote %1 blocks").arg(outcome.Done.Written);
    if (outcome.Done.Erased)
        text += QStringLiteral(" after an erase");
    else if (outcome.Mode == WriteMode::All)
        text += QStringLiteral(", %1 already as in the file, no erase").arg(outcome.Unchanged);
    else
        text += QStringLiteral(", no erase");
    if (outcome.End == WriteEnd::NothingChanged)
        return text + QStringLiteral("; nothing to verify");
    if (!outcome.Verify)
        return text + QStringLiteral("; not verified");
    const VerifyResult& verify = *outcome.Verify;
    if (!verify.Mismatches.isEmpty())
        return text + QStringLiteral("; %1 of %2 not as written")
                          .arg(verify.Mismatches.size())
                          .arg(verify.Total);
    return text + QStringLiteral("; verified %1 of %2").arg(verify.Checked).arg(verify.Total);
}

// Everything after the write, on standard error; gives the exit status.
int Report(const WriteOutcome& outcome) {
    switch (outcome.End) {
    case WriteEnd::Refused:
    case WriteEnd::BackupFailed:
        PrintLine(outcome.Message);
        return ExitFailure;
    case WriteEnd::Cancelled: // no option cancels
        return ExitFailure;
    case WriteEnd::Stopped:
    case WriteEnd::Failed:
        if (const QString unfinished = UnfinishedText(outcome); !unfinished.isEmpty())
            PrintLine(unfinished);
        else if (outcome.Verify)
            for (const QString& line : VerifyLines(*outcome.Verify))
                PrintLine(line);
        return ExitLinkFailure;
    case WriteEnd::NothingChanged:
    case WriteEnd::Written:
        break;
    }
    PrintLine(Summary(outcome));
    if (outcome.Verify && !outcome.Verify->Passed()) {
        for (const QString& line : VerifyLines(*outcome.Verify))
            PrintLine(line);
        return ExitLinkFailure;
    }
    return ExitSuccess;
}

} // namespace

int RunWriteCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Opens copy files as list does, brings the phone into service mode and leaves it\n"
        "holding exactly the blocks of the files, by the shortest safe way: it reads the\n"
        "phone, saves what it holds as a backup, writes only the blocks that changed when\n"
        "every block of the phone is in the files (no erase), otherwise erases it and writes\n"
        "every block, and reads back every block written to check it. With --blocks only\n"
        "the listed blocks are written, without an erase, after a backup of those numbers.\n"
        "The files are read, and the listed numbers checked against them, before anything\n"
        "is sent.");
    parser.addPositionalArgument("FILE", "A copy file (.eep, .bin or .txt).", "FILE...");
    const PhoneOptions phoneOptions(parser);
    const QCommandLineOption blockList(
        "blocks", "Write only these blocks, without erasing the phone (e.g. 52,5120,-3).", "LIST");
    const QCommandLineOption backupFile(
        "backup",
        "Save the backup of the phone's blocks to FILE (default: a new file in the "
        "backups folder, named after the phone and the time).",
        "FILE");
    const QCommandLineOption noBackup(
        "no-backup", "Keep no backup. Without --erase the phone is still read first, to find "
                     "what changed.");
    const QCommandLineOption erase(
        "erase", "Erase the phone and write every block, even when writing only the changed "
                 "blocks would do.");
    const QCommandLineOption noVerify("no-verify", "Do not read the written blocks back.");
    parser.addOptions({blockList, backupFile, noBackup, erase, noVerify});
    if (const auto exitStatus = ParseCommandArguments(parser, "write", arguments))
        return *exitStatus;
    CliPhoneSettings settings;
    if (const auto exitStatus = phoneOptions.Read(parser, "write", settings))
        return *exitStatus;
    if (parser.positionalArguments().isEmpty())
        return FailUsage("write", "no copy file given");
    if (parser.isSet(backupFile) && parser.isSet(noBackup))
        return FailUsage("write", "--backup and --no-backup exclude each other");
    if (parser.isSet(erase) && parser.isSet(blockList))
        return FailUsage("write", "--erase is for writing every block; --blocks never erases");
    std::optional<int> badList;
    const auto numbers = BlockListOption(parser, blockList, "write", badList);
    if (badList)
        return *badList;

    // A full write of nothing would only erase the phone: empty copies are refused.
    const auto blocks = OpenChosenBlocks(parser.positionalArguments(), numbers, "sent");
    if (!blocks)
        return ExitFailure;
    WriteOrder order;
    order.Mode = numbers ? WriteMode::Selected : WriteMode::All;
    order.Blocks = *blocks;
    order.Verify = !parser.isSet(noVerify);
    order.EraseAlways = parser.isSet(erase);
    order.KeepBackup = !parser.isSet(noBackup);
    order.BackupFileName = parser.value(backupFile);
    if (const QString refusal = WriteRefusal(order.Mode, order.Blocks); !refusal.isEmpty())
        return Fail(refusal);

    OptionAnswers answers;
    std::optional<WriteOutcome> failed; // reported after the link failure's own lines
    const int status = RunPhoneSession(settings, [&](CliPhoneSession& session) {
        order.PhoneName = session.Identity().PhoneName;
        PhoneWrite write(session.Link(), answers, ProgressHooks(session));
        KeptBlocks kept;
        try {
            write.Run(order, kept);
        } catch (const LinkError&) {
            failed = write.Outcome();
            throw;
        }
        session.EndProgressLine();
        const int reported = Report(write.Outcome());
        // An interruption has its own status.
        return write.Outcome().End == WriteEnd::Stopped ? ExitSuccess : reported;
    });
    if (failed)
        Report(*failed);
    return status;
}
