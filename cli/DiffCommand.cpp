#include "BlockComparison.h"
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Commands.h"

namespace {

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
    case State::Different:
        break;
    }
    const int bytes = row.Difference.DifferingBytes;
    const QString differing = bytes == 1 ? QStringLiteral("1 byte differs")
                                         : QStringLiteral("%1 bytes differ").arg(bytes);
    QString line = QStringLiteral("%1\tdifferent\t%2\tversion %3 in A, %4 in B")
                       .arg(number, differing)
                       .arg(row.VersionA)
                       .arg(row.VersionB);
    if (row.Difference.LengthDiffers)
        line += QStringLiteral("\tlength %1 in A, %2 in B").arg(row.LengthA).arg(row.LengthB);
    return line;
}

// Set B read from the phone. A link failure must not read as "the sets differ" (1).
int ReadPhoneSide(const CliPhoneSettings& settings, QList<EepromBlock>& blocks) {
    const int status = RunPhoneSession(settings, [&](CliPhoneSession& session) {
        blocks = ReadAllPhoneBlocks(session.Link(), session.Progress("Reading...")).Blocks;
        return ExitSuccess;
    });
    return status == ExitLinkFailure ? ExitDiffLinkFailure : status;
}

int PrintBlockDiff(const QList<EepromBlock>& a, const QList<EepromBlock>& b) {
    bool allIdentical = true;
    for (const NumberComparison& row : CompareBlockSets(a, b)) {
        StandardOutput() << DiffLine(row) << '\n';
        allIdentical = allIdentical && row.Outcome == NumberComparison::State::Identical;
    }
    return allIdentical ? ExitSuccess : ExitDifferent;
}

} // namespace

int RunDiffCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Compares two sets of blocks and prints one line per block number found in either:\n"
        "only in A, only in B, identical, or different with the number of differing bytes\n"
        "(a length difference counts its extra bytes) and the version of each.\n"
        "A and B are each a copy file, opened as list does. For sets of several files, name\n"
        "every file of A and give each file of B with --against:\n"
        "  dravemot-cli diff a.eep a_52.bin --against b.eep --against b_60.txt\n"
        "With --port, B is every block read from the phone on that port:\n"
        "  dravemot-cli diff backup.eep --port /dev/ttyUSB0\n"
        "Exit status 0 when all are identical, 1 when any differ, 2 when a file cannot be\n"
        "read; with --port also 3 when no phone answered and 4 on a phone link failure.");
    parser.addPositionalArgument("A", "The copy file (.eep, .bin or .txt) of set A.", "A");
    parser.addPositionalArgument("B", "The copy file of set B.", "B");
    const QCommandLineOption against(
        "against", "A copy file of set B; repeat it for several. All files named are then A.",
        "FILE");
    parser.addOption(against);
    const PhoneOptions phoneOptions(parser);
    if (const auto exitStatus = ParseCommandArguments(parser, "diff", arguments))
        return *exitStatus;

    QStringList filesA = parser.positionalArguments();
    QStringList filesB = parser.values(against);
    const bool fromPhone = parser.isSet(QStringLiteral("port"));
    if (fromPhone) {
        if (!filesB.isEmpty())
            return FailUsage("diff", "give B either with --against or with --port, not both");
        if (filesA.isEmpty())
            return FailUsage("diff", "no copy file given for A");
        CliPhoneSettings settings;
        if (const auto exitStatus = phoneOptions.Read(parser, "diff", settings))
            return *exitStatus;
        const auto a = OpenCopyFiles(filesA);
        if (!a)
            return ExitFailure;
        QList<EepromBlock> phoneBlocks;
        if (const int status = ReadPhoneSide(settings, phoneBlocks); status != ExitSuccess)
            return status;
        return PrintBlockDiff(*a, phoneBlocks);
    }
    if (filesB.isEmpty()) {
        if (filesA.size() != 2)
            return FailUsage("diff", "give two copy files, A and B, or B with --against");
        filesB = {filesA.takeLast()};
    }
    if (filesA.isEmpty())
        return FailUsage("diff", "no copy file given for A");

    const auto a = OpenCopyFiles(filesA);
    if (!a)
        return ExitFailure;
    const auto b = OpenCopyFiles(filesB);
    if (!b)
        return ExitFailure;
    return PrintBlockDiff(*a, *b);
}
