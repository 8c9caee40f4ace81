// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The answers of the rewrite prompt. Closing the prompt counts as Cancel, so callers
// only ever see these five.
enum class PromptAnswer : qint16 {
    Yes = 1,
    No = 2,
    YesForAll = 3,
    NoForAll = 4,
    Cancel = 5,
};

enum class MessageIcon { None, Information, Warning, Critical };

// The answers to the question before edits not saved would be lost.
enum class SaveAnswer { Save, Discard, Cancel };

// A question with answers of its own, one button each.
struct ChoiceQuestion {
    QString Text;
    QString Detail;      // a second paragraph; may be empty
    QStringList Answers; // in the order of their buttons; the last one must do no harm
    int DefaultAnswer = 0;
};

// Everything the program asks the user in a modal dialog. The window uses the Qt
// implementation; tests answer from a script and record what was asked.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Full names of the chosen existing or typed files, in the dialog's order; empty on cancel.
    virtual QStringList AskOpenFileNames(const QString& title, const QString& filter) = 0;
    // The chosen name, with defaultSuffix added when none was typed and overwriting
    // already confirmed; empty on cancel.
    virtual QString AskSaveFileName(const QString& title, const QString& filter,
                                    const QString& defaultSuffix) = 0;
    // A message with only an OK button; the window's returns before it is closed.
    virtual void ShowMessage(MessageIcon icon, const QString& title, const QString& text) = 0;
    // Yes/No question without icon, Yes the default; true for Yes.
    virtual bool ConfirmYesNo(const QString& title, const QString& text) = 0;
    // Yes/No question about a step that cannot be taken back: a warning sign, No the default
    // (and the answer when the box is closed); true for Yes.
    virtual bool ConfirmRisk(const QString& title, const QString& text) = 0;
    // The index of the answer chosen; closing the box chooses the last one.
    virtual int AskChoice(MessageIcon icon, const QString& title,
                          const ChoiceQuestion& question) = 0;
    // The five-way rewrite prompt.
    virtual PromptAnswer AskRewrite(const QString& question) = 0;
    // "Save", "Discard" or "Cancel" (also the window's close control), Save the default.
    virtual SaveAnswer AskSaveChanges(const QString& title, const QString& text) = 0;

    // The same questions shown without waiting for them, so that nothing nests a loop of
    // events: answered gets the answer once it is given (closing the box gives the close
    // button's). By default they are asked at once, as above. The window asks only these (and
    // ShowMessage); the ones above are for a thread that may wait (a phone command's) and for
    // the rewrite prompt of a copy between the lists.
    virtual void AskOpenFileNamesLater(const QString& title, const QString& filter,
                                       const std::function<void(const QStringList&)>& answered) {
        answered(AskOpenFileNames(title, filter));
    }
    virtual void AskSaveFileNameLater(const QString& title, const QString& filter,
                                      const QString& defaultSuffix,
                                      const std::function<void(const QString&)>& answered) {
        answered(AskSaveFileName(title, filter, defaultSuffix));
    }
    virtual void ConfirmYesNoLater(const QString& title, const QString& text,
                                   const std::function<void(bool)>& answered) {
        answered(ConfirmYesNo(title, text));
    }
    virtual void AskSaveChangesLater(const QString& title, const QString& text,
                                     const std::function<void(SaveAnswer)>& answered) {
        answered(AskSaveChanges(title, text));
    }
    virtual void ConfirmRiskLater(const QString& title, const QString& text,
                                  const std::function<void(bool)>& answered) {
        answered(ConfirmRisk(title, text));
    }
    virtual void AskChoiceLater(MessageIcon icon, const QString& title,
                                const ChoiceQuestion& question,
                                const std::function<void(int)>& answered) {
        answered(AskChoice(icon, title, question));
    }
    virtual void AskRewriteLater(const QString& question,
                                 const std::function<void(PromptAnswer)>& answered) {
        answered(AskRewrite(question));
    }
    virtual void ShowMessageLater(MessageIcon icon, const QString& title, const QString& text,
                                  const std::function<void()>& closed) {
        ShowMessage(icon, title, text);
        closed();
    }
};

// Message boxes that name no title of their own carry the program's title.
inline const QString ProgramTitle = QStringLiteral("Dravemot");
