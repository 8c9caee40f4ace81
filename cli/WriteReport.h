// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneWrite.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What the write command tells of a write and of its dry run: the result word of its JSON, its
// exit status, the plan's lines, and the objects of its JSON that belong to the write.

// How a write ended, as a script needs to know it: where the phone stands.
enum class WriteResult {
    Planned,        // --dry-run: the plan, nothing written
    Written,        // every block written (and read back as written, unless --no-verify)
    NothingChanged, // the phone already held the files' blocks
    VerifyFailed,   // every block written, but blocks read back differ
    Unverified,     // every block written; the verify was broken off before a block differed
    Unfinished,     // stopped or failed after the erase or a block: the phone is half-written
    Stopped,        // a signal stopped it before anything was written
    Failed,         // a link failure before anything was written
    Refused,        // the files cannot be written; nothing was sent
    BackupFailed,   // the backup could not be saved; nothing was written
    Cancelled,      // a question was answered No; the tool's options never do
};

WriteResult ResultOf(const WriteOutcome& outcome);
// "verify_failed": the word of the JSON's result.
QString ResultName(WriteResult result);

// The results the write command gives, each with its meaning, as its help and the manual page
// list them (Cancelled is never given).
struct WriteResultRow {
    WriteResult Result;
    const char* Meaning;
};
extern const QList<WriteResultRow> WriteResultRows;
// "The result of write --json is one of:" and the rows, wrapped for a terminal.
QString WriteResultsText();

// The exit status a write's end calls for. signal: the first SIGINT or SIGTERM that came, 0
// when none did; a write it stopped ends with 128 + the signal, as every phone command does.
int WriteExitStatus(const WriteOutcome& outcome, int signal);

// A block that did not read back as written: block_id, differs (missing, number, length,
// version, data), offset (of the first differing byte, null when none), expected and read
// (the block's block_id, version, length and the byte at offset; read null when missing).
QJsonObject MismatchJson(const BlockMismatch& mismatch);

// "all" or "selected".
QString ModeName(WriteMode mode);
// "changed data": why the plan sends the block.
QString ChangeText(BlockChange change);
// The plan as text: one line per block sent ("52\tchanged data"), one per block the erase
// removes ("4321\tremoved by the erase"), then what it does in a line of the summary's form
// ("would write 3 blocks, 297 already as in the file, no erase; ..."). keepBackup: a backup
// is wanted (--no-backup not given).
QStringList PlanLines(const WritePlan& plan, bool keepBackup);
// The plan's own fields of the dry run's JSON: mode, erase, blocks (block_id and why each),
// unchanged, removed, backup_blocks, verify.
QJsonObject PlanJson(const WritePlan& plan);
