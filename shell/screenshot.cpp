// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window to PNG files: as it starts, during a read, with both lists filled and
// one of them filtered, with the File menu open, after a write that left the phone half-written,
// its backups, and the rewrite prompt. Usage: dravemot-screenshot FOLDER [PREFIX], the screen as
// the platform gives it.
#include "BackupsDialog.h"
#include "ListEditing.h"
#include "MainForm.h"
#include "PhoneBackups.h"
#include "RewritePromtForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTableView>
#include <QTemporaryDir>

static QByteArray SampleData(int id);

// The lengths the sample blocks have, but for 5010: its rows show the wrong-length mark.
static void WriteSampleDescriptions() {
    QFile file(DescriptionFileName);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const char* entries[][2] = {{"100", "Phone settings"},     {"105", "Ringing tones"},
                                {"120", "Language selection"}, {"310", "Network lock"},
                                {"5000", "Phonebook"},         {"5010", "Call register"},
                                {"5120", "Calendar notes"}};
    for (const auto& entry : entries) {
        const int id = QByteArray(entry[0]).toInt();
        const qsizetype length = id == 5010 ? 64 : SampleData(id).size();
        file.write(QByteArray(entry[0]) + "\r\n" + entry[1] + "\r\n" + QByteArray::number(length) +
                   "\r\n");
    }
}

// Bytes that look like a block's contents: some text among binary fields.
static QByteArray SampleData(int id) {
    QByteArray data;
    if (id == 5000) {
        for (const char* entry : {"ANNA", "BOB MOBILE", "HOME", "OFFICE", "TAXI"}) {
            QByteArray name(entry);
            name.resize(14, '\0');
            data += name + QByteArray::fromHex("0B4420790054321F");
        }
        return data;
    }
    for (int i = 0; i < id % 97 + 8; ++i)
        data.append(char((id * 7 + i * 13) & 0xff));
    return data;
}

static QList<EepromBlock> SampleBlocks(std::initializer_list<int> ids) {
    QList<EepromBlock> blocks;
    for (int id : ids)
        blocks.append({qint16(id), SampleData(id), quint8((id + 7) % 7)});
    return blocks;
}

// The phone holds a few blocks differently: an edited phonebook and another language.
static QList<EepromBlock> PhoneSampleBlocks() {
    QList<EepromBlock> blocks = SampleBlocks({-3, 0, 100, 120, 310, 4999, 5000, 5010, 5120, 5300});
    for (EepromBlock& block : blocks) {
        if (block.BlockId == 5000)
            block.Data.replace(22, 3, QByteArray::fromHex("123456"));
        if (block.BlockId == 120)
            block.BlockVer = 4;
    }
    return blocks;
}

// Clicks a row as the user would, so that the block view shows it.
static void ClickRow(MainForm& window, const char* list, int row) {
    auto* view = window.findChild<QTableView*>(QLatin1String(list));
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
}

static bool Grab(QWidget& widget, const QString& path) {
    // Twice: a list lays out its shown rows on the turn after a filter.
    QApplication::processEvents();
    QApplication::processEvents();
    return widget.grab().save(path);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString outDir =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath() +
        u'/' + (argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());

    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    WriteSampleDescriptions();

    MainForm window;
    window.show();
    bool ok = Grab(window, outDir + QStringLiteral("startup.png"));

    // As opened and read; then one byte of the user's 310 edited.
    window.UserList().Fill(SampleBlocks({100, 105, 120, 310, 5000, 5010, 5120}));
    window.PhoneList().Fill(PhoneSampleBlocks());
    window.Editing().MarkSaved(window.UserList());
    window.Editing().MarkSaved(window.PhoneList());
    EepromBlock edited = window.UserList().Store().At(3);
    edited.Data[2] = '\x5a';
    window.Editing().SetBytes(0, 3, edited.Data, 0);
    ClickRow(window, "UserEEPList", 4);
    for (int row : {2, 3, 6})
        window.PhoneList().SelectRow(row);
    window.ShowIdentification({QStringLiteral("VP-1"), QStringLiteral("45"), QStringLiteral("EU-1"),
                               QStringLiteral("4660")});
    // A selected read under way, then just after it.
    window.ShowPhoneState(PhoneState::Reading, false);
    window.ShowProgress(2, 3, QStringLiteral("block 2 of 3 read, about 5 s left"));
    ok = Grab(window, outDir + QStringLiteral("reading.png")) && ok;
    window.ShowProgress(3, 3, QStringLiteral("block 3 of 3 read"));
    window.ShowPhoneState(PhoneState::TransferDone, false);
    window.ShowTransferText(QStringLiteral("Read 3 blocks from the phone"));
    // The phone's list shows the blocks up to 5100 only.
    window.findChild<QLineEdit*>(QStringLiteral("PhoneFind"))->setText(QStringLiteral("0-5100"));
    ok = Grab(window, outDir + QStringLiteral("filled.png")) && ok;

    QMenu* file = window.findChild<QMenu*>(QStringLiteral("FileMenu"));
    file->popup(
        window.mapToGlobal(window.menuBar()->actionGeometry(file->menuAction()).bottomLeft()));
    ok = Grab(*file, outDir + QStringLiteral("menu.png")) && ok;
    file->close();

    // A write stopped after the erase: the second panel keeps its warning.
    qputenv("XDG_DATA_HOME", workDir.filePath(QStringLiteral("data")).toLocal8Bit());
    const QDateTime made(QDate(2026, 12, 22), QTime(14, 5, 9));
    const QString recovery = SaveNewBackup(BackupFolder(), QStringLiteral("VP-1"), made.addSecs(75),
                                           PhoneSampleBlocks(), BackupKind::Unfinished)
                                 .FileName;
    window.ShowPhoneState(PhoneState::TransferStopped, false);
    window.ShowProgress(0, 10, QString());
    window.ShowHalfWritten(QStringLiteral("The phone is half-written: 4 of 10 blocks. Press "
                                          "\"Init\", then \"Save\" to finish."));
    window.ShowTransferText(QStringLiteral("Recovery copy of the phone's list: ") + recovery +
                            u'.');
    ok = Grab(window, outDir + QStringLiteral("halfwritten.png")) && ok;

    SaveNewBackup(BackupFolder(), QStringLiteral("VP-1"), made, PhoneSampleBlocks());
    SaveNewBackup(BackupFolder(), QStringLiteral("VP-1"), made, SampleBlocks({100, 120}));
    SaveNewBackup(BackupFolder(), QStringLiteral("NHM-5"), made.addDays(-3), SampleBlocks({5000}));
    window.ShowBackups();
    auto* backups = window.findChild<BackupsDialog*>(QStringLiteral("BackupsDialog"));
    QApplication::processEvents();
    ok = backups && backups->grab().save(outDir + QStringLiteral("backups.png")) && ok;

    RewritePromtForm prompt(&window);
    prompt.findChild<QLabel*>(QStringLiteral("Label1"))
        ->setText(QStringLiteral("Block -12345 not found in phone's EEPROM. Do you want to delete "
                                 "it from the list?"));
    ok = prompt.grab().save(outDir + QStringLiteral("prompt.png")) && ok;
    return ok ? 0 : 1;
}
