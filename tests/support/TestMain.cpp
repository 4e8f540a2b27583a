// One QApplication for every test program, on the offscreen platform unless
// a display is given, so widget tests run under xvfb-run as well as without.
#include "afx/WinApp.h"
#include "support/SanitizerReports.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    const pinewick::test::SanitizerReports reports;
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The web engine runs as the program runs it.
    AfxConfigureWebEngine();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    return reports.check() ? result : 1;
}
