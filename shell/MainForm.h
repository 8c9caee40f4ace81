// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockDescriptions.h"
#include "BlockList.h"
#include "Dialogs.h"
#include "ListComparison.h"
#include "PhoneView.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <memory>

class BackupsDialog;
class BlockListView;
class BlockView;
class ButtonKeys;
class FittedComboBox;
class FittedLabel;
class FocusRing;
class ListEditing;
class ListFinder;
class QtDialogs;
class WindowMenus;
class PhoneCommands;
class PortWatcher;
class RewritePromtForm;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSettings;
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
    // What the second panel of the status bar says now (what the last action did).
    QString FeedbackText() const;
    // Opens copy files into the user's list as its "Load" does: all or nothing, one step; with
    // edits of the list not saved it asks first.
    void OpenUserFiles(const QStringList& names);
    // The copy file the user's list came from or was last saved to as a whole, if any: the
    // file its Save writes to.
    QString UserFile() const { return m_userFile; }

    // Keeps the window's size and place, the folded block view, the port and the folder in
    // settings: restores them now and saves them as the window closes.
    void RememberIn(QSettings* settings);
    // A signal asked the program to end: as closing, but without a question, since nobody may be
    // there to answer (the running command stops after its current block, the phone leaves
    // service mode); a question already open is answered as closing it would.
    void EndBySignal();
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
    void showEvent(QShowEvent* event) override;
    // While a signal ends the program: every question shown is answered as closing it would.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SideLayout;
    // One list with the controls below it; the user's side and the phone's side alike.
    struct Side {
        BlockList* List = nullptr;
        QString Name; // "your list", "the phone's list"
        FittedLabel* Heading = nullptr;
        QLineEdit* FindField = nullptr;
        ListFinder* Finder = nullptr;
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
    void BuildMenus();
    // Names for screen readers that say the side and what each control does.
    void NameControls();
    // The phone's buttons' names, which follow their captions ("Stop" among them).
    void NamePhoneButtons();
    void FitToFont();
    void SetTabOrder();
    void StartSize();
    // Within the screen's room, with the frame the desktop adds.
    void FitScreen();
    QMargins FrameMargins() const;
    // The screen's available area less that frame.
    QSize ScreenRoom() const;
    QWidget* Control(PhoneControl control) const;
    // The phone state's controls, also as the lists fill and empty.
    void EnablePhoneControls();
    void ShowPhoneControls(PhoneState state, bool stopAsked);
    // A transfer of the phone runs: the phone list's "ID" header does not sort then.
    bool PhoneTransferRuns() const;

    void StartUp(const StartOptions& options, PortWatcher* ports);
    void PortChosen();
    void LoadUsersButton_Click();
    void SaveUsersButton_Click();
    // saved gets whether the blocks were saved. Without asking for a name, the user's whole list
    // goes to the file it came from, when there is one.
    void SaveList(
        BlockList& list, bool useSelected, bool askName = false,
        const std::function<void(bool)>& saved = [](bool) {});
    // Saves to name and says what was done; true when saved.
    bool SaveListTo(BlockList& list, bool useSelected, const QString& name);
    // OpenUserFiles once replacing the list is agreed.
    void OpenUserFilesNow(const QStringList& names);
    // Closing: whether the edits not saved may be lost now. When a question has to be asked,
    // false, and the window closes again once the answer lets it.
    bool EditsAgreed();
    void SaveUserListAs();
    // The second panel: the transfer's text, with the half-written warning before it.
    void ShowTransferPanel();
    void CopyLeftButton_Click();
    void CopyRightButton_Click();
    void Copy(const Side& from, const Side& to, const QString& suffix);
    void SelectAll(const Side& side);
    void Delete(const Side& side);
    void UserEEPList_ColumnClick(int column);
    void PhoneEEPList_ColumnClick(int column);
    void ShowFileFailure(const QString& what, const QString& message, const QString& nextStep);

    // Says in the second panel what an action did.
    void Tell(const QString& text);
    // " (only the 12 shown: a filter hides 288)", or nothing without a filter.
    QString FilterNote(const BlockList& list) const;
    const Side& SideOf(const BlockList& list) const;
    // "copy.eep* - Dravemot": the user's file, and a mark for edits not saved.
    void ShowTitle();
    void FileUsed(const QString& name);
    void FindInActiveList();

    std::unique_ptr<QtDialogs> m_ownDialogs;
    Dialogs* m_dialogs;
    RewritePromtForm* m_rewritePrompt = nullptr;      // created on first use
    RewritePromtForm* m_phoneRewritePrompt = nullptr; // the same, for the phone session
    PhoneCommands* m_phone = nullptr;

    BlockDescriptions m_descriptions;
    BlockList m_userList{&m_descriptions};
    BlockList m_phoneList{&m_descriptions};
    // Made before the views so that the marks are current whenever a view asks.
    ListComparison m_comparison{m_userList.Model(), m_phoneList.Model()};
    std::unique_ptr<PortWatcher> m_ownPortWatcher;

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
    WindowMenus* m_menus = nullptr;
    FocusRing* m_focusRing = nullptr;

    QString m_userFile;
    QStringList m_recentFiles;
    QTimer m_titleTimer; // the title follows bursts of changes once
    QSettings* m_memory = nullptr;
    bool m_ending = false;        // a signal asked the program to end
    bool m_editsAgreed = false;   // closing: the edits not saved were asked about already
    bool m_askingToClose = false; // closing: the question about edits is open
    bool m_portGiven = false;     // --port: it is selected, not the port remembered
    bool m_shown = false;
};
