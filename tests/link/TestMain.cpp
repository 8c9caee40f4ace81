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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(MakeFramesTest());
    tests.push_back(MakeExchangeTest());
    tests.push_back(MakeBootTest());
    tests.push_back(MakeIdentificationTest());
    tests.push_back(MakeBlockCommandsTest());
    tests.push_back(MakeTransfersTest());
    int failed = 0;
    for (const auto& test : tests)
        failed += QTest::qExec(test.get(), argc, argv) != 0;
    return failed;
}
