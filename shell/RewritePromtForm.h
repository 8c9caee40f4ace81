// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The five-way question whether to overwrite (or drop) a block. Hidden, not destroyed,
// after each answer; closing it counts as Cancel.
class RewritePromtForm : public QDialog {
    Q_OBJECT

public:
    explicit RewritePromtForm(QWidget* parent = nullptr);

    // Shows the question modally and returns the answer.
    PromptAnswer AskRewrite(const QString& question);
    // Shows the question without waiting for it; answered gets the answer once it is given.
    void AskRewriteLater(const QString& question,
                         const std::function<void(PromptAnswer)>& answered);

private:
    QPushButton* AddButton(const char* name, const QString& caption, QRect place,
                           PromptAnswer answer);

    QLabel* m_question;
    PromptAnswer m_answer = PromptAnswer::Cancel;
};
