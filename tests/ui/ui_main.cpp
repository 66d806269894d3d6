// The window tests need one QApplication for the whole process; without a display they run
// on the offscreen platform (also while CTest lists them at build time).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef LILAN_TEST_FONT_FOLDER
    // Offscreen on Windows knows no system fonts, only those of this folder.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) qputenv("QT_QPA_FONTDIR", LILAN_TEST_FONT_FOLDER);
#endif
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
