#pragma once

#include "support/ProcessHome.h"

#include <QByteArray>
#include <QtQuickTest/quicktest.h>

namespace tandrel::testing {

// The body of every Qt Quick test program: a private home for the whole process before anything
// is made (nothing the toolkit caches may land in the real one), the Basic style, then the tests
// in `sources`, with a `Setup` that registers what they import.
template <class Setup> int runQuickTests(int argc, char** argv, const char* name, const char* sources) {
    useProcessHome();
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    Setup setup;
    return quick_test_main_with_setup(argc, argv, name, sources, &setup);
}

} // namespace tandrel::testing
