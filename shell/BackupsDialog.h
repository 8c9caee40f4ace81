// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class Dialogs;
class QLabel;
class QPushButton;
class QTreeWidget;

// "Backups": the backups folder listed newest first, one row per backup with the phone's
// name, when it was made, its blocks and its size, a recovery copy of a half-written phone's
// list marked "unfinished". The chosen backups can be opened in the user's list, the folder
// shown in the file manager, and backups deleted after a question. Nothing is deleted
// otherwise.
class BackupsDialog : public QDialog {
    Q_OBJECT

public:
    // open: opens copy files in the user's list, as its "Load" does.
    BackupsDialog(Dialogs& dialogs, std::function<void(const QStringList&)> open,
                  QWidget* parent = nullptr);

    // Lists the folder again.
    void Refresh();
    // The full names of the chosen backups, in the list's order.
    QStringList ChosenFiles() const;

private:
    void OpenChosen();
    void ShowFolder();
    void DeleteChosen();
    void Delete(const QStringList& files);
    void UpdateButtons();

    Dialogs& m_dialogs;
    std::function<void(const QStringList&)> m_open;
    QString m_folder;
    QLabel* m_place = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_showButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
};
