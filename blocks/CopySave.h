// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileOutcome.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <vector>

// One save of one or more files, all or nothing. Every file is first written whole under a
// new name beside its target; only when all are complete do they replace their targets, and
// a failure on the way puts back every target already replaced. No file stays open between
// the steps, so a save of thousands of files needs one handle at a time.
class CopySave {
public:
    CopySave() = default;
    ~CopySave(); // removes every new file that was not committed
    CopySave(const CopySave&) = delete;
    CopySave& operator=(const CopySave&) = delete;

    // Creates an empty new file beside each target, so that a target that cannot be written
    // fails before any other work is done. A target that exists and is not a regular file, or
    // is read-only, is refused. A target named twice is created once.
    FileOutcome Create(const QStringList& targets);
    // Writes the pieces, in order, as the whole new content of a created target.
    FileOutcome Write(const QString& target, const QByteArrayList& pieces);
    // Replaces every written target by its new content; a created target that was not
    // written keeps its old file. On failure every target is as it was before.
    FileOutcome Commit();

    // For a file that must be new: creates its empty new file beside the target, refusing a
    // target that exists, also as a link (*exists is then set).
    FileOutcome CreateNew(const QString& target, bool* exists = nullptr);
    // Gives the one target created by CreateNew() and written its content as a new file, whole
    // or not at all. When a file of its name has come meanwhile (another program saving under
    // the same name), nothing is replaced: it fails and sets *exists.
    FileOutcome CommitAsNew(bool* exists = nullptr);

private:
    struct Entry {
        QString Target;     // as the caller named it, for messages
        QString RealTarget; // the file a link named Target points to, else Target
        QString NewName;    // the new content, beside RealTarget
        QString AsideName;  // a copy of the old content while several are committed
        bool Written = false;
        bool Committed = false;
    };

    Entry* Find(const QString& target);
    FileOutcome CommitSeveral(const std::vector<Entry*>& written);
    // Puts the old content back into every target that was replaced; the trouble, if any.
    QString RollBack();
    // Ends the save: every new file and every aside copy is removed.
    void Drop();

    std::vector<Entry> m_entries; // in creation order
};
