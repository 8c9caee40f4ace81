// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockComparison.h"
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"
#include "Console.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace {

// Compares two sets of blocks and prints the result as text or JSON. RunDiffCommand parses the
// arguments, opens set A, takes set B from files or from a phone, and gives both to
// PrintBlockDiff. That function walks the rows of CompareBlockSets, counts them by state and turns
// them into lines or JSON objects. The exit status carries the answer, so a failed phone link gets
// a number of its own that cannot be taken for a difference.
QString DiffLine(const NumberComparison& row) {
    using State = NumberComparison::State;
    const QString number = QString::number(row.BlockId);
    switch (row.Outcome) {
    case State::OnlyInA:
        return number + QStringLiteral("\tonly in A");
    case State::OnlyInB:
        return number + QStringLiteral("\tonly in B");
    case State::Identical:
        return number + QStringLiteral("\tidentical");
    // This state needs more than a fixed text, so it leaves the switch for the code below. With no
    // default case, a compiler can warn when a state is added and not handled.
    case State::Different:
        break;
    }
    const int bytes = row.Difference.DifferingBytes;
    const QString differing = bytes == 1 ? QStringLiteral("1 byte differs")
                                         : QStringLiteral("%1 bytes differ").arg(bytes);
    // Block 52 with 3 differing bytes and versions 1 and 2 gives the tab-separated fields "52",
    // "different", "3 bytes differ" and "version 1 in A, 2 in B".
    QString line = QStringLiteral("%1\tdifferent\t%2\tversion %3 in A, %4 in B")
                       .arg(number, differing)
                       .arg(row.VersionA)
                       .arg(row.VersionB);
    // The fifth field exists only when the lengths differ, so a reader of these lines must accept
    // four fields or five.
    if (row.Difference.LengthDiffers)
        line += QStringLiteral("\tlength %1 in A, %2 in B").arg(row.LengthA).arg(row.LengthB);
    return line;
}

// The spelling used in JSON. The state "different" is totalled under the key "differ" in
// PrintBlockDiff; the other three states share their spelling with their totals.
QString StateName(NumberComparison::State state) {
    using State = NumberComparison::State;
    switch (state) {
    case State::OnlyInA:
        return QStringLiteral("only_in_a");
    case State::OnlyInB:
        return QStringLiteral("only_in_b");
    case State::Identical:
        return QStringLiteral("identical");
    case State::Different:
        break;
    }
    return QStringLiteral("different");
}

QJsonObject RowJson(const NumberComparison& row) {
    using State = NumberComparison::State;
    QJsonObject object{{"block_id", row.BlockId}, {"state", StateName(row.Outcome)}};
    // A side that lacks the block gets no keys at all, rather than zeros that could be read as a
    // real version or length.
    if (row.Outcome != State::OnlyInB) {
        object.insert("version_a", row.VersionA);
        // The cast settles which QJsonValue constructor is used, whatever integer type the length
        // has.
        object.insert("length_a", int(row.LengthA));
    }
    if (row.Outcome != State::OnlyInA) {
        object.insert("version_b", row.VersionB);
        object.insert("length_b", int(row.LengthB));
    }
    if (row.Outcome == State::Different)
        object.insert("differing_bytes", row.Difference.DifferingBytes);
    return object;
}

// How many numbers are in each state.
struct DiffCounts {
    int Different = 0;
    int OnlyInA = 0;
    int OnlyInB = 0;
    int Identical = 0;

    // Takes one row of the comparison. Each row raises exactly one counter, so the four add up to
    // the number of block numbers compared.
    void Add(NumberComparison::State state) {
        using State = NumberComparison::State;
        switch (state) {
        case State::OnlyInA:
            ++OnlyInA;
            break;
        case State::OnlyInB:
            ++OnlyInB;
            break;
        case State::Identical:
            ++Identical;
            break;
        case State::Different:
            ++Different;
            break;
        }
    }
    // Two empty sets count as identical: the sum is 0 although Identical is 0 too.
    bool AllIdentical() const { return Different + OnlyInA + OnlyInB == 0; }
    // "3 differ, 2 only in A, 295 identical": the states none stands in are left out, all but
    // the identical count.
    QString Text() const {
        // With 1 different, 2 only in B and none identical the text is "1 differs, 2 only in B, 0
        // identical". The last part is added without a test, so the text is never empty.
        QStringList parts;
        if (Different > 0)
            parts.append(Different == 1 ? QStringLiteral("1 differs")
                                        : QStringLiteral("%1 differ").arg(Different));
        if (OnlyInA > 0)
            parts.append(QStringLiteral("%1 only in A").arg(OnlyInA));
        if (OnlyInB > 0)
            parts.append(QStringLiteral("%1 only in B").arg(OnlyInB));
        parts.append(QStringLiteral("%1 identical").arg(Identical));
        return parts.join(QStringLiteral(", "));
    }
};

// The operation on the phone in service mode: every block it holds, as set B.
int ReadSetB(CliPhoneSession& session, QList<EepromBlock>& blocks) {
    // The blocks leave through the parameter because the return value is the exit status that
    // RunPhoneSession expects from its operation.
    blocks = ReadAllPhoneBlocks(session.Link(), session.Progress("Reading", ProgressUnit::Numbers))
                 .Blocks;
    return ExitSuccess;
}

// How reading set B from the phone went.
struct PhoneRead {
    qint64 Ms = 0;
    LinkCounts Counts;
};

// Set B read from the phone. A link failure must not read as "the sets differ" (1). With
// --json the document takes the summary's place.
int ReadPhoneSide(const CliPhoneSettings& settings, bool json, QList<EepromBlock>& blocks,
                  PhoneRead& read) {
    // Started before the session, so the time reported covers all that RunPhoneSession does, not
    // just the transfer of blocks.
    QElapsedTimer clock;
    clock.start();
    ProgressReport report(StandardError(), StandardErrorIsTerminal(), settings.Level);
    const int status = RunPhoneSession(
        settings, report, [&](CliPhoneSession& session) { return ReadSetB(session, blocks); },
        &read.Counts);
    read.Ms = clock.elapsed();
    // After a failure there is no summary, as the count of blocks would describe a read that did
    // not finish.
    if (status == ExitSuccess && !json)
        report.Summary(WithRepeats(QStringLiteral("read %1 from the phone in %2")
                                       .arg(BlocksText(blocks.size()), DurationText(read.Ms)),
                                   read.Counts));
    // Statuses other than the link failure pass through unchanged. RunDiffCommand returns the
    // result as it is, so the renumbering has to happen here.
    return status == ExitLinkFailure ? ExitDiffLinkFailure : status;
}

// Only the numbers that differ or stand on one side, unless all are wanted; then the counts.
// phone: how reading B from the phone went.
int PrintBlockDiff(const QList<EepromBlock>& a, const QList<EepromBlock>& b, bool all, bool json,
                   std::optional<PhoneRead> phone = std::nullopt) {
    DiffCounts counts;
    QJsonArray rows;
    for (const NumberComparison& row : CompareBlockSets(a, b)) {
        // Counted before the skip below, so the totals include identical blocks even when their
        // rows are not shown.
        counts.Add(row.Outcome);
        if (!all && row.Outcome == NumberComparison::State::Identical)
            continue;
        // Text rows go out as they come; JSON rows are collected, since they must end up inside
        // one document with the totals.
        if (json)
            rows.append(RowJson(row));
        else
            StandardOutput() << DiffLine(row) << '\n';
    }
    if (json) {
        QJsonObject document{{"blocks", rows},
                             {"differ", counts.Different},
                             {"only_in_a", counts.OnlyInA},
                             {"only_in_b", counts.OnlyInB},
                             {"identical", counts.Identical}};
        // These two keys are present only when B came from a phone. The time is turned from
        // milliseconds to seconds: 1500 becomes 1.5.
        if (phone) {
            document.insert("retries", phone->Counts.Retries);
            document.insert("seconds", double(phone->Ms) / 1000.0);
        }
        PrintJson(document);
    } else {
        StandardOutput() << counts.Text() << Qt::endl;
    }
    // Depends on the counts alone, so neither --all nor --json changes the exit status.
    return counts.AllIdentical() ? ExitSuccess : ExitDifferent;
}

// What the diff command was told.
struct DiffArguments {
    QStringList FilesA;
    QStringList FilesB;                    // empty when B is read from the phone
    std::optional<CliPhoneSettings> Phone; // --port: B is every block of the phone there
    bool All = false;
    bool Json = false;
};

// Returns the exit status to end with, or nothing when the command should go on. `parsed` may be
// half filled when a status comes back, so it must not be used then.
std::optional<int> ParseDiffArguments(const QStringList& arguments, DiffArguments& parsed) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Compares two sets of blocks and prints one line per block number that is only in A,\n"
        "only in B, or different, with the number of differing bytes (a length difference\n"
        "counts its extra bytes) and the version of each; with --all also the identical\n"
        "ones. A last line counts them: \"3 differ, 2 only in A, 295 identical\".\n"
        "A and B are each a copy file, opened as list does. For sets of several files, name\n"
        "every file of A and give each file of B with --against. With --port, B is every\n"
        "block read from the phone on that port.\n"
        "Exit status 0 when all are identical, 1 when any differ, 2 when a file cannot be\n"
        "read; with --port also 3 when no phone answered and 4 on a phone link failure.");
    parser.addPositionalArgument("A", "The copy file (.eep, .bin or .txt) of set A.", "A");
    parser.addPositionalArgument("B", "The copy file of set B.", "B");
    const QCommandLineOption against(
        "against", "A copy file of set B; repeat it for several. All files named are then A.",
        "FILE");
    const QCommandLineOption all("all", "Print every block number, the identical ones too.");
    const QCommandLineOption json = JsonOption();
    parser.addOptions({against, all, json});
    const PhoneOptions phoneOptions(parser);
    if (const auto exitStatus = ParseCommandArguments(
            parser, "diff", arguments,
            {"dravemot-cli diff old.eep new.eep",
             "dravemot-cli diff a.eep a_52.bin --against b.eep --against b_60.txt",
             "dravemot-cli diff backup.eep --port /dev/ttyUSB0"}))
        return *exitStatus;
    parsed.All = parser.isSet(all);
    parsed.Json = parser.isSet(json);
    parsed.FilesA = parser.positionalArguments();
    parsed.FilesB = parser.values(against);
    // With a port, all the files named belong to A, so this branch returns before the rule of two
    // files below is applied.
    if (parser.isSet(QStringLiteral("port"))) {
        if (!parsed.FilesB.isEmpty())
            return FailUsage("diff", "give B either with --against or with --port, not both");
        if (parsed.FilesA.isEmpty())
            return FailUsage("diff", "no copy file given for A");
        // --port auto without an adapter is a port that cannot be opened, not "differ".
        if (const auto exitStatus = phoneOptions.Read(parser, "diff", parsed.Phone.emplace()))
            return *exitStatus == ExitLinkFailure ? ExitDiffLinkFailure : *exitStatus;
        return std::nullopt;
    }
    if (parsed.FilesB.isEmpty()) {
        // Without --against the split is by position, which is clear for exactly two files. Three
        // names could be divided in more than one way and are refused.
        if (parsed.FilesA.size() != 2)
            return FailUsage("diff", "give two copy files, A and B, or B with --against");
        // Moves the second name out of A: "old.eep new.eep" leaves old.eep in FilesA and puts
        // new.eep in FilesB.
        parsed.FilesB = {parsed.FilesA.takeLast()};
    }
    // Reached when --against was given but no file was named for A.
    if (parsed.FilesA.isEmpty())
        return FailUsage("diff", "no copy file given for A");
    return std::nullopt;
}

} // namespace

int RunDiffCommand(const QStringList& arguments) {
    DiffArguments parsed;
    if (const auto exitStatus = ParseDiffArguments(arguments, parsed))
        return *exitStatus;
    // A is opened before any phone session starts, so a wrong file name is reported without the
    // phone being put to work.
    const auto a = OpenCopyFiles(parsed.FilesA);
    if (!a)
        return ExitFailure;
    if (parsed.Phone) {
        QList<EepromBlock> phoneBlocks;
        PhoneRead read;
        if (const int status = ReadPhoneSide(*parsed.Phone, parsed.Json, phoneBlocks, read);
            status != ExitSuccess)
            return status;
        // Passing `read` is what adds the retries and the seconds to the JSON document.
        return PrintBlockDiff(*a, phoneBlocks, parsed.All, parsed.Json, read);
    }
    const auto b = OpenCopyFiles(parsed.FilesB);
    if (!b)
        return ExitFailure;
    return PrintBlockDiff(*a, *b, parsed.All, parsed.Json);
}
