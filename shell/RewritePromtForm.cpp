// SPDX-License-Identifier: GPL-3.0-or-later
#include "RewritePromtForm.h"

#include "QtDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

RewritePromtForm::RewritePromtForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("RewritePromtForm"));
    setWindowTitle(QStringLiteral("Rewrite promt"));
    setFixedSize(304, 144);
    setModal(true);
    // A dialog window does not take its parent's face by itself.
    if (parent)
        setFont(parent->font());

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(16, 16, 32, 32);
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));

    m_question = new QLabel(this);
    m_question->setObjectName(QStringLiteral("Label1"));
    // Three lines of the window's face: the longest question ("Block -12345 not found ...")
    // needs them, and the room down to the buttons is there.
    m_question->setGeometry(56, 16, 233, 46);
    m_question->setWordWrap(true);
    m_question->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Created in tab order: Yes, No, Yes for all, No for all, Cancel; each with its Alt letter.
    const QStringList captions =
        WithAltLetters({QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Yes for all"),
                        QStringLiteral("No for all"), QStringLiteral("Cancel")});
    QPushButton* yes = AddButton("Command1", captions.at(0), {16, 64, 81, 25}, PromptAnswer::Yes);
    AddButton("Command2", captions.at(1), {112, 64, 81, 25}, PromptAnswer::No);
    AddButton("Command3", captions.at(2), {16, 104, 81, 25}, PromptAnswer::YesForAll);
    AddButton("Command4", captions.at(3), {112, 104, 81, 25}, PromptAnswer::NoForAll);
    AddButton("Command5", captions.at(4), {208, 64, 81, 25}, PromptAnswer::Cancel);
    yes->setFocus();
}

QPushButton* RewritePromtForm::AddButton(const char* name, const QString& caption, QRect place,
                                         PromptAnswer answer) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    connect(button, &QPushButton::clicked, this, [this, answer] {
        m_answer = answer;
        accept();
    });
    return button;
}

PromptAnswer RewritePromtForm::AskRewrite(const QString& question) {
    m_question->setText(question);
    m_answer = PromptAnswer::Cancel; // what closing the prompt means
    exec();
    return m_answer;
}

void RewritePromtForm::AskRewriteLater(const QString& question,
                                       const std::function<void(PromptAnswer)>& answered) {
    m_question->setText(question);
    m_answer = PromptAnswer::Cancel;
    connect(
        this, &QDialog::finished, this, [this, answered] { answered(m_answer); },
        Qt::SingleShotConnection);
    open();
}
