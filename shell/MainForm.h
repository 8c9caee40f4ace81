#pragma once

#include "BlockDescriptions.h"
#include "BlockList.h"
#include "Dialogs.h"
#include "ListComparison.h"
#include "PortChoices.h"

#include <QMainWindow>

#include <memory>

class BlockView;
class ListEditing;
class PhoneCommands;
class RewritePromtForm;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QSplitter;
class QPushButton;
class QTableView;

struct StartOptions {
    QString PortPath; // --port PATH: listed and preselected
};

// The rows of the window's state table.
enum class WindowState {
    StartUp,          // copy buttons and the phone side's Select all / Delete usable
    Idle,             // after Stop, a failed Init or Exit: the phone side all disabled
    InitRunning,      // StartButton reads "Stop"
    ServiceReady,     // StartButton reads "Exit"; also after the phone's Load or Save
    PhoneLoadRunning, // LoadPhonesButton reads "Stop"
    PhoneSaveRunning, // SavePhonesButton reads "Stop"
};

struct PhoneIdentification {
    QString PhoneName;
    QString SwVersion;
    QString LanguageGroup;
    QString ChipsetId;
};

class MainForm : public QMainWindow {
    Q_OBJECT

public:
    // dialogs: null for the real Qt dialogs; tests pass a scripted fake.
    explicit MainForm(const StartOptions& options = {}, Dialogs* dialogs = nullptr,
                      QWidget* parent = nullptr);
    ~MainForm() override;

    // --- What the phone commands use ---
    void SetPhoneCommands(PhoneCommands* commands) { m_phone = commands; }
    Dialogs& WindowDialogs() { return *m_dialogs; }
    BlockList& UserList() { return m_userList; }
    BlockList& PhoneList() { return m_phoneList; }
    // The lists' undo histories and edited marks.
    ListEditing& Editing() { return *m_editing; }
    const BlockDescriptions& Descriptions() const { return m_descriptions; }
    const QByteArray& ServiceBootImage() const { return m_serviceBootImage; }
    // Position of the chosen port plus 1 (COM1 is 1), and the device it stands for.
    int PortNumber() const { return m_portNumber; }
    QString SelectedPortName() const;
    // Check3 "Use selected" of the phone side.
    bool UsePhoneSelected() const;

    void ApplyState(WindowState state);
    void SetStatusText(const QString& text);
    QString StatusText() const;
    void SetPhoneControlsEnabled(bool enabled);
    void SetStartButton(const QString& caption, bool enabled);
    QString StartButtonCaption() const;
    void SetPhoneLoadButton(const QString& caption, bool enabled);
    void SetPhoneSaveButton(const QString& caption, bool enabled);
    // Disables a button that reads "Stop" once it has been pressed.
    void DisableStopButton(QPushButton* button);
    void SetIdentification(const PhoneIdentification& identification);
    void ClearIdentification();
    // An empty or inverted range shows an empty bar.
    void SetProgress(int value, int maximum);
    // The second status bar panel: how far a transfer is; empty when none runs.
    void SetTransferText(const QString& text);
    // While true the phone list's "ID" header does not sort.
    void SetPhoneTransferRunning(bool running) { m_phoneTransferRunning = running; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Place;

    void BuildControls();
    void BuildMobileFrame();
    QTableView* AddListView(const char* name, BlockList& list);
    QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption);
    QCheckBox* AddCheckBox(const char* name, const QString& caption);
    QLabel* AddLabel(QWidget* parent, const char* name, const QString& caption);
    void BuildStatusBar();
    void ConnectHandlers();
    void PlaceControls();
    void BuildBlockView();

    void Form_Load(const StartOptions& options);
    void Combo3_Change(int index);
    void LoadUsersButton_Click();
    void SaveUsersButton_Click();
    // True when the blocks were saved.
    bool SaveUserList(bool useSelected);
    void CopyLeftButton_Click();
    void CopyRightButton_Click();
    void SelectAll(BlockList& list, QTableView* view);
    void Delete(BlockList& list);
    void UserEEPList_ColumnClick(int column);
    void PhoneEEPList_ColumnClick(int column);
    void ShowFileFailure(const QString& what, const QString& message);

    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs* m_dialogs;
    RewritePromtForm* m_rewritePrompt = nullptr; // created on first use
    PhoneCommands* m_phone = nullptr;

    BlockDescriptions m_descriptions;
    BlockList m_userList{&m_descriptions};
    BlockList m_phoneList{&m_descriptions};
    // Made before the views so that the marks are current whenever a view asks.
    ListComparison m_comparison{m_userList.Model(), m_phoneList.Model()};
    QByteArray m_serviceBootImage;
    QList<PortChoice> m_ports;
    int m_portNumber = 1;
    bool m_phoneTransferRunning = false;

    QWidget* m_canvas = nullptr;
    QList<Place> m_places;
    QTableView* m_userView = nullptr;
    QTableView* m_phoneView = nullptr;
    QPushButton* m_selectAllUsersButton = nullptr;
    QPushButton* m_deleteUsersButton = nullptr;
    QPushButton* m_loadUsersButton = nullptr;
    QPushButton* m_saveUsersButton = nullptr;
    QPushButton* m_copyLeftButton = nullptr;
    QPushButton* m_copyRightButton = nullptr;
    QPushButton* m_selectAllPhonesButton = nullptr;
    QPushButton* m_deletePhonesButton = nullptr;
    QPushButton* m_loadPhonesButton = nullptr;
    QPushButton* m_savePhonesButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QCheckBox* m_check2 = nullptr;
    QCheckBox* m_check3 = nullptr;
    QComboBox* m_combo3 = nullptr;
    QGroupBox* m_mobileFrame = nullptr;
    QLabel* m_phoneNameLabel = nullptr;
    QLabel* m_swVersionLabel = nullptr;
    QLabel* m_languageGroupLabel = nullptr;
    QLabel* m_chipsetLabel = nullptr;
    QLabel* m_statusPanel = nullptr;
    QLabel* m_transferPanel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QSplitter* m_splitter = nullptr;
    BlockView* m_blockView = nullptr;
    ListEditing* m_editing = nullptr;
};
