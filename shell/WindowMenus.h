// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PhoneState.h"

#include <QKeySequence>
#include <QObject>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QAction;
class QCheckBox;
class QMainWindow;
class QMenu;

// The window's menu bar: File, Edit, Phone and Help. An entry for a button is that button's
// action (it presses the button) and is usable exactly when the button is: the phone's entries
// follow the phone's state table as its buttons do.
class WindowMenus : public QObject {
    Q_OBJECT

public:
    struct Buttons {
        QAbstractButton* Open;         // the user's "Load"
        QAbstractButton* Save;         // the user's "Save"
        QAbstractButton* SelectAll[2]; // the user's, the phone's
        QAbstractButton* Delete[2];
        QAbstractButton* Start;
        QAbstractButton* Read;  // the phone's "Load"
        QAbstractButton* Write; // the phone's "Save"
        QCheckBox* Verify;
    };
    struct Commands {
        std::function<void()> SaveAs;
        std::function<void(const QString& file)> OpenRecent;
        std::function<void()> Backups;
        std::function<void()> Quit;
        std::function<int()> ActiveSide; // the list Edit's entries act on: 0 the user's
        std::function<void()> Find;
        std::function<void()> Keys;
        std::function<void()> About;
    };

    WindowMenus(QMainWindow* window, const Buttons& buttons, Commands commands, QAction* undo,
                QAction* redo);

    // The copies opened or saved in this run, newest first.
    void SetRecentFiles(const QStringList& files);
    // The phone's entries as the state's row says.
    void ShowPhoneState(PhoneState state, bool stopAsked);

    QMenu* PhoneMenu() const { return m_phone; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* Add(QMenu* menu, const char* name, const QString& text, std::function<void()> run,
                 const QKeySequence& keys = {});
    // The entry presses the button and is usable while the button is.
    QAction* AddFor(QMenu* menu, const char* name, const QString& text, QAbstractButton* button,
                    const QKeySequence& keys = {});
    // The button of the active list's side.
    QAbstractButton* OnActiveSide(QAbstractButton* const (&buttons)[2]) const;
    void UpdateEditEntries();

    QMainWindow* m_window;
    Buttons m_buttons;
    Commands m_commands;
    QMenu* m_recent = nullptr;
    QMenu* m_phone = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_init = nullptr;
    QAction* m_read = nullptr;
    QAction* m_write = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_verify = nullptr;
    QList<std::pair<QAbstractButton*, QAction*>> m_followed;
    PhoneControls m_stopping;
};
