// The program's entry: the process-wide start-up steps, the application object, the main window
// and the event loop; at the end the steps are undone in reverse order.

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "core/uCatalogueHolder.h"
#include "core/uLogger.h"
#include "core/widgets/uWidgetUiServices.h"
#include "ui/uAppearance.h"
#include "ui/uApplication.h"
#include "ui/uMainForm.h"
#include "ui/uProcessStartup.h"
#include "ui/uTerminationSignals.h"

#include <QByteArray>
#include <QFileInfo>
#include <QPointer>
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

// A catalogue held by another program is no failure of the file, and the user is only told
// where it runs.
bool isHeldByAnother(const std::exception &e)
{
    const auto *databaseError = dynamic_cast<const EDatabaseError *>(&e);
    return databaseError && databaseError->isHeldByAnother();
}

bool isDamaged(const std::exception &e)
{
    const auto *databaseError = dynamic_cast<const EDatabaseError *>(&e);
    return databaseError && databaseError->isDamagedDatabase();
}

// Why the program cannot start, in words.
QString StartFailureText(const std::exception &e)
{
    if (!isHeldByAnother(e))
        return QString::fromUtf8(e.what());
    const QString path = TdmSqlite::DefaultDatabasePath();
    return CatalogueInUseText(path, FindCatalogueHolder(path),
                              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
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
    for (int start = 0; !mainForm; ++start) {
        try {
            mainForm = std::make_unique<TMainForm>();
        } catch (const EDatabaseAbandoned &e) {
            std::fprintf(stderr, "Quarvelstone: %s\n", e.what());
            return EDatabaseAbandoned::ExitCode;
        } catch (const std::exception &e) {
            // Damage met while the window was being made (a settings page that cannot be read):
            // the catalogue noted it, and the window made once more asks what to do with it.
            if (start == 0 && isDamaged(e))
                continue;
            const QString text = StartFailureText(e);
            std::fprintf(stderr, "Quarvelstone: %s\n", text.toLocal8Bit().constData());
            if (isHeldByAnother(e))
                ShowInfoMessage(text);
            else
                ShowErrorMessage(text);
            return 1;
        }
    }
    // A logout's SIGTERM closes the window as its close button does. The dialogs open over it
    // close first, so that the close runs once their own event loops have returned.
    const TTerminationSignals termination([window = QPointer<TMainForm>(mainForm.get())] {
        for (int open = 0; open < 8; ++open) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->close())
                break;
        }
        QMetaObject::invokeMethod(
            qApp,
            [window] {
                if (window)
                    window->close();
            },
            Qt::QueuedConnection);
    });
    mainForm->show();
    const int result = app.exec();
    mainForm.reset();
    return result;
}
