// SPDX-License-Identifier: GPL-3.0-or-later
// dravemot-cli on the largest legal copy, 32,767 blocks of 32,767 bytes: the peak memory and
// the time of `list --json` against plain `list`, each a process of its own, its output thrown
// away.
#include "BenchTable.h"

#include "CopyFiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A run of plain list at 10 MB leaves list --json up to 12 MB before its row prints NO.
constexpr double TargetMemoryRatio = 1.2;

[[noreturn]] void Quit(const QString& why) {
    std::fprintf(stderr, "cli bench: %s\n", qPrintable(why));
    std::exit(1);
}

// What one finished child cost: its own peak resident memory and the wall time from just before
// the spawn until it was reaped.
struct ChildRun {
    double PeakMegabytes = 0;
    double Seconds = 0;
};

// Runs the tool with its output to /dev/null, in the folder, and measures it.
ChildRun Measure(const QStringList& arguments, const QString& folder) {
    QList<QByteArray> words{QByteArray(DRAVEMOT_CLI)};
    for (const QString& argument : arguments)
        words.append(argument.toLocal8Bit());
    // argv points into the buffers that words owns, so words must stay alive and unchanged until
    // the spawn. The null pointer appended last ends the array, as posix_spawn requires.
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    // Only standard output is redirected in the child; its error messages still reach the bench's
    // own standard error.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray where = folder.toLocal8Bit();
    // The folder is changed in the bench itself and the child inherits it. posix_spawn does no
    // PATH search, so a relative tool path would be looked up from this folder.
    if (chdir(where.constData()) != 0)
        Quit("cannot enter " + folder);
    QElapsedTimer clock;
    clock.start();
    pid_t child = 0;
    if (posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), environ) != 0)
        Quit(QStringLiteral("cannot start %1").arg(DRAVEMOT_CLI));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. RUSAGE_CHILDREN would keep the highest peak of
    // all children reaped so far, and the second run could then show the first one's memory. A
    // child that was killed or left with a nonzero status ends the bench, so no figure comes from
    // a failed run.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Quit("dravemot-cli " + arguments.join(u' ') + " failed");
    return {usage.ru_maxrss / 1024.0, double(clock.elapsed()) / 1000.0};
}

QString Megabytes(double megabytes) {
    return QStringLiteral("%1 MB").arg(megabytes, 0, 'f', 0);
}

QString Seconds(double seconds) {
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 2);
}

} // namespace

int main() {
    QTemporaryDir folder;
    if (!folder.isValid())
        Quit("no temporary folder");
    // One block's bytes, shared by every block: the copy is written without holding 1 GiB.
    QByteArray data(32767, '\0');
    // The low byte of i * 7 goes through all 256 values before it repeats: i = 37 gives 259,
    // stored as 3.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QList<EepromBlock> blocks;
    // Numbers run from 0 to 32766, so each fits a qint16; the version keeps the low byte only, and
    // block 256 has version 0 again.
    for (int number = 0; number < 32767; ++number)
        blocks.append({qint16(number), data, quint8(number)});
    const QString copy = folder.filePath("largest.eep");
    if (!WriteEepromFile(copy, blocks).Ok())
        Quit("cannot write " + copy);
    blocks.clear();

    const ChildRun plain = Measure({"list", copy}, folder.path());
    const ChildRun json = Measure({"list", "--json", copy}, folder.path());
    const double ratio = json.PeakMegabytes / plain.PeakMegabytes;
    // Only this row has a target. A missed one shows as NO in the table, while the exit status
    // stays 0.
    PrintRow("largest legal copy (1 GiB): peak memory of list --json / plain list",
             Megabytes(json.PeakMegabytes), Megabytes(plain.PeakMegabytes) + " plain list",
             Ratio(ratio), QStringLiteral("<= %1x").arg(TargetMemoryRatio),
             ratio <= TargetMemoryRatio);
    PrintRow("largest legal copy (1 GiB): wall time of list --json / plain list",
             Seconds(json.Seconds), Seconds(plain.Seconds) + " plain list",
             Ratio(json.Seconds / plain.Seconds), {}, std::nullopt);
    return 0;
}
