// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockDescriptions.h"
#include "BlockList.h"
#include "Dialogs.h"
#include "ListComparison.h"
#include "PhoneView.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class BackupsDialog;
class BlockListView;
class BlockView;
class ButtonKeys;
class FittedComboBox;
class FittedLabel;
class ListEditing;
class PhoneCommands;
class PortWatcher;
class RewritePromtForm;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QSplitter;
class QPushButton;
class QTableView;

struct StartOptions {
    QString PortPath;  // --port PATH: listed and preselected
    QStringList Files; // copy files opened into the user's list once the window shows
};

class MainForm : public QMainWindow, public PhoneView {
    Q_OBJECT

public:
    // dialogs, ports: null for the real Qt dialogs and the system's ports; tests pass fakes.
    explicit MainForm(const StartOptions& options = {}, Dialogs* dialogs = nullptr,
                      PortWatcher* ports = nullptr, QWidget* parent = nullptr);
    ~MainForm() override;

    void SetPhoneCommands(PhoneCommands* commands) { m_phone = commands; }
    BlockList& UserList() { return m_userList; }
    // The lists' undo histories and edited marks.
    ListEditing& Editing() { return *m_editing; }
    QString StatusText() const;
    // Opens copy files into the user's list as its "Load" does: all or nothing, one step.
    void OpenUserFiles(const QStringList& names);
    // "Backups...": the backups folder, newest first, to open, show or delete a backup.
    void ShowBackups();

    // --- The phone session's view of the window ---
    void ShowPhoneState(PhoneState state, bool stopAsked) override;
    // A value wider than its place ends in "..." and shows whole as the label's tool tip.
    void ShowIdentification(const PhoneIdentification& identification) override;
    // An empty or inverted range shows an empty bar.
    void ShowProgress(int value, int maximum, const QString& text) override;
    void ShowTransferText(const QString& text) override;
    void ShowHalfWritten(const QString& warning) override;
    QString SelectedPortName() const override;
    bool UsePhoneSelected() const override;
    bool VerifyWrites() const override;
    bool ConfirmReads() const override;
    BlockList& PhoneList() override { return m_phoneList; }
    Dialogs& WindowDialogs() override { return *m_dialogs; }
    void PhoneListAsInPhone() override;
    void PhoneRowsAsInPhone(const QList<int>& positions) override;
    void PhoneListHistoryEnds() override;
    void CloseWindow() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct SideLayout;
    // One list with the controls below it; the user's side and the phone's side alike.
    struct Side {
        BlockListView* View = nullptr;
        QGridLayout* Buttons = nullptr; // the buttons and check boxes under the list
        QPushButton* SelectAllButton = nullptr;
        QPushButton* DeleteButton = nullptr;
        QPushButton* LoadButton = nullptr;
        QPushButton* SaveButton = nullptr;
        QCheckBox* UseSelected = nullptr;
        QCheckBox* Verify = nullptr;  // the phone's side only
        QCheckBox* Confirm = nullptr; // the phone's side only
    };

    // A place drawn in twips, in pixels for the desktop's font.
    int Px(int twips) const;
    void BuildControls();
    Side BuildSide(const SideLayout& layout, BlockList& list);
    void BuildCopyButtons();
    void BuildMobileFrame();
    BlockListView* AddListView(const char* name, BlockList& list);
    QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption);
    QCheckBox* AddCheckBox(const char* name, const QString& caption);
    QLabel* AddLabel(QWidget* parent, const char* name, const QString& caption);
    void BuildStatusBar();
    void ConnectHandlers();
    void BuildBlockView();
    void FitToFont();
    void SetTabOrder();
    void StartSize();
    QWidget* Control(PhoneControl control) const;
    // The phone state's controls, also as the lists fill and empty.
    void EnablePhoneControls();

    void StartUp(const StartOptions& options, PortWatcher* ports);
    void PortChosen();
    void LoadUsersButton_Click();
    void SaveUsersButton_Click();
    // True when the blocks were saved.
    bool SaveList(BlockList& list, bool useSelected);
    // The second panel: the transfer's text, with the half-written warning before it.
    void ShowTransferPanel();
    void CopyLeftButton_Click();
    void CopyRightButton_Click();
    void SelectAll(BlockList& list, QTableView* view);
    void Delete(BlockList& list);
    void UserEEPList_ColumnClick(int column);
    void PhoneEEPList_ColumnClick(int column);
    void ShowFileFailure(const QString& what, const QString& message, const QString& nextStep);

    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs* m_dialogs;
    RewritePromtForm* m_rewritePrompt = nullptr; // created on first use
    PhoneCommands* m_phone = nullptr;

    BlockDescriptions m_descriptions;
    BlockList m_userList{&m_descriptions};
    BlockList m_phoneList{&m_descriptions};
    // Made before the views so that the marks are current whenever a view asks.
    ListComparison m_comparison{m_userList.Model(), m_phoneList.Model()};
    std::unique_ptr<PortWatcher> m_ownPortWatcher;
    bool m_phoneTransferRunning = false; // the phone list's "ID" header does not sort then
    PhoneState m_phoneState = PhoneState::StartUp;
    bool m_stopAsked = false;

    double m_scale = 1; // how much taller the desktop's font is than the drawn one
    ButtonKeys* m_keys = nullptr;
    QWidget* m_canvas = nullptr;
    QGridLayout* m_grid = nullptr;
    QGridLayout* m_frameGrid = nullptr;
    Side m_user;
    Side m_phoneSide;
    QPushButton* m_copyLeftButton = nullptr;
    QPushButton* m_copyRightButton = nullptr;
    QPushButton* m_startButton = nullptr;
    FittedComboBox* m_portList = nullptr;
    QGroupBox* m_mobileFrame = nullptr;
    QLabel* m_phoneNameLabel = nullptr;
    QLabel* m_swVersionLabel = nullptr;
    QLabel* m_languageGroupLabel = nullptr;
    QLabel* m_chipsetLabel = nullptr;
    FittedLabel* m_statusPanel = nullptr;
    FittedLabel* m_transferPanel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QSplitter* m_splitter = nullptr;
    BlockView* m_blockView = nullptr;
    ListEditing* m_editing = nullptr;
    BackupsDialog* m_backups = nullptr; // made on first use
    QString m_transferText;
    QString m_halfWritten; // the warning the second panel keeps
};
