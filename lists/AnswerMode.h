// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dialogs.h"

#include <optional>

// The rewrite prompt's answers within one operation (one button press): Yes and No
// decide one block, the "for all" answers decide the rest without asking again.
class AnswerMode {
public:
    enum class Action { Perform, Leave, Stop };

    explicit AnswerMode(Dialogs& dialogs) : m_dialogs(dialogs) {}

    Action Decide(const QString& question);
    // The next Decide shows the question: no "for all" answer stands.
    bool Asks() const;

private:
    Dialogs& m_dialogs;
    std::optional<PromptAnswer> m_mode; // none until the first question
};
