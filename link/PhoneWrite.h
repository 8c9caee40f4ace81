// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "KeptBlocks.h"
#include "LinkError.h"
#include "PhoneBackups.h"
#include "Transfers.h"
#include "WritePlan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PhoneLink;

// Writing the phone's list into the phone, planned before a byte is sent: refusals, what the
// phone holds (the kept blocks or a backup read), the backup of what the write replaces, the
// shorter way when every block of the phone is in the list, the write, and the verify that
// reads back every block written. Both front ends run it; they only answer its questions and
// show its progress and texts.

// What the front end wants written.
struct WriteOrder {
    WriteMode Mode = WriteMode::All; // All: the phone's whole list; Selected: these, no erase
    QList<EepromBlock> Blocks;       // the phone's list, or the chosen blocks, in store order
    bool Verify = true;
    // Full write: erase and write every block whatever the phone holds, asking nothing (the
    // tool's --erase); the phone is read first only for the backup.
    bool EraseAlways = false;
    bool KeepBackup = true;
    QString BackupFileName; // empty: a new file in BackupFolder()
    QString PhoneName;      // names that new file
    // Saved at once as a recovery copy in BackupFolder() when the write leaves the phone
    // half-written: the list that the phone was to get (the window's whole phone's list).
    std::optional<QList<EepromBlock>> RecoveryCopyOf;
};

// The questions; the front end asks them (dialogs in the window, options in the tool).
class WriteQuestions {
public:
    enum class BackupAnswer { ReadFirst, WithoutBackup, Cancel };
    enum class WayAnswer { ChangedOnly, EraseAll, Cancel };

    virtual ~WriteQuestions() = default;
    // Full write, the phone's blocks unknown: BackupChoice(), answers in BackupAnswer order.
    // After ReadFirst an erase is asked for again, with what the read found.
    virtual BackupAnswer AskBackup(const WriteChoice& choice) = 0;
    // Full write, the shorter way possible: WayChoice(), answers in WayAnswer order.
    virtual WayAnswer AskWay(const WriteChoice& choice) = 0;
    // Full write, the phone's blocks known and an erase needed: EraseQuestion() with the blocks
    // only the erase removes and the backup saved of them, Yes/No with No the default; true
    // for Yes.
    virtual bool AskErase(const QString& question) = 0;
};

enum class WritePhase { Reading, Writing, Verifying };
// "Reading...", "Writing...", "Verifying...": the status text of a phase.
QString PhaseText(WritePhase phase);

struct WriteHooks {
    // How far the phase is: value of maximum blocks (or numbers, for a full backup read).
    std::function<void(WritePhase phase, int value, int maximum)> Progress;
    // Looked at after each block of every phase (and after the garbage collection).
    std::function<bool()> ShouldStop;
    // Each block read, written or read back, as soon as it is.
    std::function<void(WritePhase phase, const EepromBlock& block)> BlockDone;
    // The backup was saved, before anything is written (and before the erase question).
    std::function<void(const QString& fileName, int blocks)> BackupSaved;
};

enum class WriteEnd {
    Refused,        // Message says why; nothing was sent
    Cancelled,      // a question was answered Cancel or No; nothing was written
    NothingChanged, // the phone already holds the list; nothing was written
    BackupFailed,   // Message says why (BackupProblem what kind); nothing was written
    Stopped,        // ShouldStop said so in Phase
    Failed,         // a LinkError in Phase: Error
    Written,        // every block written; see Verify
};

struct VerifyResult {
    int Checked = 0;                 // blocks read back
    int Total = 0;                   // blocks to read back: one per number written
    QList<BlockMismatch> Mismatches; // each block that differs
    bool Stopped = false;            // by Stop or a link failure, before every block was read back

    bool Passed() const { return !Stopped && Mismatches.isEmpty(); }
};

struct WriteOutcome {
    WriteEnd End = WriteEnd::Refused;
    WritePhase Phase = WritePhase::Reading; // the phase it ended in
    QString Message;                        // Refused, BackupFailed
    WriteMode Mode = WriteMode::All;
    bool ShorterWay = false; // a full write of only the changed blocks, without an erase
    int ListCount = 0;       // blocks of the order
    int ToWrite = 0;         // blocks the write set out to write
    int Unchanged = 0;       // shorter way: blocks the phone already held as they are
    WriteProgress Done;      // erased, and blocks written
    QString BackupFile;      // empty: no backup kept
    int BackupCount = 0;
    // BackupFailed before the phone was read: why the backup could not be saved.
    BackupCheck::Problem BackupProblem = BackupCheck::Problem::None;
    QString RecoveryFile;               // the recovery copy saved of a half-written phone's list
    QString RecoveryProblem;            // why it could not be saved
    std::optional<VerifyResult> Verify; // when the verify ran
    std::optional<LinkError> Error;     // Failed: what ended it
};

// Where a write left the phone.
enum class WriteLeft {
    AsBefore,    // nothing was erased or written
    HalfWritten, // stopped or failed after the erase or a block: the write must be finished
    Whole,       // the write ran to its end (a verify may have stopped after it)
};
WriteLeft PhoneLeftBy(const WriteOutcome& outcome);

class PhoneWrite {
public:
    PhoneWrite(PhoneLink& link, WriteQuestions& questions, WriteHooks hooks = {});

    // Runs the write. kept is what the session knows of the phone: a backup read fills it, the
    // first write request empties it, and a verified write leaves in it what the phone then
    // holds. A link failure ends it as Failed, with its error and how far the write came.
    const WriteOutcome& Run(const WriteOrder& order, KeptBlocks& kept);
    // What Run() would send, decided by Run()'s own steps: the refusals, the phone's blocks
    // learnt as Run() learns them and the questions asked. The phone is read also where Run()
    // would not (a write without a backup), so that the change of every block is known; no
    // backup is saved and no write request sent. Nothing when the write would end before it
    // sends a block (nothing to send is a plan), or when the link failed: Outcome() then says
    // why.
    std::optional<WritePlan> Plan(const WriteOrder& order, KeptBlocks& kept);
    const WriteOutcome& Outcome() const { return m_outcome; }

private:
    enum class Planning { ForRun, DryRun };
    // The plan with what carrying it out needs besides.
    struct Decision {
        WritePlan Plan;
        QList<EepromBlock> Replaced; // what the backup saves
        KeptBlocks After;            // what the phone holds once the blocks are sent
    };
    // False when the write ends before the phone is reached (End() was called).
    bool Begin(const WriteOrder& order);
    // Runs the steps; a LinkError ends the write as Failed, noted in the outcome.
    void Guarded(const WriteOrder& order, const std::function<void()>& steps);
    // Nothing when the write ends before it sends a block (End() was called).
    std::optional<Decision> Decide(const WriteOrder& order, KeptBlocks& kept, Planning planning);
    std::optional<Decision> DecideFull(const WriteOrder& order, KeptBlocks& kept,
                                       Planning planning);
    std::optional<Decision> DecideSelected(const WriteOrder& order, KeptBlocks& kept,
                                           Planning planning);
    void Carry(const WriteOrder& order, const Decision& decision, KeptBlocks& kept);
    struct PhoneKnowledge {
        std::optional<QList<EepromBlock>> Blocks; // what the phone holds, when known
        bool EraseAgreed = false;                 // the user has said yes to an erase
        bool Ended = false;                       // cancelled or stopped: End() was called
    };
    // The kept blocks, or a backup read when the user wants one (a dry run always reads).
    PhoneKnowledge LearnPhone(const WriteOrder& order, KeptBlocks& kept, Planning planning);
    WriteQuestions::BackupAnswer AskBackup(const WriteOrder& order, const KeptBlocks& kept,
                                           Planning planning);
    // True to erase and write all, false for the changed blocks only (none: nothing to send);
    // nothing when the write ends here (End() was called).
    std::optional<bool> DecideErase(const WriteOrder& order, const PhoneKnowledge& phone,
                                    const ShorterWay& way, Planning planning);
    // Saves the backup once; false (End() called) when it cannot be saved.
    bool SaveBackupOf(const WriteOrder& order, const QList<EepromBlock>& blocks);
    // after: what the phone holds once the blocks are written; what the verify reads back is
    // kept on top of it.
    void Write(WriteMode mode, const QList<EepromBlock>& blocks, bool verify, KeptBlocks& kept,
               KeptBlocks after);
    void VerifyWritten(const QList<EepromBlock>& blocks, KeptBlocks& kept, KeptBlocks after);
    // Writes the block again and reads it back: what the phone then holds.
    std::optional<EepromBlock> WriteOnceMore(const EepromBlock& block);
    void SaveRecoveryCopy(const WriteOrder& order);
    TransferHooks PhaseHooks(WritePhase phase);
    void End(WriteEnd end, const QString& message = {});

    PhoneLink& m_link;
    WriteQuestions& m_questions;
    WriteHooks m_hooks;
    WriteOutcome m_outcome;
};

// What the front ends show afterwards; each adds its own words for what to do next.

// "Backup of the phone's 300 blocks: FILE"
QString BackupText(const WriteOutcome& outcome);
QString BackupText(const QString& fileName, int blocks);
// "The phone already holds the 300 blocks of the phone's list: nothing was written."
QString NothingChangedText(const WriteOutcome& outcome);
// Where a write that stopped or failed left the phone; empty when the write itself ran to its
// end or never began. "The phone was erased and 86 of 300 blocks were written; block 5012 may
// be written in part."
QString UnfinishedFacts(const WriteOutcome& outcome);
// "Verified: 300 of 300 blocks as written.", or the heading of a stopped or failed verify
// followed by one line per block that differs.
QStringList VerifyLines(const VerifyResult& verify);
