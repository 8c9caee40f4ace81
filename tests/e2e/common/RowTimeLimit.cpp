// SPDX-License-Identifier: GPL-3.0-or-later
#include "RowTimeLimit.h"

#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Start formats the failure text before it arms the alarm, so the SIGALRM handler has only to
// write ready bytes and abort; Stop cancels a pending alarm.
char RowName[512];
int RowNameLength = 0;

void RowTimedOut(int) {
    // Only async-signal-safe calls here.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, RowName, RowNameLength);
    std::abort();
}

} // namespace

namespace RowTimeLimit {

void Start() {
    const int given = qEnvironmentVariableIntValue("DRAVEMOT_ROW_TIME_LIMIT");
    const int seconds = given > 0 ? given : 30;
    const char* tag = QTest::currentDataTag();
    RowNameLength = std::snprintf(RowName, sizeof RowName, "FAIL!  : %s(%s) ran past its %d s\n",
                                  QTest::currentTestFunction(), tag ? tag : "", seconds);
    // snprintf returns the length the whole text needs, so a 600-character line is cut here to the
    // 511 the buffer holds before its terminator.
    RowNameLength = std::min<int>(RowNameLength, sizeof RowName - 1);
    std::signal(SIGALRM, RowTimedOut);
    ::alarm(unsigned(seconds));
}

void Stop() {
    ::alarm(0);
}

} // namespace RowTimeLimit
