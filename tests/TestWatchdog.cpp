// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every test program: ends the process when one row of a test function (or a
// function without rows) runs longer than DRAVEMOT_TEST_ROW_LIMIT seconds, naming the program,
// the function and the row on standard error, so that a hang fails in seconds and says where.
// Qt's own function time-out cannot do this on Qt 6.4: its watchdog thread can miss the end of
// a function on a busy machine and then counts the next functions into the same bound.
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Looks at the running row ten times a second. The row is known by the pointers QtTest keeps
// for the current function and data tag; they change from one row to the next.
void Watch(int limitSeconds) {
    using Clock = std::chrono::steady_clock;
    const char* function = nullptr;
    const char* tag = nullptr;
    Clock::time_point since = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const char* nowFunction = QTest::currentTestFunction();
        const char* nowTag = QTest::currentDataTag();
        if (nowFunction != function || nowTag != tag) {
            function = nowFunction;
            tag = nowTag;
            since = Clock::now();
            continue;
        }
        if (!function || Clock::now() - since < std::chrono::seconds(limitSeconds))
            continue;
        std::fprintf(stderr, "FAIL!  : %s: %s(%s) ran past its %d s\n",
                     qPrintable(QCoreApplication::applicationName()), function, tag ? tag : "",
                     limitSeconds);
        std::fflush(stderr);
        std::abort();
    }
}

struct Watchdog {
    Watchdog() {
        const int limit = qEnvironmentVariableIntValue("DRAVEMOT_TEST_ROW_LIMIT");
        if (limit > 0)
            std::thread(Watch, limit).detach();
    }
};

const Watchdog watchdog;

} // namespace
