#pragma once
// main() for GoogleTest suites that drive real windows: one QApplication on
// the offscreen platform for the whole run. Include from exactly one source
// file of a test executable.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
