// SPDX-License-Identifier: GPL-3.0-or-later
// dravemot-phonesim: a virtual phone on a pseudo-terminal, for tests, benchmarks and trying
// the program without hardware. Run with --help for its options and faults.
#include "EepImage.h"
#include "PhoneModel.h"
#include "PtyLine.h"
#include "SimOptions.h"
#include "TraceReplay.h"
#include "TrafficLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Starts the virtual phone and runs it until a signal, a hang-up or, under --strict, a violation
// ends the event loop. Options, image, trace and log are prepared first, then the pseudo-terminal;
// its bytes go to the PhoneModel or, with --replay, to the TraceReplay, and both send their
// answers back through the same line. Start-up failures return 2 before the loop begins. The pair
// here carries a signal into the loop: the handler writes to end 1 and a notifier watches end 0.
int SignalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions; write() is one, app.exit() is not.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT reach the event loop through a socket pair, so the end is clean.
bool CatchEndSignals(QCoreApplication& app) {
    // The pair has to exist before the handlers are installed, or an early signal would write to
    // descriptor -1.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &app);
    // Leaving through the loop lets main remove the link and write its last log lines, which the
    // default action of the signals would skip.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.exit(0); });
    return true;
}

void Complain(const QString& text) {
    std::fprintf(stderr, "dravemot-phonesim: %s\n", qPrintable(text));
}

// Replaces a symbolic link left at that path, even one whose target is gone. Any other file there
// is kept, and the link then fails because QFile::link does not overwrite.
bool MakeLink(const QString& linkPath, const QString& target, QString& error) {
    if (QFileInfo(linkPath).isSymLink())
        QFile::remove(linkPath);
    if (!QFile::link(target, linkPath)) {
        error = QStringLiteral("cannot make the link %1").arg(linkPath);
        return false;
    }
    return true;
}

// Without --image the EEPROM stays empty, which counts as success.
bool LoadImage(const SimOptions& options, SimEeprom& eeprom, QString& error) {
    return options.imageFile.isEmpty() || ReadEepImage(options.imageFile, eeprom, error);
}

// Runs on each change the phone reports. A failed save is only complained about; the phone goes on
// serving.
void SaveImage(const QString& saveFile, const SimEeprom& eeprom, TrafficLog& log) {
    QString error;
    if (saveFile.isEmpty())
        return;
    if (WriteEepImage(saveFile, eeprom, error))
        log.note(QStringLiteral("saved %1 blocks to %2").arg(eeprom.size()).arg(saveFile));
    else
        Complain(QStringLiteral("cannot save: %1").arg(error));
}

bool LoadTrace(const QString& fileName, QList<ReplayStep>& steps, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return false;
    }
    if (ParseTrace(QString::fromUtf8(file.readAll()), steps, error))
        return true;
    error = QStringLiteral("%1: %2").arg(fileName, error);
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("dravemot-phonesim"));
    SimOptions options;
    TrafficLog log;
    SimEeprom eeprom;
    QString error;
    QList<ReplayStep> steps;
    // The log is opened last, so a bad option, image or trace does not empty an existing log file.
    if (!ParseSimOptions(app.arguments(), options, error) || !LoadImage(options, eeprom, error) ||
        (!options.replayFile.isEmpty() && !LoadTrace(options.replayFile, steps, error)) ||
        (!options.logFile.isEmpty() && !log.open(options.logFile, error))) {
        Complain(error);
        return 2;
    }
    PtyLine line(options.paceBaud, options.noise);
    if (!line.open(error) || !CatchEndSignals(app) ||
        (!options.linkPath.isEmpty() && !MakeLink(options.linkPath, line.slavePath(), error))) {
        Complain(error);
        return 2;
    }

    // Shared by the phone and the replay. app.exit only asks the loop to end, so the code that
    // reported the violation still runs to its end.
    const auto violated = [&](const QString& what) {
        Complain(QStringLiteral("protocol violation: %1").arg(what));
        if (options.strict)
            app.exit(1);
    };
    PhoneModel phone(options.phone, eeprom, options.faults, log);
    phone.send = [&line](const Outgoing& piece) { line.send(piece); };
    phone.changed = [&](const SimEeprom& blocks) { SaveImage(options.saveFile, blocks, log); };
    phone.violated = violated;
    // The list is copied into the replay, so steps can still be counted for the note below.
    TraceReplay replay(steps, log);
    replay.send = [&line](const Outgoing& piece) { line.send(piece); };
    replay.violated = violated;
    const bool replaying = !options.replayFile.isEmpty();
    QObject::connect(&line, &PtyLine::received, &app, [&](const QByteArray& bytes, bool spoiled) {
        if (replaying)
            replay.receive(bytes);
        else
            phone.receive(bytes, spoiled);
    });
    // A replay judges requests by their bytes alone and has no use for a pause on the line.
    QObject::connect(&line, &PtyLine::quiet, &app, [&] {
        if (!replaying)
            phone.lineQuiet();
    });
    QObject::connect(&line, &PtyLine::hungUp, &app, [&] {
        log.note(QStringLiteral("hung up"));
        app.exit(0);
    });

    if (options.replayFile.isEmpty())
        log.note(
            QStringLiteral("serving %1 blocks on %2").arg(eeprom.size()).arg(line.slavePath()));
    else
        log.note(QStringLiteral("replaying the %1 requests of %2 on %3")
                     .arg(steps.size())
                     .arg(options.replayFile, line.slavePath()));
    // The seed also goes to standard error, so a run without --log can be repeated.
    if (line.noise().active()) {
        const QString noise = QStringLiteral("line noise %1 per byte (%2), seed %3")
                                  .arg(options.noise.probability)
                                  .arg(NoiseKindsText(options.noise.kinds))
                                  .arg(line.noise().seed());
        log.note(noise);
        Complain(noise);
    }
    // Printed once the terminal, the link and the connections are ready, so a reader may open the
    // path at once. The flush matters when output goes to a pipe: the line would otherwise sit in
    // the buffer while the loop runs.
    std::printf("%s\n", qPrintable(line.slavePath()));
    std::fflush(stdout);
    const int status = app.exec();
    if (!options.linkPath.isEmpty())
        QFile::remove(options.linkPath);
    // Counts only requests that matched: if the 5th of 12 differs, this reads "4 of 12".
    if (!options.replayFile.isEmpty())
        log.note(QStringLiteral("replay: %1 of %2 requests answered")
                     .arg(replay.played())
                     .arg(replay.size()));
    log.note(QStringLiteral("ended with status %1").arg(status));
    return status;
}
