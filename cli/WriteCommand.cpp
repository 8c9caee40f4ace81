// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"
#include "Console.h"
#include "LinkError.h"
#include "PhoneWrite.h"
#include "SeveralPorts.h"
#include "WriteReport.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <functional>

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

// "Reading": the phase's status text without its dots.
QString PhaseName(WritePhase phase) {
    return PhaseText(phase).chopped(3);
}

// The progress of each phase in its own unit: a full write's backup read counts numbers.
WriteHooks ProgressHooks(CliPhoneSession& session, WriteMode mode) {
    WriteHooks hooks;
    hooks.ShouldStop = [&session] { return session.StopAsked(); };
    hooks.Progress = [&session, mode, shownPhase = std::optional<WritePhase>(),
                      shown = TransferHooks()](WritePhase phase, int value, int maximum) mutable {
        if (shownPhase != phase) {
            const bool numbers = phase == WritePhase::Reading && mode == WriteMode::All;
            shown = session.Progress(PhaseName(phase),
                                     numbers ? ProgressUnit::Numbers : ProgressUnit::Blocks);
            shownPhase = phase;
        }
        shown.Progress(value, maximum);
    };
    hooks.BlockDone = [&session](WritePhase phase, const EepromBlock& block) {
        session.Report().BlockDone(BlockDoneText(PhaseName(phase), block));
    };
    hooks.BackupSaved = [&session](const QString& fileName, int blocks) {
        session.Report().Note(QStringLiteral("backup of the phone's %1: %2")
                                  .arg(BlocksText(blocks), Printable(fileName)));
    };
    return hooks;
}

// "wrote 3 blocks, 297 already as in the file, no erase; verified 3 of 3"
QString Summary(const WriteOutcome& outcome) {
    QString text = QStringLiteral("wrote ") + BlocksText(outcome.Done.Written);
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

// The verify's lines, and what to do when blocks differ.
QStringList VerifyMessage(const VerifyResult& verify) {
    QStringList lines = VerifyLines(verify);
    if (!verify.Mismatches.isEmpty())
        lines.append(QStringLiteral("Run the same command again to write them again. If the same "
                                    "blocks differ again, the phone does not keep them."));
    return lines;
}

// Where a write that stopped or failed left the phone, and the command that finishes it;
// empty when the write itself ran to its end. rerun: the command line to give again.
QString UnfinishedText(const WriteOutcome& outcome, const QString& rerun) {
    QString text = UnfinishedFacts(outcome);
    if (text.isEmpty() || PhoneLeftBy(outcome) != WriteLeft::HalfWritten)
        return text;
    text += QStringLiteral(" To finish, run the same command again: ") + rerun;
    if (!outcome.BackupFile.isEmpty())
        text += QStringLiteral(" (the backup of the phone's earlier blocks is %1)")
                    .arg(Printable(outcome.BackupFile));
    return text;
}

// Why the backup cannot be saved, in the tool's words: exit 2 before the phone is touched.
int FailBackup(const BackupCheck& check, bool named) {
    const QString reason = Printable(check.Reason);
    switch (check.Kind) {
    case BackupCheck::Problem::NotAnEepName:
        return Fail(reason + QStringLiteral("; name a file ending in .eep"));
    case BackupCheck::Problem::Exists:
        return Fail(reason + QStringLiteral("; name another or leave --backup out"));
    case BackupCheck::Problem::NoDataFolder:
    case BackupCheck::Problem::FolderUnusable:
        return Fail(reason + (named ? QStringLiteral("; name a file in another folder, or keep "
                                                     "none with --no-backup")
                                    : QStringLiteral("; name the backup with --backup FILE, or "
                                                     "keep none with --no-backup")));
    case BackupCheck::Problem::None:
        break;
    }
    return ExitSuccess;
}

// "Leave it out to write the others."
QString RefusalText(const Refusal& refusal) {
    if (refusal.BelowZero.isEmpty())
        return refusal.Text;
    return refusal.Text +
           (refusal.BelowZero.size() == 1
                ? QStringLiteral(" Leave it out (list the others with --blocks) to write them.")
                : QStringLiteral(" Leave them out (list the others with --blocks) to write "
                                 "them."));
}

// Everything after the write, on standard error. With --json the document takes the
// summary's place.
void Report(ProgressReport& report, const WriteOutcome& outcome, const QString& rerun, qint64 ms,
            bool summary, const LinkCounts& counts) {
    report.EndLine();
    switch (outcome.End) {
    case WriteEnd::Refused:
    case WriteEnd::BackupFailed:
        report.Note(outcome.Message);
        return;
    case WriteEnd::Cancelled: // no option cancels
        return;
    case WriteEnd::Stopped:
    case WriteEnd::Failed:
        if (const QString unfinished = UnfinishedText(outcome, rerun); !unfinished.isEmpty())
            report.Note(unfinished);
        else if (outcome.Verify)
            for (const QString& line : VerifyMessage(*outcome.Verify))
                report.Note(line);
        return;
    case WriteEnd::NothingChanged:
    case WriteEnd::Written:
        break;
    }
    const bool passed = !outcome.Verify || outcome.Verify->Passed();
    if (passed) {
        if (summary)
            report.Summary(WithRepeats(
                Summary(outcome) + QStringLiteral("; took ") + DurationText(ms), counts));
        return;
    }
    if (summary)
        report.Note(Summary(outcome));
    for (const QString& line : VerifyMessage(*outcome.Verify))
        report.Note(line);
}

QJsonValue VerifyJson(const std::optional<VerifyResult>& verify) {
    if (!verify)
        return QJsonValue();
    QJsonArray mismatches;
    for (const BlockMismatch& mismatch : verify->Mismatches)
        mismatches.append(MismatchJson(mismatch));
    return QJsonObject{{"checked", verify->Checked},
                       {"total", verify->Total},
                       {"passed", verify->Passed()},
                       {"mismatches", mismatches}};
}

// The same facts as the text, also for a write that stopped or failed: where the phone stands.
QJsonObject OutcomeJson(const WriteOutcome& outcome, const std::optional<LinkError>& error,
                        const QString& rerun) {
    QJsonObject object{
        {"result", ResultName(ResultOf(outcome))},
        {"mode", ModeName(outcome.Mode)},
        {"erased", outcome.Done.Erased},
        {"written", outcome.Done.Written},
        {"to_write", outcome.ToWrite},
        {"unchanged", outcome.Unchanged},
        {"backup_file",
         outcome.BackupFile.isEmpty() ? QJsonValue() : QJsonValue(outcome.BackupFile)},
        {"backup_blocks", outcome.BackupCount},
        {"verify", VerifyJson(outcome.Verify)},
        {"message", outcome.Message.isEmpty() ? QJsonValue() : QJsonValue(outcome.Message)}};
    const QString unfinished = UnfinishedText(outcome, rerun);
    object.insert("unfinished", unfinished.isEmpty() ? QJsonValue() : QJsonValue(unfinished));
    object.insert("link_error", error ? QJsonValue(QJsonObject{{"message", error->Message()},
                                                               {"reason", error->ReasonText()}})
                                      : QJsonValue());
    return object;
}

// What the write command was told, read and checked before the files are opened.
struct WriteArguments {
    CliPhoneSettings Phone;
    QStringList Files;
    std::optional<BlockChoice> Numbers; // --blocks
    QString BackupFile;                 // empty: a new file in the backups folder
    bool KeepBackup = true;
    bool Erase = false;
    bool Verify = true;
    bool DryRun = false;
    bool Json = false;
    // The command line that finishes a write left half-written: a --backup FILE holds the
    // phone's earlier blocks by then, so the next run makes a new one.
    QString Rerun;
    PortArguments Given; // for several ports
};

std::optional<int> ParseWriteArguments(const QStringList& arguments, WriteArguments& parsed) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Opens copy files as list does, brings the phone into service mode and leaves it\n"
        "holding exactly the blocks of the files, by the shortest safe way: it reads the\n"
        "phone, saves what it holds as a backup, writes only the blocks that changed when\n"
        "every block of the phone is in the files (no erase), otherwise erases it and writes\n"
        "every block, and reads back every block written to check it. With --blocks only\n"
        "the listed blocks are written, without an erase, after a backup of those numbers.\n"
        "The files are read, and the listed numbers checked against them, before anything\n"
        "is sent. The backup read takes every block twice and keeps it when both reads agree;\n"
        "a block that does not read back as written is written once more and read back again\n"
        "before it counts as not written. --dry-run reads the phone and prints what the write\n"
        "would do, as the write itself decides it, without writing anything or saving a\n"
        "backup. --port given more than once, or --port all (every USB serial adapter),\n"
        "writes every phone at once, each in a run of its own; a closing table gives each\n"
        "port's result, and the exit status is 0 only when every phone was written (else 5).\n\n" +
        WriteResultsText().trimmed());
    parser.addPositionalArgument("FILE", "A copy file (.eep, .bin or .txt).", "FILE...");
    const PhoneOptions phoneOptions(parser);
    const QCommandLineOption blockList =
        BlocksOption("Write only these blocks, without erasing the phone");
    const QCommandLineOption backupFile(
        "backup",
        "Save the backup of the phone's blocks to FILE, a new .eep file: a FILE that exists is "
        "refused (default: a new file in the backups folder, named after the phone and the "
        "time).",
        "FILE");
    const QCommandLineOption noBackup(
        "no-backup", "Keep no backup. Without --erase the phone is still read first, to find "
                     "what changed.");
    const QCommandLineOption erase(
        "erase", "Erase the phone and write every block, even when writing only the changed "
                 "blocks would do.");
    const QCommandLineOption noVerify("no-verify", "Do not read the written blocks back.");
    const QCommandLineOption dryRun(
        "dry-run", "Read the phone and print the plan: whether it erases, each block it would "
                   "send and why (new, changed data, changed version), the blocks an erase "
                   "would remove. Nothing is written and no backup saved.");
    const QCommandLineOption json = JsonOption();
    parser.addOptions({blockList, backupFile, noBackup, erase, noVerify, dryRun, json});
    if (const auto exitStatus = ParseCommandArguments(
            parser, "write", arguments,
            {"dravemot-cli write --port /dev/ttyUSB0 backup.eep",
             "dravemot-cli write --port auto mine.eep --blocks 52,5120",
             "dravemot-cli write --port auto backup.eep --dry-run",
             "dravemot-cli write --port auto backup.eep --erase --backup before.eep"}))
        return *exitStatus;
    if (const auto exitStatus = phoneOptions.Read(parser, "write", parsed.Phone))
        return *exitStatus;
    parsed.Files = parser.positionalArguments();
    if (parsed.Files.isEmpty())
        return FailUsage("write", "no copy file given");
    if (parser.isSet(backupFile) && parser.isSet(noBackup))
        return FailUsage("write", "--backup and --no-backup exclude each other");
    if (parser.isSet(erase) && parser.isSet(blockList))
        return FailUsage("write", "--erase is for writing every block; --blocks never erases");
    std::optional<int> badList;
    parsed.Numbers = BlockListOption(parser, blockList, "write", badList);
    if (badList)
        return *badList;
    parsed.BackupFile = parser.value(backupFile);
    parsed.KeepBackup = !parser.isSet(noBackup);
    parsed.Erase = parser.isSet(erase);
    parsed.Verify = !parser.isSet(noVerify);
    parsed.DryRun = parser.isSet(dryRun);
    parsed.Json = parser.isSet(json);
    parsed.Rerun = CommandLine(QStringLiteral("write"), arguments, {"--backup"});
    parsed.Given = PortArgumentsOf(parser);
    if (SeveralPorts(parsed.Given.Ports) && parser.isSet(backupFile))
        return FailUsage("write", "with several ports each phone's backup is a new file in the "
                                  "backups folder, named after the phone and the time: leave "
                                  "--backup out");
    return std::nullopt;
}

// The order of the files' blocks; what cannot be written is refused (status 2) before the
// phone is touched.
std::optional<int> OrderFrom(const WriteArguments& arguments, WriteOrder& order) {
    // A full write of nothing would only erase the phone: empty copies are refused.
    const auto blocks = OpenChosenBlocks(arguments.Files, arguments.Numbers, "sent");
    if (!blocks)
        return ExitFailure;
    order.Mode = arguments.Numbers ? WriteMode::Selected : WriteMode::All;
    order.Blocks = *blocks;
    order.Verify = arguments.Verify;
    order.EraseAlways = arguments.Erase;
    order.KeepBackup = arguments.KeepBackup;
    order.BackupFileName = arguments.BackupFile;
    if (const Refusal refusal = WriteRefusal(order.Mode, order.Blocks); refusal.Refused())
        return Fail(RefusalText(refusal));
    // A backup that could not be saved would end the write after the read.
    if (order.KeepBackup) {
        if (const BackupCheck check = CheckBackupTarget(order.BackupFileName); !check.Ok())
            return FailBackup(check, !order.BackupFileName.isEmpty());
    }
    return std::nullopt;
}

// What the session left for the lines after it.
struct WriteRun {
    QElapsedTimer Clock;
    SessionFacts Session;
    std::optional<WriteOutcome> Outcome;
    std::optional<LinkError> Failure; // reported after the link failure's own lines
    std::optional<WritePlan> Plan;    // --dry-run
};

// Runs a step of the planner on the session's phone. A link failure is kept with how far the
// write came, and thrown on to the session.
void RunPlanner(CliPhoneSession& session, WriteOrder& order, WriteRun& run,
                const std::function<void(PhoneWrite&, KeptBlocks&)>& step) {
    order.PhoneName = session.Identity().PhoneName;
    run.Session = session.Facts();
    OptionAnswers answers;
    PhoneWrite write(session.Link(), answers, ProgressHooks(session, order.Mode));
    KeptBlocks kept;
    try {
        step(write, kept);
    } catch (const LinkError& error) {
        run.Outcome = write.Outcome();
        run.Failure = error;
        throw;
    }
    run.Outcome = write.Outcome();
}

// The operations on the phone in service mode; each gives its exit status.

int WriteBlocks(CliPhoneSession& session, const WriteArguments& arguments, WriteOrder order,
                WriteRun& run) {
    RunPlanner(session, order, run,
               [&order](PhoneWrite& write, KeptBlocks& kept) { write.Run(order, kept); });
    Report(session.Report(), *run.Outcome, arguments.Rerun, run.Clock.elapsed(), !arguments.Json,
           session.Link().Counts());
    return WriteExitStatus(*run.Outcome, session.StopSignal());
}

// The plan is printed after the session; a plan that could not be made ends as a write would.
int PlanWrite(CliPhoneSession& session, const WriteArguments& arguments, WriteOrder order,
              WriteRun& run) {
    RunPlanner(session, order, run,
               [&](PhoneWrite& write, KeptBlocks& kept) { run.Plan = write.Plan(order, kept); });
    if (run.Plan)
        return ExitSuccess;
    Report(session.Report(), *run.Outcome, arguments.Rerun, run.Clock.elapsed(), !arguments.Json,
           session.Link().Counts());
    return WriteExitStatus(*run.Outcome, session.StopSignal());
}

void PrintPlan(ProgressReport& report, const WriteArguments& arguments, const WriteRun& run) {
    if (arguments.Json) {
        QJsonObject document = PlanJson(*run.Plan);
        document.insert("result", ResultName(WriteResult::Planned));
        PrintJson(WithSession(document, run.Session));
        return;
    }
    for (const QString& line : PlanLines(*run.Plan, arguments.KeepBackup))
        StandardOutput() << line << '\n';
    StandardOutput().flush();
    report.Summary(WithRepeats(QStringLiteral("dry run: nothing was written; took ") +
                                   DurationText(run.Session.Ms),
                               run.Session.Counts));
}

} // namespace

int RunWriteCommand(const QStringList& arguments) {
    WriteArguments parsed;
    if (const auto exitStatus = ParseWriteArguments(arguments, parsed))
        return *exitStatus;
    WriteOrder order;
    if (const auto exitStatus = OrderFrom(parsed, order))
        return *exitStatus;
    if (SeveralPorts(parsed.Given.Ports))
        return RunOnEveryPort("write", parsed.Given, parsed.Phone.Level, parsed.Json);

    WriteRun run;
    run.Clock.start();
    ProgressReport report(StandardError(), StandardErrorIsTerminal(), parsed.Phone.Level);
    const int status = RunPhoneSession(
        parsed.Phone, report,
        [&](CliPhoneSession& session) {
            return parsed.DryRun ? PlanWrite(session, parsed, order, run)
                                 : WriteBlocks(session, parsed, order, run);
        },
        &run.Session.Counts);
    run.Session.Ms = run.Clock.elapsed();
    if (run.Failure)
        Report(report, *run.Outcome, parsed.Rerun, run.Session.Ms, !parsed.Json,
               run.Session.Counts);
    if (run.Plan) {
        if (status == ExitSuccess)
            PrintPlan(report, parsed, run);
    } else if (run.Outcome && parsed.Json) {
        PrintJson(WithSession(OutcomeJson(*run.Outcome, run.Failure, parsed.Rerun), run.Session));
    }
    return status;
}
