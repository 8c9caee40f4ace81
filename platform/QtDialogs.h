// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

#include <functional>

class QWidget;

// The captions of one dialog's buttons, each with an Alt letter of its own, marked as Qt marks
// one ("&Write the 3 changed blocks", "&Erase and write all 300", "&Cancel"): the first letter
// of a word not taken by an earlier button, else any letter not taken.
QStringList WithAltLetters(const QStringList& captions);

// Dialogs with QFileDialog and QMessageBox. The rewrite prompt is the window's own
// dialog, so it comes in as a function.
class QtDialogs : public Dialogs {
public:
    using RewriteAsker = std::function<PromptAnswer(const QString& question)>;

    QtDialogs(QWidget* parent, RewriteAsker askRewrite);

    QStringList AskOpenFileNames(const QString& title, const QString& filter) override;
    QString AskSaveFileName(const QString& title, const QString& filter,
                            const QString& defaultSuffix) override;
    void ShowMessage(MessageIcon icon, const QString& title, const QString& text) override;
    bool ConfirmYesNo(const QString& title, const QString& text) override;
    bool ConfirmRisk(const QString& title, const QString& text) override;
    int AskChoice(MessageIcon icon, const QString& title, const ChoiceQuestion& question) override;
    PromptAnswer AskRewrite(const QString& question) override;
    SaveAnswer AskSaveChanges(const QString& title, const QString& text) override;

    // Where the next open or save dialog starts.
    QString StartFolder() const { return m_directory; }
    void SetStartFolder(const QString& folder) { m_directory = folder; }

private:
    void RememberFolderOf(const QString& fileName);

    QWidget* m_parent;
    RewriteAsker m_askRewrite;
    QString m_directory; // the folder of the last file opened or saved
};
