#include "core/uApplication.h"
#include "tests/support/Dialogs.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // the program's own application object: tests see errors as the clerk does
    TQdrApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testdb::FailUnansweredModalShows();
    return RUN_ALL_TESTS();
}
