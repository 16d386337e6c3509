#include "program_support.h"

QApplication &test_application() {
    static int argc = 1;
    static char name[] = "tonewell_program_test";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qEnvironmentVariableIsSet("TONEWELL_FIXTURES")) qputenv("TONEWELL_FIXTURES", TONEWELL_FIXTURE_DIR);
        auto *app = new QApplication(argc, argv);
        QApplication::setApplicationName("QTonewell");
        return app;
    }();
    return *instance;
}

QString fake_engine(const QString &kind) { return QString(TONEWELL_FAKE_ENGINES) + "/" + kind + "/"; }
