// Renders the main window to PNG files: as it starts, and with both lists filled.
#include "MainForm.h"
#include "RewritePromtForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

static void WriteSampleDescriptions() {
    QFile file(DescriptionFileName);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const char* entries[][2] = {{"100", "Phone settings"},     {"105", "Ringing tones"},
                                {"120", "Language selection"}, {"310", "Network lock"},
                                {"5000", "Phonebook"},         {"5010", "Call register"},
                                {"5120", "Calendar notes"}};
    for (const auto& entry : entries)
        file.write(QByteArray(entry[0]) + "\r\n" + entry[1] + "\r\n16\r\n");
}

static QList<EepromBlock> SampleBlocks(std::initializer_list<int> ids) {
    QList<EepromBlock> blocks;
    for (int id : ids)
        blocks.append({qint16(id), QByteArray(id % 97 + 8, char(id)), quint8(id % 7)});
    return blocks;
}

static bool Grab(MainForm& window, const QString& path) {
    QApplication::processEvents();
    return window.grab().save(path);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString outDir =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();

    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    WriteSampleDescriptions();

    MainForm window;
    window.show();
    bool ok = Grab(window, outDir + QStringLiteral("/startup.png"));

    window.UserList().Fill(SampleBlocks({100, 105, 120, 310, 5000, 5010, 5120}));
    window.PhoneList().Fill(SampleBlocks({-3, 0, 100, 120, 310, 4999, 5000, 5010, 5120, 5300}));
    for (int row : {2, 3, 6})
        window.PhoneList().SelectRow(row);
    window.SetIdentification({QStringLiteral("VP-1"), QStringLiteral("V 1.00"),
                              QStringLiteral("Group 1"), QStringLiteral("0x2F")});
    window.ApplyState(WindowState::ServiceReady);
    window.SetStatusText(QStringLiteral("Service mode ready."));
    window.SetProgress(40, 100);
    ok = Grab(window, outDir + QStringLiteral("/filled.png")) && ok;

    RewritePromtForm prompt(&window);
    prompt.findChild<QLabel*>(QStringLiteral("Label1"))
        ->setText(QStringLiteral("Do you want to overwrite block 5000 in Phone's EEPROM?"));
    ok = prompt.grab().save(outDir + QStringLiteral("/prompt.png")) && ok;
    return ok ? 0 : 1;
}
