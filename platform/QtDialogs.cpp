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
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(filter).captured(1);
}

// The standard buttons of a box, with captions of the program's own and their Alt letters.
void Caption(QMessageBox& box,
             const QList<std::pair<QMessageBox::StandardButton, QString>>& captions) {
    QStringList texts;
    for (const auto& caption : captions)
        texts.append(caption.second);
    const QStringList marked = WithAltLetters(texts);
    for (qsizetype i = 0; i < captions.size(); ++i)
        box.button(captions.at(i).first)->setText(marked.at(i));
}

} // namespace

QStringList WithAltLetters(const QStringList& captions) {
    QString taken;
    QStringList marked;
    for (const QString& caption : captions) {
        qsizetype at = -1;
        for (int pass = 0; pass < 2 && at < 0; ++pass) {
            for (qsizetype i = 0; i < caption.size() && at < 0; ++i) {
                const QChar c = caption.at(i);
                const bool wordStart = i == 0 || !caption.at(i - 1).isLetterOrNumber();
                if (c.isLetter() && (pass == 1 || wordStart) && !taken.contains(c.toLower()))
                    at = i;
            }
        }
        QString text = caption;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (at >= 0) {
            taken.append(caption.at(at).toLower());
            text.insert(at + caption.left(at).count(QLatin1Char('&')), QLatin1Char('&'));
        }
        marked.append(text);
    }
    return marked;
}

QtDialogs::QtDialogs(QWidget* parent, RewriteAsker askRewrite)
    : m_parent(parent), m_askRewrite(std::move(askRewrite)) {}

QStringList QtDialogs::AskOpenFileNames(const QString& title, const QString& filter) {
    QFileDialog dialog(m_parent, title, m_directory, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt offers several names only for existing files; the readers check them anyway.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    RememberFolderOf(dialog.selectedFiles().constFirst());
    return dialog.selectedFiles();
}

QString QtDialogs::AskSaveFileName(const QString& title, const QString& filter,
                                   const QString& defaultSuffix) {
    QFileDialog dialog(m_parent, title, m_directory, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // A name typed without an ending gets the one of the kind of file chosen.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, defaultSuffix](const QString& chosen) {
                         const QString suffix = FilterSuffix(chosen);
                         dialog.setDefaultSuffix(suffix.isEmpty() ? defaultSuffix : suffix);
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    RememberFolderOf(dialog.selectedFiles().constFirst());
    return dialog.selectedFiles().constFirst();
}

void QtDialogs::RememberFolderOf(const QString& fileName) {
    // The file's own folder: a name may have been typed with a folder of its own.
    m_directory = QFileInfo(fileName).absolutePath();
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

void QtDialogs::ShowMessage(MessageIcon icon, const QString& title, const QString& text) {
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::Ok, m_parent);
    Caption(box, {{QMessageBox::Ok, QStringLiteral("OK")}});
    box.exec();
}

bool QtDialogs::ConfirmYesNo(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    Caption(box,
            {{QMessageBox::Yes, QStringLiteral("Yes")}, {QMessageBox::No, QStringLiteral("No")}});
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

PromptAnswer QtDialogs::AskRewrite(const QString& question) {
    return m_askRewrite(question);
}

SaveAnswer QtDialogs::AskSaveChanges(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_parent);
    // The captions are the program's own, whatever the desktop's style calls these buttons.
    Caption(box, {{QMessageBox::Save, QStringLiteral("Save")},
                  {QMessageBox::Discard, QStringLiteral("Discard")},
                  {QMessageBox::Cancel, QStringLiteral("Cancel")}});
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveAnswer::Save;
    case QMessageBox::Discard:
        return SaveAnswer::Discard;
    default:
        return SaveAnswer::Cancel;
    }
}

bool QtDialogs::ConfirmRisk(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No,
                    m_parent);
    Caption(box,
            {{QMessageBox::Yes, QStringLiteral("Yes")}, {QMessageBox::No, QStringLiteral("No")}});
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int QtDialogs::AskChoice(MessageIcon icon, const QString& title, const ChoiceQuestion& question) {
    QMessageBox box(BoxIcon(icon), title, question.Text, QMessageBox::NoButton, m_parent);
    box.setInformativeText(question.Detail);
    QList<QPushButton*> buttons;
    for (const QString& answer : WithAltLetters(question.Answers)) {
        const bool last = buttons.size() + 1 == question.Answers.size();
        buttons.append(
            box.addButton(answer, last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (buttons.isEmpty())
        return -1;
    if (question.DefaultAnswer >= 0 && question.DefaultAnswer < buttons.size())
        box.setDefaultButton(buttons.at(question.DefaultAnswer));
    box.setEscapeButton(buttons.last());
    box.exec();
    const qsizetype chosen = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return chosen < 0 ? int(buttons.size() - 1) : int(chosen);
}
