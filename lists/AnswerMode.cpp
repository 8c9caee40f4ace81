// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerMode.h"

// Turns prompt answers into actions and remembers the last one; an empty optional is unequal to
// both "for all" values, so the first call asks.
bool AnswerMode::Asks() const {
    return m_mode != PromptAnswer::YesForAll && m_mode != PromptAnswer::NoForAll;
}

AnswerMode::Action AnswerMode::Decide(const QString& question) {
    if (Asks())
        m_mode = m_dialogs.AskRewrite(question);
    // An empty m_mode made Asks() true, so an answer is stored by now.
    switch (*m_mode) {
    case PromptAnswer::Yes:
    case PromptAnswer::YesForAll:
        return Action::Perform;
    case PromptAnswer::No:
    case PromptAnswer::NoForAll:
        return Action::Leave;
    case PromptAnswer::Cancel:
        break;
    }
    return Action::Stop;
}
