// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// The ending a name filter stands for: "bin" for "Binary block data (*.bin)".
QString FilterSuffix(const QString& filter) {
    // Only the first ending counts: "Data (*.bin *.hex)" gives "bin". A filter such as "All files
    // (*)" does not match, and captured(1) is then an empty string.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(filter).captured(1);
}

// The standard buttons of a box, with captions of the program's own and their Alt letters.
void Caption(QMessageBox& box,
             const QList<std::pair<QMessageBox::StandardButton, QString>>& captions) {
    QStringList texts;
    for (const auto& caption : captions)
        texts.append(caption.second);
    // Marked in one call, so that no two buttons of the box get the same letter. The result has
    // the order and length of captions, which lets the loop below pair them by index; each button
    // named must already be in the box, as button() returns null for one that is not.
    const QStringList marked = WithAltLetters(texts);
    for (qsizetype i = 0; i < captions.size(); ++i)
        box.button(captions.at(i).first)->setText(marked.at(i));
}

// Shown without waiting for it; nothing behind it can be clicked until it is answered.
void OpenModal(QDialog* dialog) {
    // Set before show(): Qt does not apply a change of modality to a window already visible.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

} // namespace

// Letters go out in the order of the captions, so an earlier button can take a later one's first
// choice: "Save", "Send" become "&Save", "S&end". A caption with no letter left stays without a
// mark.
QStringList WithAltLetters(const QStringList& captions) {
    // Kept in lower case, because Alt+S and Alt+s are the same shortcut.
    QString taken;
    QStringList marked;
    for (const QString& caption : captions) {
        qsizetype at = -1;
        // The first pass takes only letters that begin a word, the second any letter; both stop at
        // the first one free.
        for (int pass = 0; pass < 2 && at < 0; ++pass) {
            for (qsizetype i = 0; i < caption.size() && at < 0; ++i) {
                const QChar c = caption.at(i);
                // Anything but a letter or digit ends a word, so the "c" in "3 changed" begins
                // one.
                const bool wordStart = i == 0 || !caption.at(i - 1).isLetterOrNumber();
                if (c.isLetter() && (pass == 1 || wordStart) && !taken.contains(c.toLower()))
                    at = i;
            }
        }
        QString text = caption;
        // An ampersand of the caption's own is doubled, or Qt would read it as the mark of an Alt
        // letter.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (at >= 0) {
            taken.append(caption.at(at).toLower());
            // The position was found in the caption, but each ampersand before it now takes two
            // places in text. In "1 & Go" the G is at 4 with one ampersand before it, so the mark
            // goes in at 5: "1 && &Go".
            text.insert(at + caption.left(at).count(QLatin1Char('&')), QLatin1Char('&'));
        }
        marked.append(text);
    }
    return marked;
}

QtDialogs::QtDialogs(QWidget* parent, RewriteAsker askRewrite, RewriteLaterAsker askRewriteLater)
    : m_parent(parent), m_askRewrite(std::move(askRewrite)),
      m_askRewriteLater(std::move(askRewriteLater)) {}

QFileDialog* QtDialogs::FileDialog(const QString& title, const QString& filter) const {
    auto* dialog = new QFileDialog(m_parent, title, *m_directory, filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

void QtDialogs::OpenFileDialog(QFileDialog* dialog,
                               const std::function<void(const QStringList&)>& chosen) const {
    // The handler hangs on the dialog and holds its own share of the folder, not this object, so
    // it still works when QtDialogs is gone first. The signal comes for a cancelled dialog too, so
    // chosen is called then as well, with an empty list.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [directory = m_directory, dialog, chosen](int result) {
                         const QStringList names =
                             result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
                         // The file's own folder: a name may have been typed with a folder of its
                         // own.
                         if (!names.isEmpty())
                             *directory = QFileInfo(names.constFirst()).absolutePath();
                         // Deferred, because the dialog is still emitting its signal here. The
                         // names are already copied, so chosen does not depend on the dialog.
                         dialog->deleteLater();
                         chosen(names);
                     });
    OpenModal(dialog);
}

void QtDialogs::AskOpenFileNamesLater(const QString& title, const QString& filter,
                                      const std::function<void(const QStringList&)>& answered) {
    QFileDialog* dialog = FileDialog(title, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt offers several names only for existing files; the readers check them anyway.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    OpenFileDialog(dialog, answered);
}

void QtDialogs::AskSaveFileNameLater(const QString& title, const QString& filter,
                                     const QString& defaultSuffix,
                                     const std::function<void(const QString&)>& answered) {
    QFileDialog* dialog = FileDialog(title, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Holds until the user picks another filter, as filterSelected is not emitted for the one
    // shown first; the caller's suffix should therefore fit the first filter.
    dialog->setDefaultSuffix(defaultSuffix);
    // A name typed without an ending gets the one of the kind of file chosen.
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                     [dialog, defaultSuffix](const QString& chosen) {
                         const QString suffix = FilterSuffix(chosen);
                         // A filter without an ending goes back to the caller's suffix instead of
                         // keeping that of the filter chosen before.
                         dialog->setDefaultSuffix(suffix.isEmpty() ? defaultSuffix : suffix);
                     });
    OpenFileDialog(dialog, [answered](const QStringList& names) {
        answered(names.isEmpty() ? QString() : names.constFirst());
    });
}

static QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

namespace {

// A box that ended without a button clicked counts as No.
bool SaidYes(const QMessageBox& box) {
    return box.clickedButton() && box.standardButton(box.clickedButton()) == QMessageBox::Yes;
}

// The index of the answer clicked; closed otherwise, the last one.
int ChoiceOf(const QMessageBox& box) {
    // Both properties are set by ChoiceBox: the number of answers on the box, the index of its
    // answer on each button.
    const int answers = box.property("answers").toInt();
    const auto* clicked = box.clickedButton();
    const int chosen = clicked ? clicked->property("answer").toInt() : -1;
    // With three answers, a box closed without a click has chosen at -1 and gives 2, the last
    // answer.
    return chosen < 0 || chosen >= answers ? answers - 1 : chosen;
}

// A box of the window's asked without waiting: answered once it is closed, however, and
// deleted then.
void OpenBox(QMessageBox* box, const std::function<void(QMessageBox& box)>& answered) {
    QObject::connect(box, &QDialog::finished, box, [box, answered] {
        answered(*box);
        // Only after answered, which still reads the clicked button from the box, and deferred
        // because the box is emitting its signal.
        box->deleteLater();
    });
    OpenModal(box);
}

} // namespace

QMessageBox* QtDialogs::MessageBox(MessageIcon icon, const QString& title,
                                   const QString& text) const {
    auto* box = new QMessageBox(BoxIcon(icon), title, text, QMessageBox::Ok, m_parent);
    Caption(*box, {{QMessageBox::Ok, QStringLiteral("OK")}});
    return box;
}

// The window's own questions are never waited for (nothing may nest a loop of events on its
// thread): asked that way by mistake, a question is answered at once as closing it would.
QStringList QtDialogs::AskOpenFileNames(const QString&, const QString&) {
    Q_ASSERT_X(false, "QtDialogs", "a file dialog waited for");
    return {};
}

QString QtDialogs::AskSaveFileName(const QString&, const QString&, const QString&) {
    Q_ASSERT_X(false, "QtDialogs", "a file dialog waited for");
    return {};
}

void QtDialogs::ShowMessage(MessageIcon icon, const QString& title, const QString& text) {
    // Returns while the message is still on the screen; code that must follow its closing belongs
    // in ShowMessageLater.
    ShowMessageLater(icon, title, text, [] {});
}

bool QtDialogs::ConfirmYesNo(const QString&, const QString&) {
    Q_ASSERT_X(false, "QtDialogs", "a question waited for");
    return false;
}

bool QtDialogs::ConfirmRisk(const QString&, const QString&) {
    Q_ASSERT_X(false, "QtDialogs", "a question waited for");
    return false;
}

int QtDialogs::AskChoice(MessageIcon, const QString&, const ChoiceQuestion& question) {
    Q_ASSERT_X(false, "QtDialogs", "a question waited for");
    // The last answer, as ChoiceOf gives for a closed box; without answers this is -1, the same as
    // in AskChoiceLater.
    return int(question.Answers.size()) - 1;
}

SaveAnswer QtDialogs::AskSaveChanges(const QString&, const QString&) {
    Q_ASSERT_X(false, "QtDialogs", "a question waited for");
    return SaveAnswer::Cancel;
}

void QtDialogs::ShowMessageLater(MessageIcon icon, const QString& title, const QString& text,
                                 const std::function<void()>& closed) {
    OpenBox(MessageBox(icon, title, text), [closed](QMessageBox&) { closed(); });
}

void QtDialogs::ConfirmYesNoLater(const QString& title, const QString& text,
                                  const std::function<void(bool)>& answered) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text,
                                QMessageBox::Yes | QMessageBox::No, m_parent);
    Caption(*box,
            {{QMessageBox::Yes, QStringLiteral("Yes")}, {QMessageBox::No, QStringLiteral("No")}});
    // Enter means Yes here, unlike in RiskBox.
    box->setDefaultButton(QMessageBox::Yes);
    OpenBox(box, [answered](QMessageBox& shown) { answered(SaidYes(shown)); });
}

PromptAnswer QtDialogs::AskRewrite(const QString& question) {
    // The one question here that is really asked and waited for. The function must have been given
    // to the constructor: calling an empty std::function throws.
    return m_askRewrite(question);
}

void QtDialogs::AskSaveChangesLater(const QString& title, const QString& text,
                                    const std::function<void(SaveAnswer)>& answered) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, title, text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_parent);
    // The captions are the program's own, whatever the desktop's style calls these buttons.
    Caption(*box, {{QMessageBox::Save, QStringLiteral("Save")},
                   {QMessageBox::Discard, QStringLiteral("Discard")},
                   {QMessageBox::Cancel, QStringLiteral("Cancel")}});
    box->setDefaultButton(QMessageBox::Save);
    // Escape and the window's close button then count as Cancel, so neither discards the changes.
    box->setEscapeButton(QMessageBox::Cancel);
    OpenBox(box, [answered](QMessageBox& shown) {
        auto* clicked = shown.clickedButton();
        // No button clicked is treated as Cancel too.
        switch (clicked ? shown.standardButton(clicked) : QMessageBox::Cancel) {
        case QMessageBox::Save:
            return answered(SaveAnswer::Save);
        case QMessageBox::Discard:
            return answered(SaveAnswer::Discard);
        default:
            return answered(SaveAnswer::Cancel);
        }
    });
}

QMessageBox* QtDialogs::RiskBox(const QString& title, const QString& text) const {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text,
                                QMessageBox::Yes | QMessageBox::No, m_parent);
    Caption(*box,
            {{QMessageBox::Yes, QStringLiteral("Yes")}, {QMessageBox::No, QStringLiteral("No")}});
    // Enter and Escape both lead to No, so a risk is accepted only by choosing Yes itself.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

void QtDialogs::ConfirmRiskLater(const QString& title, const QString& text,
                                 const std::function<void(bool)>& answered) {
    OpenBox(RiskBox(title, text), [answered](QMessageBox& box) { answered(SaidYes(box)); });
}

QMessageBox* QtDialogs::ChoiceBox(MessageIcon icon, const QString& title,
                                  const ChoiceQuestion& question) const {
    auto* box =
        new QMessageBox(BoxIcon(icon), title, question.Text, QMessageBox::NoButton, m_parent);
    box->setInformativeText(question.Detail);
    QList<QPushButton*> buttons;
    for (const QString& answer : WithAltLetters(question.Answers)) {
        // The size is the index of the answer about to be added: of three answers, the one added
        // at size 2 is the last. It gets the reject role, the others the accept role.
        const bool last = buttons.size() + 1 == question.Answers.size();
        buttons.append(
            box->addButton(answer, last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        // The list has grown by now, hence the minus one. The index travels with the button
        // because Qt may arrange buttons by role, so their place in the box does not tell which
        // answer they are.
        buttons.last()->setProperty("answer", int(buttons.size() - 1));
    }
    box->setProperty("answers", int(buttons.size()));
    // There is no last button to make the escape button below.
    if (buttons.isEmpty())
        return box;
    // An index out of range, such as -1, sets no default and leaves that to Qt.
    if (question.DefaultAnswer >= 0 && question.DefaultAnswer < buttons.size())
        box->setDefaultButton(buttons.at(question.DefaultAnswer));
    // Closing the box thus gives the last answer, which should be the one that does nothing.
    box->setEscapeButton(buttons.last());
    return box;
}

void QtDialogs::AskChoiceLater(MessageIcon icon, const QString& title,
                               const ChoiceQuestion& question,
                               const std::function<void(int)>& answered) {
    // Here answered runs before this call returns, not later from the event loop, so the caller
    // must be ready for it already.
    if (question.Answers.isEmpty())
        return answered(-1);
    OpenBox(ChoiceBox(icon, title, question),
            [answered](QMessageBox& box) { answered(ChoiceOf(box)); });
}

void QtDialogs::AskRewriteLater(const QString& question,
                                const std::function<void(PromptAnswer)>& answered) {
    // Without a function for the later prompt the base class handles the question, since an empty
    // one cannot be called.
    if (!m_askRewriteLater)
        return Dialogs::AskRewriteLater(question, answered);
    m_askRewriteLater(question, answered);
}
