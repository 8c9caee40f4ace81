// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

#include <functional>
#include <memory>

class QFileDialog;
class QMessageBox;
class QWidget;

// The captions of one dialog's buttons, each with an Alt letter of its own, marked as Qt marks
// one ("&Write the 3 changed blocks", "&Erase and write all 300", "&Cancel"): the first letter
// of a word not taken by an earlier button, else any letter not taken.
QStringList WithAltLetters(const QStringList& captions);

// Dialogs with QFileDialog and QMessageBox, shown without waiting for them. The rewrite
// prompt is the window's own dialog, so it comes in as a function.
class QtDialogs : public Dialogs {
public:
    using RewriteAsker = std::function<PromptAnswer(const QString& question)>;
    using RewriteLaterAsker = std::function<void(
        const QString& question, const std::function<void(PromptAnswer)>& answered)>;

    // askRewriteLater: the prompt shown without waiting; without it, asked at once.
    QtDialogs(QWidget* parent, RewriteAsker askRewrite, RewriteLaterAsker askRewriteLater = {});

    QStringList AskOpenFileNames(const QString& title, const QString& filter) override;
    QString AskSaveFileName(const QString& title, const QString& filter,
                            const QString& defaultSuffix) override;
    void ShowMessage(MessageIcon icon, const QString& title, const QString& text) override;
    bool ConfirmYesNo(const QString& title, const QString& text) override;
    bool ConfirmRisk(const QString& title, const QString& text) override;
    int AskChoice(MessageIcon icon, const QString& title, const ChoiceQuestion& question) override;
    PromptAnswer AskRewrite(const QString& question) override;
    SaveAnswer AskSaveChanges(const QString& title, const QString& text) override;
    void ConfirmRiskLater(const QString& title, const QString& text,
                          const std::function<void(bool)>& answered) override;
    void AskChoiceLater(MessageIcon icon, const QString& title, const ChoiceQuestion& question,
                        const std::function<void(int)>& answered) override;
    void AskOpenFileNamesLater(const QString& title, const QString& filter,
                               const std::function<void(const QStringList&)>& answered) override;
    void AskSaveFileNameLater(const QString& title, const QString& filter,
                              const QString& defaultSuffix,
                              const std::function<void(const QString&)>& answered) override;
    void ConfirmYesNoLater(const QString& title, const QString& text,
                           const std::function<void(bool)>& answered) override;
    void AskSaveChangesLater(const QString& title, const QString& text,
                             const std::function<void(SaveAnswer)>& answered) override;
    void AskRewriteLater(const QString& question,
                         const std::function<void(PromptAnswer)>& answered) override;
    void ShowMessageLater(MessageIcon icon, const QString& title, const QString& text,
                          const std::function<void()>& closed) override;

    // Where the next open or save dialog starts.
    QString StartFolder() const { return *m_directory; }
    void SetStartFolder(const QString& folder) { *m_directory = folder; }

private:
    QFileDialog* FileDialog(const QString& title, const QString& filter) const;
    // Shows dialog; chosen gets its names, none when cancelled.
    void OpenFileDialog(QFileDialog* dialog,
                        const std::function<void(const QStringList&)>& chosen) const;
    // Each box made once for both ways of asking it; the caller owns it.
    QMessageBox* MessageBox(MessageIcon icon, const QString& title, const QString& text) const;
    QMessageBox* RiskBox(const QString& title, const QString& text) const;
    QMessageBox* ChoiceBox(MessageIcon icon, const QString& title,
                           const ChoiceQuestion& question) const;

    QWidget* m_parent;
    RewriteAsker m_askRewrite;
    RewriteLaterAsker m_askRewriteLater;
    // The folder of the last file opened or saved; shared with the file dialog open, which may
    // outlive this.
    std::shared_ptr<QString> m_directory = std::make_shared<QString>();
};
