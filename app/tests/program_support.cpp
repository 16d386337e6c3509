#include "program_support.h"

namespace {
bool sound_server_given = false;
}

bool test_sound_server() {
    test_application();
    return sound_server_given;
}

QApplication &test_application() {
    static int argc = 1;
    static char name[] = "tonewell_program_test";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qEnvironmentVariableIsSet("TONEWELL_FIXTURES")) qputenv("TONEWELL_FIXTURES", TONEWELL_FIXTURE_DIR);
        // Without the test sound server no window may reach the user's own:
        // each one sets the master volume as it starts.
        sound_server_given = qEnvironmentVariableIsSet("PULSE_SERVER");
        if (!sound_server_given) qputenv("PULSE_SERVER", "unix:/nonexistent/tonewell-tests");
        auto *app = new QApplication(argc, argv);
        QApplication::setApplicationName("QTonewell");
        return app;
    }();
    return *instance;
}

QString fake_engine(const QString &kind) { return QString(TONEWELL_FAKE_ENGINES) + "/" + kind + "/"; }
