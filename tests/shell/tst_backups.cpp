// SPDX-License-Identifier: GPL-3.0-or-later
// "Backups...": the backups folder as the window lists it, and its buttons clicked.
#include "BackupsDialog.h"
#include "CopyFiles.h"
#include "PhoneBackups.h"
#include "WindowTestKit.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Takes the folders that "Show folder" would open in the file manager.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;

public slots:
    // QDesktopServices calls this by name, so it has to stay a slot that takes one QUrl and is
    // spelled as in setUrlHandler.
    void Open(const QUrl& url) { Opened.append(url); }
};

const QDateTime Earlier(QDate(2026, 12, 22), QTime(14, 5, 9));
const QDateTime Later(QDate(2026, 12, 23), QTime(8, 0, 0));

} // namespace

class BackupsTest : public QObject, public WindowTestKit {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsTheFolderNewestFirst();
    void opensAChosenBackupInYourList();
    void showsTheFolder();
    void deletesOnlyWhenAskedAndAgreed();
    void noBackupsFolder();

private:
    BackupsDialog* Dialog() const { return m_window->findChild<BackupsDialog*>("BackupsDialog"); }
    QTreeWidget* List() const { return Dialog()->findChild<QTreeWidget*>("BackupsList"); }
    QStringList Row(int row) const;
    void ClickInDialog(const char* button);
    void ChooseRow(int row);

    QTemporaryDir m_work;
    // Made anew for each test, so that a backup deleted in one is there again in the next; m_work
    // stays for the whole run.
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_folder;
    QString m_older;
    QString m_newer;
    QString m_unfinished;
};

void BackupsTest::initTestCase() {
    EnterWorkFolder(m_work);
}

void BackupsTest::init() {
    m_data = std::make_unique<QTemporaryDir>();
    // BackupFolder has to be asked after this, or the backups would land in the user's own data
    // folder. Setting it for each test also makes good what noBackupsFolder takes out of the
    // environment.
    qputenv("XDG_DATA_HOME", m_data->path().toLocal8Bit());
    m_folder = BackupFolder();
    m_older = SaveNewBackup(m_folder, "VP-1", Earlier, {Block(1), Block(2), Block(5001)}).FileName;
    // The same phone and the same second as the one before: both files must survive side by side,
    // and the list has to put the one saved last first. The block counts, 1 here and 3 above, tell
    // the two rows apart.
    m_newer = SaveNewBackup(m_folder, "VP-1", Earlier, {Block(7)}).FileName;
    m_unfinished =
        SaveNewBackup(m_folder, "VP-2", Later, {Block(3), Block(4)}, BackupKind::Unfinished)
            .FileName;
    // The list takes the time from the name: the file is made during the run, yet its row is
    // expected to say 2026-12-01 00:00:00.
    QFile damaged(QDir(m_folder).filePath("VP-1_2026-12-01_00-00-00.eep"));
    QVERIFY(damaged.open(QIODevice::WriteOnly)); // empty: opening would delete it
    m_dialogs = FakeDialogs();
    NewWindow();
}

void BackupsTest::cleanup() {
    m_window.reset();
    m_data.reset();
}

QStringList BackupsTest::Row(int row) const {
    QStringList texts;
    const QTreeWidgetItem* item = List()->topLevelItem(row);
    for (int column = 0; column < item->columnCount(); ++column)
        texts.append(item->text(column));
    texts[3] = QStringLiteral("size"); // the locale's own words
    return texts;
}

// A failed QVERIFY leaves only this helper: the test is marked as failed, but its next lines still
// run.
void BackupsTest::ClickInDialog(const char* button) {
    QPushButton* pushed = Dialog()->findChild<QPushButton*>(QLatin1String(button));
    QVERIFY(pushed && pushed->isEnabled());
    QTest::mouseClick(pushed, Qt::LeftButton);
}

void BackupsTest::ChooseRow(int row) {
    QTreeWidgetItem* item = List()->topLevelItem(row);
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // tree itself.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                      List()->visualItemRect(item).center());
    QVERIFY(item->isSelected());
}

void BackupsTest::listsTheFolderNewestFirst() {
    m_window->ShowBackups();
    QVERIFY(QTest::qWaitForWindowExposed(Dialog()));
    QCOMPARE(Dialog()->findChild<QLabel*>("BackupsFolder")->text(),
             QDir::toNativeSeparators(m_folder));
    QCOMPARE(List()->topLevelItemCount(), 4);
    QCOMPARE(Row(0), (QStringList{"VP-2", "2026-12-23 08:00:00", "2", "size", "unfinished"}));
    QCOMPARE(Row(1), (QStringList{"VP-1", "2026-12-22 14:05:09", "1", "size", ""}));
    QCOMPARE(Row(2), (QStringList{"VP-1", "2026-12-22 14:05:09", "3", "size", ""}));
    QCOMPARE(Row(3), (QStringList{"VP-1", "2026-12-01 00:00:00", "?", "size", "cannot be read"}));
    // Nothing was clicked yet, so the dialog itself has chosen the first row.
    QCOMPARE(Dialog()->ChosenFiles(), QStringList{m_unfinished});
    // Listing deletes nothing, not even the empty file.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 4);
}

void BackupsTest::opensAChosenBackupInYourList() {
    m_window->ShowBackups();
    ChooseRow(2);
    ClickInDialog("OpenBackupButton");
    QCOMPARE(m_window->UserList().Store().Blocks(),
             (QList<EepromBlock>{Block(1), Block(2), Block(5001)}));
    // The recovery copy of a half-written phone opens alike.
    ChooseRow(0);
    ClickInDialog("OpenBackupButton");
    QCOMPARE(Ids(m_window->UserList()), (QList<int>{3, 4}));
    // The second backup replaced the first without a question, so an opened backup must not count
    // as unsaved edits.
    QVERIFY(m_dialogs.Log.isEmpty());
    QVERIFY(QFile::exists(m_older));
}

void BackupsTest::showsTheFolder() {
    FolderCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    m_window->ShowBackups();
    ClickInDialog("ShowFolderButton");
    // Handlers are application-wide and this one points to a local object, so it is taken off
    // before the check, which may return early.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.Opened, QList<QUrl>{QUrl::fromLocalFile(m_folder)});
}

void BackupsTest::deletesOnlyWhenAskedAndAgreed() {
    m_window->ShowBackups();
    ChooseRow(1);
    // Answers are used up in order: the first click is refused and must leave file and row alone,
    // the second is agreed to and takes the row count from 4 to 3.
    m_dialogs.ConfirmRiskAnswers = {false, true};
    ClickInDialog("DeleteBackupButton");
    QCOMPARE(m_dialogs.AskedOf("confirm risk"),
             QStringList{"Delete the backup " + QDir::toNativeSeparators(m_newer) +
                         "? It cannot be taken back."});
    QVERIFY(QFile::exists(m_newer));
    QCOMPARE(List()->topLevelItemCount(), 4);
    ClickInDialog("DeleteBackupButton");
    QVERIFY(!QFile::exists(m_newer));
    QCOMPARE(List()->topLevelItemCount(), 3);
    QVERIFY(QFile::exists(m_older));
    QVERIFY(QFile::exists(m_unfinished));
}

void BackupsTest::noBackupsFolder() {
    qunsetenv("XDG_DATA_HOME");
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    m_window->ShowBackups();
    // Put back before the first check, as a failing one returns at once and would leave the later
    // tests without HOME.
    qputenv("HOME", home);
    QCOMPARE(Dialog()->findChild<QLabel*>("BackupsFolder")->text(),
             QStringLiteral("No backups folder: HOME is not set, so there is no data folder for "
                            "backups."));
    QCOMPARE(List()->topLevelItemCount(), 0);
    for (const char* button : {"OpenBackupButton", "ShowFolderButton", "DeleteBackupButton"})
        QVERIFY(!Dialog()->findChild<QPushButton*>(QLatin1String(button))->isEnabled());
}

QTEST_MAIN(BackupsTest)
#include "tst_backups.moc"
