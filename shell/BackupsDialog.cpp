// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackupsDialog.h"

#include "Dialogs.h"
#include "PhoneBackups.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Lists the backup files of the folder that FindBackupFolder() names, and lets the user open,
// locate or delete them. Refresh() fills the rows: it looks up the folder, builds a row per entry
// with RowOf() and sets the buttons through UpdateButtons(). A row carries its full file name as
// hidden data, which ChosenFiles() reads back for opening and deleting. Opening goes out through
// the m_open callback; deleting asks first, then removes the files and calls Refresh() again. The
// constructor lists nothing, so Refresh() has to run before rows appear.
enum Column { PhoneColumn, TimeColumn, BlocksColumn, SizeColumn, NoteColumn };

constexpr int FileRole = Qt::UserRole;

QString NoteText(const BackupEntry& entry) {
    // A negative block count marks a file that could not be read. It is tested first, so such a
    // file is not also called unfinished; its count shows as "?".
    if (entry.Blocks < 0)
        return QStringLiteral("cannot be read");
    return entry.Unfinished ? QStringLiteral("unfinished") : QString();
}

QTreeWidgetItem* RowOf(const BackupEntry& entry) {
    auto* item = new QTreeWidgetItem;
    item->setText(PhoneColumn, entry.PhoneName);
    item->setText(TimeColumn, entry.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    item->setText(BlocksColumn,
                  entry.Blocks < 0 ? QStringLiteral("?") : QString::number(entry.Blocks));
    item->setText(SizeColumn, QLocale().formattedDataSize(entry.Size));
    item->setText(NoteColumn, NoteText(entry));
    item->setTextAlignment(BlocksColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    // The full name goes into the item's data because the visible cells do not hold it.
    // ChosenFiles() must read the same column and role.
    item->setData(PhoneColumn, FileRole, entry.FileName);
    item->setToolTip(PhoneColumn, QDir::toNativeSeparators(entry.FileName));
    if (entry.Unfinished) {
        QFont bold = item->font(NoteColumn);
        bold.setBold(true);
        item->setFont(NoteColumn, bold);
    }
    return item;
}

QString DeleteQuestion(const QStringList& files) {
    if (files.size() == 1)
        return QStringLiteral("Delete the backup %1? It cannot be taken back.")
            .arg(QDir::toNativeSeparators(files.constFirst()));
    return QStringLiteral("Delete these %1 backups? It cannot be taken back.").arg(files.size());
}

} // namespace

BackupsDialog::BackupsDialog(Dialogs& dialogs, std::function<void(const QStringList&)> open,
                             QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs), m_open(std::move(open)) {
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(QStringLiteral("Backups"));
    m_place = new QLabel(this);
    m_place->setObjectName(QStringLiteral("BackupsFolder"));
    m_place->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_place->setWordWrap(true);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("BackupsList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The captions follow the order of Column; the last one, for the notes, is empty.
    m_list->setHeaderLabels({QStringLiteral("Phone"), QStringLiteral("Made"),
                             QStringLiteral("Blocks"), QStringLiteral("Size"), QString()});
    m_list->header()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(this);
    const auto add = [&](const char* name, const QString& caption,
                         QDialogButtonBox::ButtonRole role) {
        QPushButton* button = buttons->addButton(caption, role);
        button->setObjectName(QLatin1String(name));
        // A button that is not auto-default cannot become the dialog's default by itself, so Enter
        // pressed in the list does not set off Delete.
        button->setAutoDefault(false);
        return button;
    };
    m_openButton =
        add("OpenBackupButton", QStringLiteral("Open in your list"), QDialogButtonBox::ActionRole);
    m_showButton =
        add("ShowFolderButton", QStringLiteral("Show folder"), QDialogButtonBox::ActionRole);
    m_deleteButton =
        add("DeleteBackupButton", QStringLiteral("Delete"), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("CloseBackupsButton"));
    connect(m_openButton, &QPushButton::clicked, this, &BackupsDialog::OpenChosen);
    connect(m_showButton, &QPushButton::clicked, this, &BackupsDialog::ShowFolder);
    connect(m_deleteButton, &QPushButton::clicked, this, &BackupsDialog::DeleteChosen);
    // The Close button has the reject role, so it arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &BackupsDialog::UpdateButtons);
    // Double-click or Enter on a row opens the whole selection, not just the row activated.
    connect(m_list, &QTreeWidget::itemActivated, this, &BackupsDialog::OpenChosen);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_place);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(fontMetrics().averageCharWidth() * 90, fontMetrics().height() * 20);
}

void BackupsDialog::Refresh() {
    const BackupPlace place = FindBackupFolder();
    // Kept even when the place is not Ok(): UpdateButtons() tests for itself whether this folder
    // can be shown.
    m_folder = place.Folder;
    m_place->setText(place.Ok() ? QDir::toNativeSeparators(m_folder)
                                : QStringLiteral("No backups folder: ") + place.Problem + u'.');
    m_list->clear();
    if (place.Ok()) {
        for (const BackupEntry& entry : ListBackups(m_folder))
            m_list->addTopLevelItem(RowOf(entry));
    }
    // The note column is left out, as the header stretches the last section over the remaining
    // width.
    for (int column = PhoneColumn; column < NoteColumn; ++column)
        m_list->resizeColumnToContents(column);
    // Making the first row current also selects it, so a list with rows starts with Open and
    // Delete enabled.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    // Called directly because an empty list that stays empty signals no selection change, though
    // the folder may have appeared or gone.
    UpdateButtons();
}

QStringList BackupsDialog::ChosenFiles() const {
    QStringList files;
    // Walks the rows from the top, since selectedItems() promises no particular order.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (item->isSelected())
            files.append(item->data(PhoneColumn, FileRole).toString());
    }
    return files;
}

void BackupsDialog::UpdateButtons() {
    const bool chosen = !m_list->selectedItems().isEmpty();
    m_openButton->setEnabled(chosen);
    m_deleteButton->setEnabled(chosen);
    // Showing the folder needs no chosen row, just a folder that exists. The empty name is ruled
    // out first because QDir takes it as the current directory.
    m_showButton->setEnabled(!m_folder.isEmpty() && QDir(m_folder).exists());
}

void BackupsDialog::OpenChosen() {
    const QStringList files = ChosenFiles();
    // Calling an empty std::function would throw, so a dialog made without a callback does nothing
    // here.
    if (!files.isEmpty() && m_open)
        m_open(files);
}

void BackupsDialog::ShowFolder() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder));
}

void BackupsDialog::DeleteChosen() {
    const QStringList files = ChosenFiles();
    if (files.isEmpty())
        return;
    // The answer may come after this method has returned. The names are captured by value, so the
    // files deleted are those named in the question even if the selection has changed since, and
    // the QPointer turns null if the dialog is destroyed meanwhile.
    m_dialogs.ConfirmRiskLater(ProgramTitle, DeleteQuestion(files),
                               [self = QPointer(this), files](bool yes) {
                                   if (yes && self)
                                       self->Delete(files);
                               });
}

void BackupsDialog::Delete(const QStringList& files) {
    QStringList failures;
    for (const QString& file : files) {
        QFile backup(file);
        // A failure does not stop the loop: with three files and the second one locked, the first
        // and third are still removed and one line is reported. A file that is already gone counts
        // as a failure too.
        if (!backup.remove())
            failures.append(QDir::toNativeSeparators(file) + QStringLiteral(": ") +
                            backup.errorString());
    }
    // Comes before the message, so the list behind it already shows what is left.
    Refresh();
    if (!failures.isEmpty())
        m_dialogs.ShowMessage(MessageIcon::Warning, ProgramTitle,
                              QStringLiteral("Not every backup could be deleted.\n") +
                                  failures.join(u'\n'));
}
