/*
 * Runs the link test classes one after another in a single program, under one QCoreApplication
 * that outlives them. Factory functions make the test objects, and the exit code is the number of
 * classes that failed.
 */
#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <memory>
#include <vector>

std::unique_ptr<QObject> MakeFramesTest();
std::unique_ptr<QObject> MakeExchangeTest();
std::unique_ptr<QObject> MakeBootTest();
std::unique_ptr<QObject> MakeIdentificationTest();
std::unique_ptr<QObject> MakeBlockCommandsTest();
std::unique_ptr<QObject> MakeTransfersTest();
std::unique_ptr<QObject> MakeQtSerialPortTest();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(MakeFramesTest());
    tests.push_back(MakeExchangeTest());
    tests.push_back(MakeBootTest());
    tests.push_back(MakeIdentificationTest());
    tests.push_back(MakeBlockCommandsTest());
    tests.push_back(MakeTransfersTest());
    tests.push_back(MakeQtSerialPortTest());
    // "tst_link ExchangeTest [options]" runs one class only.
    const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
    if (only) {
        // Drops the class name so that QTest sees just its own options: "tst_link ExchangeTest
        // -v2" becomes "tst_link -v2".
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    int failed = 0;
    for (const auto& test : tests) {
        if (!only || qstrcmp(test->metaObject()->className(), only) == 0)
            failed += QTest::qExec(test.get(), argc, argv) != 0;
    }
    return failed;
}
