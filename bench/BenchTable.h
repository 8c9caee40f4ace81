// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <sys/resource.h>

// Every bench program prints its rows as tab-separated lines; run.sh sets them as one table:
// measure, Dravemot's figure, the reference figure, their ratio, the target, whether met
// (nothing for a figure without a target).
inline void PrintRow(const QString& measure, const QString& ours, const QString& reference,
                     const QString& ratio, const QString& target, std::optional<bool> met) {
    const char* verdict = !met ? "" : *met ? "yes" : "NO";
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(measure), qPrintable(ours),
                qPrintable(reference), qPrintable(ratio), qPrintable(target), verdict);
    std::fflush(stdout);
}

inline QString Millis(double ms) {
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', ms < 10 ? 2 : 1);
}

inline QString Ratio(double value) {
    return QStringLiteral("%1x").arg(value, 0, 'g', 3);
}

// Peak resident memory of this process so far, in megabytes.
inline double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Processor time (user + system) this process has used so far, in seconds.
inline double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

using BenchStep = std::function<void()>;

inline double TimeOnce(const BenchStep& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e6;
}

// The median of several runs in milliseconds, each run after its own untimed preparation.
inline double MedianTime(int runs, const BenchStep& prepare, const BenchStep& step) {
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        times.append(TimeOnce(step));
    }
    std::sort(times.begin(), times.end());
    return times.at(runs / 2);
}
