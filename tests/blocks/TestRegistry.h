#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// The test classes of this folder register themselves and run from one executable.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<TestFactory>& TestFactories();

struct TestRegistration {
    explicit TestRegistration(TestFactory factory) {
        TestFactories().push_back(std::move(factory));
    }
};

#define DRAVEMOT_TEST_CLASS(Class)                                                                 \
    static const TestRegistration Class##Registration([] { return std::make_unique<Class>(); });
