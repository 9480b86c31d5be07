// Shared main() of every test program: an application object for event loops and widgets,
// and a private scratch folder so that no test touches the user's real data folders.
#include "core/uUiServices.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/qv-test-XXXXXX"));
    if (!scratch.isValid())
        return 2;
    const QByteArray root = scratch.path().toLocal8Bit();
    QDir().mkpath(scratch.path() + QStringLiteral("/data"));
    QDir().mkpath(scratch.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(scratch.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QV_TEST_SCRATCH", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");

    QApplication app(argc, argv);
    // Tests run without the program's windows: a test that shows them installs the widget
    // services itself.
    InstallUiServices(std::make_shared<TPlainUiServices>());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
