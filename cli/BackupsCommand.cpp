// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSupport.h"
#include "Commands.h"
#include "PhoneBackups.h"

#include <QJsonArray>

namespace {

// Carries out the backups command: checks the arguments, finds the backup folder, lists it and
// prints the entries in the order ListBackups gives them. BackupLine and BackupJson show the same
// facts of an entry, as a tab-separated line or as a JSON object. An empty folder still counts as
// success.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString BackupLine(const BackupEntry& entry) {
    // A negative block count marks a file that could not be read. The names pass through
    // Printable() for the terminal, while the JSON form carries them unchanged.
    return QStringList{entry.Time.toString(TimeFormat),
                       Printable(entry.PhoneName),
                       entry.Blocks < 0 ? QStringLiteral("?") : QString::number(entry.Blocks),
                       QString::number(entry.Size),
                       entry.Unfinished ? QStringLiteral("unfinished") : QStringLiteral("backup"),
                       Printable(entry.FileName)}
        .join(QLatin1Char('\t'));
}

QJsonObject BackupJson(const BackupEntry& entry) {
    return {{"file", entry.FileName},
            {"phone", entry.PhoneName},
            {"time", entry.Time.toString(Qt::ISODate)},
            {"blocks", entry.Blocks < 0 ? QJsonValue() : QJsonValue(entry.Blocks)},
            {"size", double(entry.Size)},
            {"unfinished", entry.Unfinished}};
}

} // namespace

int RunBackupsCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Lists the backups that the window and the write command keep, newest first, one line\n"
        "per backup: when it was made, the phone's name, its blocks (? when the file cannot\n"
        "be read), its size in bytes, \"backup\" or \"unfinished\" (the phone's list of a\n"
        "half-written phone, saved by the window) and the file, separated by tabs. Nothing\n"
        "is ever deleted. Restore one with: dravemot-cli write --port DEV FILE");
    const QCommandLineOption json = JsonOption();
    parser.addOption(json);
    // A value here means that the command ends now, with that exit status; without one the parser
    // holds the arguments.
    if (const auto exitStatus = ParseCommandArguments(
            parser, "backups", arguments, {"dravemot-cli backups", "dravemot-cli backups --json"}))
        return *exitStatus;
    if (!parser.positionalArguments().isEmpty())
        return FailUsage("backups", "backups takes no file");

    const BackupPlace place = FindBackupFolder();
    if (!place.Ok())
        return Fail(Printable(place.Problem));
    const QList<BackupEntry> backups = ListBackups(place.Folder);
    if (parser.isSet(json)) {
        QJsonArray array;
        for (const BackupEntry& entry : backups)
            array.append(BackupJson(entry));
        // Printed for an empty list too, so a script gets an object with an empty "backups" array
        // instead of no output.
        PrintJson({{"folder", place.Folder}, {"backups", array}});
        return ExitSuccess;
    }
    // This notice goes to standard error, so standard output holds backup lines and nothing else;
    // the loop below then prints nothing.
    if (backups.isEmpty())
        StandardError() << ToolName << ": no backups in " << Printable(place.Folder) << Qt::endl;
    for (const BackupEntry& entry : backups)
        StandardOutput() << BackupLine(entry) << '\n';
    return ExitSuccess;
}
