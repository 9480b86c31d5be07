// The program's entry: the process-wide start-up steps, the application object, the main window
// and the event loop; at the end the steps are undone in reverse order.

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "core/widgets/uWidgetUiServices.h"
#include "ui/uAppearance.h"
#include "ui/uApplication.h"
#include "ui/uMainForm.h"
#include "ui/uProcessStartup.h"

#include <QByteArray>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Qt ends the process with a core dump when it cannot open the display. While the application
// object is made, its messages are held back; a fatal one becomes one line and exit code 1.
struct TStartupMessages {
    static inline QtMessageHandler previous = nullptr;
    static inline std::vector<std::pair<QtMsgType, QString>> held;

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtFatalMsg) {
            held.emplace_back(type, message);
            return;
        }
        QString reason;
        for (const auto &[heldType, text] : held)
            if (heldType != QtDebugMsg && reason.isEmpty())
                reason = text;
        if (reason.isEmpty())
            reason = message.section(QLatin1Char('\n'), 0, 0);
        std::fprintf(stderr, "Quarvelstone: cannot open the display: %s\n",
                     reason.simplified().toLocal8Bit().constData());
        (void)context;
        std::_Exit(1);
    }

    static void begin() { previous = qInstallMessageHandler(handler); }
    static void end()
    {
        qInstallMessageHandler(previous);
        for (const auto &[type, text] : held)
            qt_message_output(type, QMessageLogContext(), text);
        held.clear();
    }
};

// Why the program cannot start, in words: a catalogue held by another start of the program is
// no error of the file.
QString StartFailureText(const std::exception &e)
{
    const auto *databaseError = dynamic_cast<const EDatabaseError *>(&e);
    if (!databaseError || !databaseError->isHeldByAnother())
        return QString::fromUtf8(e.what());
    return FormatText(TResourceManager::LoadString(QStringLiteral("MSG_ALREADY_RUNNING")),
                      {QDir::toNativeSeparators(TdmSqlite::DefaultDatabasePath())});
}

} // namespace

int main(int argc, char **argv)
{
    TStartupMessages::begin();
    TQvApplication app(argc, argv);
    TStartupMessages::end();
    QApplication::setApplicationName(QStringLiteral("Quarvelstone"));
    InstallWidgetUiServices();
    ApplyDarkAppearance(app);

    TProcessStartup processStartup;
    std::unique_ptr<TMainForm> mainForm;
    try {
        mainForm = std::make_unique<TMainForm>();
    } catch (const EDatabaseAbandoned &e) {
        std::fprintf(stderr, "Quarvelstone: %s\n", e.what());
        return EDatabaseAbandoned::ExitCode;
    } catch (const std::exception &e) {
        const QString text = StartFailureText(e);
        std::fprintf(stderr, "Quarvelstone: %s\n", text.toLocal8Bit().constData());
        ShowErrorMessage(text);
        return 1;
    }
    mainForm->show();
    const int result = app.exec();
    mainForm.reset();
    return result;
}
