// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "PhoneLink.h"

#include <QList>
#include <QString>
#include <QStringList>

// One table of line faults, run through the window and through dravemot-cli. Each row aims
// one or more faults of the virtual phone at a moment of a command and says how the command
// must end and what must be left behind.

enum class Moment {
    Init,          // window: "Init"; cli: info
    FullRead,      // window: Load; cli: read -o OUT (no OUT before)
    SelectedRead,  // window: Load with "Use selected"; cli: read --blocks (an OUT before)
    FullWrite,     // window: Save; cli: write FILE
    SelectedWrite, // window: Save with "Use selected"; cli: write FILE --blocks
};

// The longest wait that the fault makes run out to its bound.
enum class Spent { Nothing, Reply, SlowReply };

// The cli's exit statuses, which name the three endings.
constexpr int Succeeds = 0;
constexpr int LinkFails = 1; // the message box / standard error: message, then reason
constexpr int NoPhone = 3;   // silence in the window: "Stopped." and "Init" again

struct FaultRow {
    const char* Name;
    QStringList Faults; // --fault arguments, KIND:REQUEST:N[:ARG]
    // Requests sent again after a failed reply: 0 is the literal protocol, whose traffic the
    // rows without retries pin down.
    int Retries = 0;
    Moment At;
    int CliExit;
    QString Message = {}; // first line, exact (PORT: the port's name); empty: no message at all
    QString Reason = {};  // how the second line begins; "a|b": either
    Spent Waited = Spent::Nothing;
    // Selected read: how many listed blocks were read before the failure. Writes: how many
    // blocks of those to be written reached the phone (it keeps each one at its OK).
    int Done = 0;
    bool Erased = false;        // full write: the phone was erased before the failure
    QList<qint16> LeftOut = {}; // full read: blocks that the fault hides from the read
    QString PhoneName = QStringLiteral("VirtualPhone"); // Init: what identification shows
    QString SwVersion = QStringLiteral("45");
    int Repeated = 0; // with retries: the requests at least sent again
};

const QList<FaultRow>& FaultRows();

// The blocks that each moment works on.
// Selected read: these numbers of the sample image, in this order.
QList<qint16> SelectedReadIds();
// Writes: six blocks of two data pieces each, three in each area, in number order.
QList<EepromBlock> BlocksToWrite();
// Selected write: these positions of BlocksToWrite().
QList<int> SelectedWritePositions();
QList<EepromBlock> SelectedBlocksToWrite();

// What the phone's image must hold after the row: the blocks written so far, on top of the
// erased or the untouched image.
QList<EepromBlock> ExpectedImage(const FaultRow& row, const QList<EepromBlock>& before);
// True when the row writes nothing: the phone's saved image must stay byte for byte.
bool NothingWritten(const FaultRow& row);

// What a write that the row makes fail says of the phone afterwards, before each front end's
// words on how to finish it.
QString UnfinishedWriteFacts(const FaultRow& row);
// True when the row's write leaves the phone half-written: erased, or a block written or
// broken off in the middle.
bool LeavesHalfWritten(const FaultRow& row);

// The bound spent by the row under these bounds, plus a generous allowance for the rest of
// the command: a command that takes longer has waited past its bound.
int LongestExpectedMs(const FaultRow& row, const LinkBounds& bounds);

// True when the text ("read 300 blocks in T s, 3 requests repeated after line errors") tells
// of as many repeated requests as the row needs at least (a busy machine may add one of its
// own), and of none without retries.
bool RepeatsFit(const FaultRow& row, const QString& text);
// The text without what it tells of repeated requests.
QString WithoutRepeats(QString text);

// The first line of the row's message on this port.
QString FirstLine(const FaultRow& row, const QString& port);

// True when the second line of the message begins with one of the row's reasons.
bool ReasonFits(const FaultRow& row, const QString& line);
// The window's line of the reason: the same in plain words, a whole sentence without the names
// of the queries.
bool WindowReasonFits(const FaultRow& row, const QString& line);

// Phone options for the row: --fault for each fault.
QStringList FaultOptions(const FaultRow& row);

// Blocks by number, for comparisons that do not depend on store order.
QList<EepromBlock> ById(QList<EepromBlock> blocks);
QList<EepromBlock> Without(QList<EepromBlock> blocks, const QList<qint16>& ids);
