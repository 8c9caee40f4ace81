// SPDX-License-Identifier: GPL-3.0-or-later
// The two transfers through the real serial port code against the virtual phone on a
// pseudo-terminal: paced at the line's speed against the wire time of the bytes that
// crossed, and unpaced for the program's own cost per exchange. Then the planned write: the
// verify against the wire time of what it reads back, a restore onto a phone that differs in
// three blocks by the shorter way against erasing and writing all, and the whole round trip
// of backup, write and verify.
#include "BenchSession.h"

#include "CopyFiles.h"
#include "Transfers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Gathers the measurements of three runs and then prints them as rows, each with a target or with
// none. RunTransfers reads the phone's blocks and writes the same ones back in one session, and
// main calls it once paced and once unpaced. RunRestores runs between the two on a phone that
// starts from a changed copy of the image. The paced full write is the yardstick for the restores,
// so PrintPlanned needs the results of both paced runs. A step that goes off plan ends in Quit,
// through Expect or through main's handler for LinkError.
constexpr double TargetWireRatio = 1.04;
// The printed rows spell these limits out as text, such as "<= 3 %" for 0.03, so a limit changed
// here must be changed in its row too.
constexpr double TargetProcessorShare = 0.03;
constexpr double TargetVerifyRatio = 1.05;
constexpr double TargetShorterShare = 0.1;

// Three blocks changed: a byte, a version, a length.
QList<EepromBlock> ThreeChanged(QList<EepromBlock> blocks) {
    // The indexes are positions in the list, not block numbers, so the image needs at least 291
    // blocks. XOR with a mask that is not zero changes any byte: 0x00 becomes 0x5A.
    blocks[10].Data[0] = char(blocks[10].Data[0] ^ 0x5A);
    // The version wraps from 255 to 0, which still differs from the old one.
    blocks[150].BlockVer = quint8(blocks[150].BlockVer + 1);
    // Only a block that holds data gets shorter here, so the block at 290 must not be empty.
    blocks[290].Data.chop(1);
    return blocks;
}

// Write and Verify are two stretches of one planned write, cut at its marks; Read is measured on
// its own before them.
struct Transfers {
    Measured Read;
    Measured Write;  // erase and write all, as the full write always did
    Measured Verify; // the blocks of that write read back
};

// Guards the figures: a run that took another way than planned would give a time for other work.
// The text of what is put into the middle of the message.
void Expect(bool fine, const char* what) {
    if (!fine)
        Quit(QStringLiteral("the %1 did not run as planned").arg(QLatin1String(what)));
}

// The options decide whether the phone is paced; the steps are the same either way. Read and write
// share one session.
Transfers RunTransfers(const QStringList& phoneOptions) {
    Session session(phoneOptions);
    QList<EepromBlock> blocks;
    Transfers measured;
    measured.Read = session.Measure([&](PhoneLink& link) {
        FullReadResult read = ReadAllPhoneBlocks(link, {});
        Expect(read.End == TransferEnd::Finished && !read.Blocks.isEmpty(), "full read");
        blocks = read.Blocks;
    });
    // The planner's erase-and-write-all sends what the full write always sent.
    WriteOrder order;
    // These are the blocks the phone already holds, so a comparison would find nothing to send;
    // EraseAlways makes the write send them all the same.
    order.Blocks = blocks;
    order.EraseAlways = true;
    order.KeepBackup = false;
    // Starts empty: nothing is known of the phone from an earlier read.
    KeptBlocks unknown;
    QList<Mark> marks;
    const WriteOutcome outcome = session.PlannedWrite(order, unknown, marks);
    // The end is tested before Verify is used, and the count of marks before they are indexed
    // below. The order leaves its Verify setting at the default, which therefore has to ask for a
    // verify.
    Expect(outcome.End == WriteEnd::Written && outcome.Verify->Passed() && marks.size() == 4,
           "full write");
    // The write lies between the second and third mark and the verify between the third and
    // fourth. What comes before the second mark is in neither figure.
    measured.Write = marks[1].Until(marks[2]);
    measured.Verify = marks[2].Until(marks[3]);
    return measured;
}

struct Restores {
    Measured ShorterWay; // the phone's blocks kept from this session: only the 3 changed
    Measured RoundTrip;  // backup read, the 3 changed blocks, their verify
};

Restores RunRestores(const QString& image, const QStringList& pacing, const QString& folder) {
    const QList<EepromBlock> blocks = ReadEepromFile(image).Blocks;
    const QString changed = folder + QStringLiteral("/changed.eep");
    Expect(WriteEepromFile(changed, ThreeChanged(blocks)).Ok(), "changed image");
    const QStringList phone = QStringList{QStringLiteral("--image"), changed} + pacing;
    // One order serves both restores, so the second has to set again the switches that the first
    // turned off.
    WriteOrder order;
    order.Blocks = blocks;
    Restores measured;
    {
        // The inner scope ends this session before the next one is opened.
        Session session(phone);
        KeptBlocks kept;
        // Must equal the blocks in the changed image the phone starts from, since the planner
        // relies on it to find the three that differ.
        kept.KeepFullRead(ThreeChanged(blocks));
        order.Verify = false;
        order.KeepBackup = false;
        // Taken outside PlannedWrite, so its planning counts towards the time as well.
        const Mark before = session.Now();
        QList<Mark> marks;
        const WriteOutcome outcome = session.PlannedWrite(order, kept, marks);
        Expect(outcome.ShorterWay && outcome.Done.Written == 3, "shorter way");
        measured.ShorterWay = before.Until(session.Now());
    }
    Session session(phone);
    // With nothing kept, the planner has to learn the phone's blocks during this call, and the
    // backup read brings them in. The shorter way is still expected.
    KeptBlocks unknown;
    order.Verify = true;
    order.KeepBackup = true;
    order.BackupFileName = folder + QStringLiteral("/backup.eep");
    QList<Mark> marks;
    const WriteOutcome outcome = session.PlannedWrite(order, unknown, marks);
    Expect(outcome.ShorterWay && outcome.Verify->Passed() && outcome.BackupCount > 0, "round trip");
    // Spans all stages, however many marks there are.
    measured.RoundTrip = marks.first().Until(marks.last());
    return measured;
}

QString Seconds(double s) {
    return QStringLiteral("%1 s").arg(s, 0, 'f', 2);
}

void PrintPaced(const QString& name, const Measured& m) {
    const double wire = m.Line.WireSeconds();
    // For example, 0.6 s of processor time in 30 s of wall time is a share of 0.02, printed as
    // 2.00 % and within the target.
    const double share = m.ProcessorSeconds / m.WallSeconds;
    PrintRow(name + QStringLiteral(", paced: wall / wire time"),
             Seconds(m.WallSeconds) + QStringLiteral(" wall"),
             QStringLiteral("%1 wire (%L2 bytes)").arg(Seconds(wire)).arg(m.Line.Bytes),
             Ratio(m.WallSeconds / wire), QStringLiteral("<= 1.04x"),
             m.WallSeconds / wire <= TargetWireRatio);
    PrintRow(name + QStringLiteral(", paced: processor / wall time"),
             Seconds(m.ProcessorSeconds) + QStringLiteral(" processor"),
             Seconds(m.WallSeconds) + QStringLiteral(" wall"),
             QStringLiteral("%1 %").arg(100 * share, 0, 'f', 2), QStringLiteral("<= 3 %"),
             share <= TargetProcessorShare);
    // A row without a verdict, for information only. The cast keeps the fraction: 7 reads in 2
    // exchanges give 3.5.
    PrintRow(
        name + QStringLiteral(", paced: reads per exchange, processor time per read"),
        QStringLiteral("%1 reads").arg(double(m.Line.Reads) / m.Line.Exchanges, 0, 'f', 1),
        QStringLiteral("%1 us per read").arg(m.ProcessorSeconds / m.Line.Reads * 1e6, 0, 'f', 1),
        QString(), QString(), std::nullopt);
}

void PrintPlanned(const Transfers& paced, const Restores& restores) {
    const Measured& verify = paced.Verify;
    const double verifyRatio = verify.WallSeconds / verify.Line.WireSeconds();
    PrintRow(QStringLiteral("verify of the full write, paced: wall / wire time of the read-back"),
             Seconds(verify.WallSeconds) + QStringLiteral(" wall"),
             QStringLiteral("%1 wire (%L2 bytes)")
                 .arg(Seconds(verify.Line.WireSeconds()))
                 .arg(verify.Line.Bytes),
             Ratio(verifyRatio), QStringLiteral("<= 1.05x"), verifyRatio <= TargetVerifyRatio);
    // The two stretches meet at one mark, so their sum is the unbroken time from the start of the
    // write to the end of the verify. A write of 40 s and a verify of 30 s give 1.75x.
    const double both = paced.Write.WallSeconds + verify.WallSeconds;
    PrintRow(QStringLiteral("full write + verify, paced: wall / the write's own wall time"),
             Seconds(both) + QStringLiteral(" wall"),
             Seconds(paced.Write.WallSeconds) + QStringLiteral(" write"),
             Ratio(both / paced.Write.WallSeconds), QString(), std::nullopt);
    // For example, 2 s against a full write of 40 s is 0.05, inside the limit of 0.1.
    const double shorter = restores.ShorterWay.WallSeconds / paced.Write.WallSeconds;
    PrintRow(QStringLiteral("restore onto a phone 3 blocks apart, paced: changed blocks only / "
                            "erase and write all"),
             Seconds(restores.ShorterWay.WallSeconds) + QStringLiteral(" wall"),
             Seconds(paced.Write.WallSeconds) + QStringLiteral(" wall"), Ratio(shorter),
             QStringLiteral("<= 0.1x"), shorter <= TargetShorterShare);
    // The divisor is the write alone, without any backup or verify, so the ratio sets a complete
    // restore against the barest full write.
    const double roundTrip = restores.RoundTrip.WallSeconds / paced.Write.WallSeconds;
    PrintRow(QStringLiteral("the same restore, paced: backup read + write + verify / bare erase "
                            "and write all"),
             Seconds(restores.RoundTrip.WallSeconds) + QStringLiteral(" wall"),
             Seconds(paced.Write.WallSeconds) + QStringLiteral(" wall"), Ratio(roundTrip),
             QString(), std::nullopt);
}

void PrintUnpaced(const QString& name, const Measured& m) {
    const int exchanges = m.Line.Exchanges;
    // Worked out from the traffic that was counted, not from the clock, so it holds for an unpaced
    // run too. With 0.005 s of wire time per exchange the line would carry 200 exchanges a second.
    const double wirePerExchange = m.Line.WireSeconds() / exchanges;
    PrintRow(name + QStringLiteral(", unpaced: exchanges per second"),
             QStringLiteral("%L1 /s").arg(exchanges / m.WallSeconds, 0, 'f', 0),
             QStringLiteral("%L1 /s at 57,600 baud").arg(1 / wirePerExchange, 0, 'f', 0), QString(),
             QString(), std::nullopt);
    // Processor time leaves out waiting for the phone. 50 us against 5,000 us of wire time gives a
    // ratio of 0.01.
    const double ownPerExchange = m.ProcessorSeconds / exchanges;
    PrintRow(name + QStringLiteral(", unpaced: own processor time per exchange"),
             QStringLiteral("%1 us").arg(ownPerExchange * 1e6, 0, 'f', 1),
             QStringLiteral("%1 us wire").arg(wirePerExchange * 1e6, 0, 'f', 0),
             Ratio(ownPerExchange / wirePerExchange), QString(), std::nullopt);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString image = arguments.value(1, VirtualPhone::SampleImage());
    const QStringList imageOption{QStringLiteral("--image"), image};
    // Leaving this option out is what makes the last run unpaced.
    const QStringList pacing{QStringLiteral("--pace"), QString::number(Baud)};
    // Declared outside the try block so that the folder outlasts every session; it is removed when
    // main returns.
    const QTemporaryDir folder; // the changed image and the round trip's backup
    try {
        // All runs finish before the first row is printed, so a link error in any of them leaves
        // no half table.
        const Transfers paced = RunTransfers(imageOption + pacing);
        const Restores restores = RunRestores(image, pacing, folder.path());
        const Transfers unpaced = RunTransfers(imageOption);
        PrintPaced(QStringLiteral("full read"), paced.Read);
        PrintPaced(QStringLiteral("full write"), paced.Write);
        PrintPlanned(paced, restores);
        PrintUnpaced(QStringLiteral("full read"), unpaced.Read);
        PrintUnpaced(QStringLiteral("full write"), unpaced.Write);
    } catch (const LinkError& error) {
        Quit(error.Message() + QStringLiteral(": ") + error.ReasonText());
    }
    return 0;
}
