// SPDX-License-Identifier: GPL-3.0-or-later
// One run of a transfer through a noisy line: the virtual phone, paced at 57,600 baud, spoils
// each byte with the probability given (flips and losses, seeded). A full read, or a full safe
// write (backup read, erase, write, verify) of a changed sample image. Prints one line, which
// run.sh gathers with the other runs into the table:
//   read  0.001  ok  15.87  12  2561
// transfer, probability, result (ok; failed: a link failure stood; wrong: it succeeded with
// other bytes than it must hold), wall seconds of the transfer, retries, exchanges.
// confirmed-read is the full read with every block read twice, as read --confirm does.
// Usage: dravemot-bench-noise read|confirmed-read|write PROBABILITY SEED [IMAGE]
#include "BenchSession.h"

#include "CopyFiles.h"
#include "Transfers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <optional>

namespace {

struct Run {
    QString Result = QStringLiteral("failed");
    double WallSeconds = 0;
    LinkCounts Counts;
};

// Every block changed, so that every block is written and read back.
QList<EepromBlock> Changed(QList<EepromBlock> blocks) {
    for (EepromBlock& block : blocks)
        block.BlockVer = quint8(block.BlockVer + 1);
    return blocks;
}

QList<EepromBlock> ById(QList<EepromBlock> blocks) {
    SortByBlockId(blocks);
    return blocks;
}

void Read(Session& session, const QList<EepromBlock>& image, Run& run) {
    const Measured measured = session.Measure([&](PhoneLink& link) {
        const FullReadResult read = ReadAllPhoneBlocks(link, {});
        run.Result = read.Blocks == image ? QStringLiteral("ok") : QStringLiteral("wrong");
    });
    run.WallSeconds = measured.WallSeconds;
}

void Write(Session& session, const QList<EepromBlock>& image, const QString& folder, Run& run) {
    WriteOrder order;
    order.Blocks = Changed(image);
    order.EraseAlways = true;
    order.BackupFileName = folder + QStringLiteral("/backup.eep");
    KeptBlocks unknown;
    QList<Mark> marks;
    const WriteOutcome outcome = session.PlannedWrite(order, unknown, marks);
    run.WallSeconds = marks.first().Until(marks.last()).WallSeconds;
    const bool written = outcome.End == WriteEnd::Written && outcome.Verify->Passed();
    // The backup is the only copy of what the erase took; the phone holds what it saved last.
    const bool right = ById(ReadEepromFile(order.BackupFileName).Blocks) == image &&
                       ById(ReadEepromFile(folder + QStringLiteral("/phone.eep")).Blocks) ==
                           ById(order.Blocks);
    run.Result = !written ? QStringLiteral("failed")
                 : right  ? QStringLiteral("ok")
                          : QStringLiteral("wrong");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QStringList transfers{"read", "confirmed-read", "write"};
    if (arguments.size() < 4 || !transfers.contains(arguments[1]))
        Quit(QStringLiteral("usage: dravemot-bench-noise read|confirmed-read|write PROBABILITY "
                            "SEED [IMAGE]"));
    const QString transfer = arguments[1];
    const QString probability = arguments[2];
    const QString image = arguments.value(4, VirtualPhone::SampleImage());
    const QList<EepromBlock> blocks = ById(ReadEepromFile(image).Blocks);
    const QTemporaryDir folder; // the phone's saved image and the backup
    QStringList phone{"--image", image, "--save", folder.filePath(QStringLiteral("phone.eep")),
                      "--pace", QString::number(Baud)};
    if (probability.toDouble() > 0)
        phone << "--noise" << probability + u':' + arguments[3];
    Run run;
    std::optional<Session> session;
    try {
        session.emplace(phone);
        session->Link().BeginCommand();
        session->Link().SetConfirmReads(transfer == u"confirmed-read");
        if (transfer != u"write")
            Read(*session, blocks, run);
        else
            Write(*session, blocks, folder.path(), run);
    } catch (const LinkError& error) {
        run.Result = QStringLiteral("failed");
        std::fprintf(stderr, "noise bench, %s at %s: %s: %s\n", qPrintable(transfer),
                     qPrintable(probability), qPrintable(error.Message()),
                     qPrintable(error.ReasonText()));
    }
    if (session)
        run.Counts = session->Link().CommandCounts();
    std::printf("%s\t%s\t%s\t%.2f\t%lld\t%lld\n", qPrintable(transfer), qPrintable(probability),
                qPrintable(run.Result), run.WallSeconds, run.Counts.Retries, run.Counts.Exchanges);
    std::fflush(stdout);
    // Ending the session checks that the phone saw no violation (else exit status 1).
    session.reset();
    return 0;
}
