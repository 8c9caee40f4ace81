// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window tests set up alike: a folder to work in, blocks to fill the lists with, a
// fake phone, and the window with scripted dialogs, found and clicked by its controls' names.
#include "FakeDialogs.h"
#include "MainForm.h"
#include "PhoneCommands.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

inline EepromBlock Block(int id, int length = 4, int version = 1) {
    return {qint16(id), QByteArray(length, char(id)), quint8(version)};
}

inline QList<EepromBlock> Blocks(const QList<int>& ids, int length = 4) {
    QList<EepromBlock> blocks;
    for (int id : ids)
        blocks.append(Block(id, length));
    return blocks;
}

inline QList<int> Ids(const BlockList& list) {
    QList<int> ids;
    for (const EepromBlock& block : list.Store().Blocks())
        ids.append(block.BlockId);
    return ids;
}

// Runs action on the first popup or modal widget of type T shown, looked for on every turn of
// the event loop (never after a fixed time; the test's function time-out bounds the wait).
template <typename T> void WhenShown(std::function<void(T*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (auto* widget = qobject_cast<T*>(shown); widget && widget->isVisible())
            action(widget);
        else
            WhenShown<T>(action);
    });
}

// Waits until no dialog or menu is open any more: the window's dialogs are not waited for, so
// what their answers start is done only then. False after a few seconds.
inline bool AllAnswered() {
    return QTest::qWaitFor(
        [] { return !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); },
        5000);
}

// Counts the phone's buttons; the window may close unless a test says otherwise.
class FakePhone : public PhoneCommands {
public:
    bool MayClose = true;
    int CloseRequests = 0;
    int UnconfirmedCloses = 0; // asked to end without questions
    int StartClicks = 0;
    int LoadClicks = 0;
    int SaveClicks = 0;
    // The state the window asks for, as a session would hold it.
    PhoneState Shown = PhoneState::StartUp;
    bool StopShown = false;

    void StartButtonClicked() override { ++StartClicks; }
    void LoadPhonesClicked() override { ++LoadClicks; }
    void SavePhonesClicked() override { ++SaveClicks; }
    bool CommandRunning() const override { return false; }
    PhoneState State() const override { return Shown; }
    bool StopAsked() const override { return StopShown; }
    bool CloseRequested(bool confirm = true) override {
        ++CloseRequests;
        UnconfirmedCloses += !confirm;
        return MayClose;
    }
};

// A window test's fixture, beside QObject: class XTest : public QObject, public WindowTestKit.
class WindowTestKit {
public:
    // What NewWindow gives the window besides the scripted dialogs.
    struct Setup {
        FakePhone* Phone = nullptr;   // none: one of the kit's own
        PortWatcher* Ports = nullptr; // none: the system's ports
        bool Active = false;          // wait until it has the keyboard, for shortcuts
    };

    WindowTestKit() = default;
    explicit WindowTestKit(Setup setup) : m_setup(setup) {}

protected:
    // Qt's own dialogs, so the real ones can be driven; folder becomes the current one and,
    // given descriptions, holds the eeprom.dsc the window reads from there.
    static void EnterWorkFolder(const QTemporaryDir& folder, const QByteArray& descriptions = {}) {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(QDir::setCurrent(folder.path()));
        if (descriptions.isEmpty())
            return;
        QFile file(DescriptionFileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(descriptions);
    }

    void NewWindow(const StartOptions& options = {}, bool realDialogs = false) {
        m_window =
            std::make_unique<MainForm>(options, realDialogs ? nullptr : &m_dialogs, m_setup.Ports);
        m_ownPhone = FakePhone(); // as a new session starts
        m_window->SetPhoneCommands(&Phone());
        m_window->show();
        if (m_setup.Active) {
            m_window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        } else {
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        }
    }

    FakePhone& Phone() { return m_setup.Phone ? *m_setup.Phone : m_ownPhone; }
    // The window shows the state, which the phone session holds as it does.
    void ShowPhoneState(PhoneState state, bool stopAsked = false) {
        Phone().Shown = state;
        Phone().StopShown = stopAsked;
        m_window->ShowPhoneState(state, stopAsked);
    }

    // The title as the desktop shows it: the mark of unsaved edits in place of "[*]".
    QString Title() const {
        return m_window->windowTitle().replace(QStringLiteral("[*]"),
                                               m_window->isWindowModified() ? "*" : "");
    }

    template <typename T> T* Find(const char* name) const {
        T* widget = m_window->findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no control %s", name);
        return widget;
    }
    void Click(const char* button) {
        QPushButton* b = Find<QPushButton>(button);
        QVERIFY(b && b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void ClickCell(QTableView* view, int row, int column = 0,
                   Qt::KeyboardModifiers modifiers = {}) {
        const QRect rect = view->visualRect(view->model()->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    void ClickRow(QTableView* view, int row, Qt::KeyboardModifiers modifiers = {}) {
        ClickCell(view, row, 0, modifiers);
    }
    void ClickHeader(QTableView* view, int section) {
        QHeaderView* header = view->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    FakeDialogs m_dialogs;
    std::unique_ptr<MainForm> m_window;

private:
    Setup m_setup;
    FakePhone m_ownPhone;
};
