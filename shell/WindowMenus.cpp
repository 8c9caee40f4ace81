// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowMenus.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// Builds the menu bar once and then keeps its entries in step with the window in three ways. Open
// and Save follow their buttons through an event filter, Select all and Delete are brought up to
// date when the Edit menu opens, and the Phone entries change when ShowPhoneState is called.
// Entries act by clicking a button or by running one of the commands, so the buttons must outlive
// this object. The commands are moved into m_commands, which is why the body reads them from
// there.
WindowMenus::WindowMenus(QMainWindow* window, const Buttons& buttons, Commands commands,
                         QAction* undo, QAction* redo)
    : QObject(window), m_window(window), m_buttons(buttons), m_commands(std::move(commands)) {
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    const auto ctrl = [](int key) { return QKeySequence(Qt::CTRL | key); };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    AddFor(file, "OpenAction", QStringLiteral("&Open..."), buttons.Open, ctrl(Qt::Key_O));
    AddFor(file, "SaveAction", QStringLiteral("&Save"), buttons.Save, ctrl(Qt::Key_S));
    Add(file, "SaveAsAction", QStringLiteral("Save &as..."), m_commands.SaveAs,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_recent = file->addMenu(QStringLiteral("&Recent copies"));
    m_recent->setObjectName(QStringLiteral("RecentMenu"));
    // Starts the submenu disabled, until there is a copy to list.
    SetRecentFiles({});
    file->addSeparator();
    Add(file, "BackupsAction", QStringLiteral("&Backups..."), m_commands.Backups);
    file->addSeparator();
    Add(file, "QuitAction", QStringLiteral("&Quit"), m_commands.Quit, ctrl(Qt::Key_Q));

    // No letter of "Edit" is free of the buttons' Alt letters; F10 reaches it as any menu.
    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    // The lists take these keys themselves (the field and the dump keep theirs): shown here only.
    m_selectAll = Add(edit, "SelectAllAction", QStringLiteral("Select &all"),
                      [this] { OnActiveSide(m_buttons.SelectAll)->click(); });
    m_delete = Add(edit, "DeleteAction", QStringLiteral("&Delete"),
                   [this] { OnActiveSide(m_buttons.Delete)->click(); });
    // With this context a key works only while a widget holding the action has the focus, and
    // these two are added to the menu alone. Passing the keys to Add would make them work in the
    // whole window, and Delete could then clash with typing in a field.
    for (QAction* action : {m_selectAll, m_delete})
        action->setShortcutContext(Qt::WidgetShortcut);
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    m_delete->setShortcut(QKeySequence::Delete);
    edit->addSeparator();
    Add(edit, "FindAction", QStringLiteral("&Find..."), m_commands.Find, ctrl(Qt::Key_F));
    // The active list can change at any time, so the two entries are set right just before they
    // are seen.
    connect(edit, &QMenu::aboutToShow, this, &WindowMenus::UpdateEditEntries);

    m_phone = bar->addMenu(QStringLiteral("Pho&ne"));
    m_phone->setObjectName(QStringLiteral("PhoneMenu"));
    m_init =
        Add(m_phone, "InitAction", QStringLiteral("&Init"), [this] { m_buttons.Start->click(); });
    m_read =
        Add(m_phone, "ReadAction", QStringLiteral("&Read"), [this] { m_buttons.Read->click(); });
    m_write =
        Add(m_phone, "WriteAction", QStringLiteral("&Write"), [this] { m_buttons.Write->click(); });
    // Stop has no button of its own: it clicks whichever phone button means Stop in the state
    // shown last. When none does, nothing happens.
    m_stop = Add(m_phone, "StopAction", QStringLiteral("&Stop"), [this] {
        for (QAbstractButton* button : {m_buttons.Start, m_buttons.Read, m_buttons.Write}) {
            const PhoneControl control = button == m_buttons.Start ? PhoneControl::StartButton
                                         : button == m_buttons.Read
                                             ? PhoneControl::LoadPhonesButton
                                             : PhoneControl::SavePhonesButton;
            if (m_stopping.testFlag(control))
                return button->click();
        }
    });
    m_phone->addSeparator();
    m_verify = Add(m_phone, "VerifyAction", QStringLiteral("&Verify"), {});
    m_verify->setCheckable(true);
    m_verify->setChecked(buttons.Verify->isChecked());
    // The two connections do not chase each other, because setChecked emits toggled only on a
    // change: ticking the box checks the entry, whose signal finds the box already ticked.
    connect(m_verify, &QAction::toggled, buttons.Verify, &QCheckBox::setChecked);
    connect(buttons.Verify, &QCheckBox::toggled, m_verify, &QAction::setChecked);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    Add(help, "KeysAction", QStringLiteral("&Keys"), m_commands.Keys, QKeySequence(Qt::Key_F1));
    Add(help, "AboutAction", QStringLiteral("&About Dravemot"), m_commands.About);

    // F10 opens the menu bar, as on the desktops around.
    auto* menuKey = new QAction(window);
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    connect(menuKey, &QAction::triggered, this,
            [bar, file] { bar->setActiveAction(file->menuAction()); });
    // The action is in no menu, so its shortcut needs the window to hold it.
    window->addAction(menuKey);
}

// The menu owns the action. A shortcut also puts it on the window, so that the key works with the
// menu closed. An empty run connects nothing, as for Verify, since calling an empty function would
// throw.
QAction* WindowMenus::Add(QMenu* menu, const char* name, const QString& text,
                          std::function<void()> run, const QKeySequence& keys) {
    auto* action = new QAction(text, menu);
    action->setObjectName(QLatin1String(name));
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        m_window->addAction(action);
    }
    if (run)
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    menu->addAction(action);
    return action;
}

QAction* WindowMenus::AddFor(QMenu* menu, const char* name, const QString& text,
                             QAbstractButton* button, const QKeySequence& keys) {
    QAction* action = Add(
        menu, name, text, [button] { button->click(); }, keys);
    // The filter reports later changes only, so the first state is copied here.
    action->setEnabled(button->isEnabled());
    m_followed.append({button, action});
    button->installEventFilter(this);
    return action;
}

// Qt sends EnabledChange once the button's state has changed, also when a parent was enabled or
// disabled, so isEnabled() is already the new value. The event is passed on, and the button still
// handles it.
bool WindowMenus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        for (const auto& [button, action] : m_followed) {
            if (button == watched)
                action->setEnabled(button->isEnabled());
        }
    }
    return QObject::eventFilter(watched, event);
}

// Any side other than 1 counts as the user's. It is asked at each use, so a click goes to the list
// that is active then.
QAbstractButton* WindowMenus::OnActiveSide(QAbstractButton* const (&buttons)[2]) const {
    return buttons[m_commands.ActiveSide() == 1 ? 1 : 0];
}

void WindowMenus::UpdateEditEntries() {
    const QString list = m_commands.ActiveSide() == 1 ? QStringLiteral("the phone's list")
                                                      : QStringLiteral("your list");
    m_selectAll->setText(QStringLiteral("Select &all in ") + list);
    m_delete->setText(QStringLiteral("&Delete from ") + list);
    m_selectAll->setEnabled(OnActiveSide(m_buttons.SelectAll)->isEnabled());
    m_delete->setEnabled(OnActiveSide(m_buttons.Delete)->isEnabled());
}

// Replaces the whole submenu; clear() deletes the old entries, which the menu owns. Entries show
// the bare file name, so copies of one name in two folders differ by their tips, and a menu shows
// tool tips only when told to.
void WindowMenus::SetRecentFiles(const QStringList& files) {
    m_recent->clear();
    for (const QString& file : files) {
        QAction* action = m_recent->addAction(QFileInfo(file).fileName());
        action->setToolTip(file);
        action->setStatusTip(file);
        connect(action, &QAction::triggered, this, [this, file] { m_commands.OpenRecent(file); });
    }
    m_recent->setEnabled(!files.isEmpty());
    m_recent->setToolTipsVisible(true);
}

void WindowMenus::ShowPhoneState(PhoneState state, bool stopAsked) {
    const PhoneControls enabled = EnabledControls(state, stopAsked);
    const PhoneControls stopping = LookOf(state).Stopping;
    m_stopping = stopping;
    // A button that currently means Stop is enabled, but its entry is not: during a read, Read is
    // greyed and Stop is the entry to use.
    const auto usable = [&](PhoneControl control) {
        return enabled.testFlag(control) && !stopping.testFlag(control);
    };
    m_init->setText(LookOf(state).ServiceMode ? QStringLiteral("E&xit") : QStringLiteral("&Init"));
    m_init->setEnabled(usable(PhoneControl::StartButton));
    m_read->setEnabled(usable(PhoneControl::LoadPhonesButton));
    m_write->setEnabled(usable(PhoneControl::SavePhonesButton));
    m_stop->setEnabled(StopControls(state, stopAsked) != PhoneControls());
    m_verify->setEnabled(enabled.testFlag(PhoneControl::VerifyWrites));
}
