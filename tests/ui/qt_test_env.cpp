// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>
#include <QTest>

namespace tavik::test {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "tavik-gui-test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Closing a test's last window must not end the application that the following tests still
    // use.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

// Registered during static initialization, so gtest runs SetUp before the first test and TearDown
// after the last.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void Pump(int ms) { QTest::qWait(ms); }

}  // namespace tavik::test
