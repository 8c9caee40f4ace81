/*
 * Runs each registered test class in turn, going on after failures, and exits with 1 if any of
 * them failed.
 */
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QTest>

std::vector<TestFactory>& TestFactories() {
    // Created on the first call, so registrations made during static initialization find it ready,
    // whichever source file is initialized first.
    static std::vector<TestFactory> factories;
    return factories;
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (const TestFactory& factory : TestFactories()) {
        const std::unique_ptr<QObject> test = factory();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
