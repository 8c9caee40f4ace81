// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

#include <QList>

// Answers every dialog from a script and records what was asked. A question without a
// scripted answer is recorded and answered as if cancelled.
class FakeDialogs : public Dialogs {
public:
    struct Asked {
        // "open", "save", "message", "confirm", "confirm risk", "choice", "rewrite",
        // "save changes"
        QString Kind;
        QString Title;
        QString Text; // message text, question, or the filter of a file dialog
        QString Suffix = {};
        MessageIcon Icon = MessageIcon::None;
        QStringList Answers = {}; // a choice's buttons
        int DefaultAnswer = 0;
    };

    QList<QStringList> OpenAnswers;
    QList<QString> SaveAnswers;
    QList<bool> ConfirmAnswers;
    QList<bool> ConfirmRiskAnswers;
    QList<int> ChoiceAnswers; // indexes of the answers
    QList<PromptAnswer> RewriteAnswers;
    QList<SaveAnswer> SaveChangesAnswers;
    QList<Asked> Log;
    int Unscripted = 0;

    QStringList AskedOf(const QString& kind) const {
        QStringList texts;
        for (const Asked& asked : Log) {
            if (asked.Kind == kind)
                texts.append(asked.Text);
        }
        return texts;
    }

    QStringList AskOpenFileNames(const QString& title, const QString& filter) override {
        Log.append({QStringLiteral("open"), title, filter});
        return Take(OpenAnswers, QStringList());
    }
    QString AskSaveFileName(const QString& title, const QString& filter,
                            const QString& defaultSuffix) override {
        Log.append({QStringLiteral("save"), title, filter, defaultSuffix});
        return Take(SaveAnswers, QString());
    }
    void ShowMessage(MessageIcon icon, const QString& title, const QString& text) override {
        Log.append({QStringLiteral("message"), title, text, {}, icon});
    }
    bool ConfirmYesNo(const QString& title, const QString& text) override {
        Log.append({QStringLiteral("confirm"), title, text});
        return Take(ConfirmAnswers, false);
    }
    bool ConfirmRisk(const QString& title, const QString& text) override {
        Log.append({QStringLiteral("confirm risk"), title, text});
        return Take(ConfirmRiskAnswers, false);
    }
    // Unscripted: the last answer, as when the box is closed.
    int AskChoice(MessageIcon icon, const QString& title, const ChoiceQuestion& question) override {
        Log.append({QStringLiteral("choice"),
                    title,
                    question.Text,
                    {},
                    icon,
                    question.Answers,
                    question.DefaultAnswer});
        return Take(ChoiceAnswers, int(question.Answers.size()) - 1);
    }
    PromptAnswer AskRewrite(const QString& question) override {
        Log.append({QStringLiteral("rewrite"), QString(), question});
        return Take(RewriteAnswers, PromptAnswer::Cancel);
    }
    SaveAnswer AskSaveChanges(const QString& title, const QString& text) override {
        Log.append({QStringLiteral("save changes"), title, text});
        return Take(SaveChangesAnswers, SaveAnswer::Cancel);
    }

private:
    template <typename T> T Take(QList<T>& answers, T cancelled) {
        if (answers.isEmpty()) {
            ++Unscripted;
            return cancelled;
        }
        return answers.takeFirst();
    }
};
