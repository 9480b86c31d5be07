/*
 * Lays out a dialog of two columns over a close button: logo, version, slogan and web links on the
 * left, headed credits and a grid of library links on the right. Headings and some captions come
 * from the resource manager through text(), the rest are literals. Links and the version label end
 * in ShellOpen, the slogan in a nested log-level dialog. The widgets are created without a parent
 * and become children of the dialog when the finished columns are added to its layout.
 */
#include "operations/fAboutFM.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/Tools.h"
#include "core/uLogger.h"
#include "core/uVersionInfo.h"
#include "operations/fLogLevelFM.h"
#include "operations/uWebHosts.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

// A label that runs an action on a double click; its hint says so.
class TDoubleClickLabel : public QLabel {
public:
    // The action is kept as long as the label, so whatever it captures must live that long too.
    TDoubleClickLabel(const QString &caption, const QString &hint, std::function<void()> action)
        : QLabel(caption), FAction(std::move(action))
    {
        setToolTip(hint);
    }

protected:
    // FAction must hold a callable; an empty std::function would throw here.
    void mouseDoubleClickEvent(QMouseEvent *) override { FAction(); }

private:
    std::function<void()> FAction;
};

// A link label: its target is its hint, opened through the shell on a click.
QLabel *linkLabel(const QString &caption, const QString &target)
{
    // Both parts are escaped because they land in rich text, where an & or a < would be read as
    // markup.
    auto *label =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), caption.toHtmlEscaped()));
    label->setToolTip(target);
    // Without the keyboard flag the links stay out of the tab order.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label emits linkActivated because opening external links by itself is off by default in
    // QLabel.
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString &link) { ShellOpen(link); });
    return label;
}

QLabel *sectionLabel(const char *key)
{
    auto *label = new QLabel(text(key));
    // A copy of the label's own font, so that only the weight changes.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

TAboutForm::TAboutForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Quarvelstone"));
    // setWindowFlags() replaces the whole set, so the present flags are carried over.
    setWindowFlags((windowFlags() | Qt::WindowSystemMenuHint) & ~Qt::WindowContextHelpButtonHint);
    const TWebHosts hosts = TWebHosts::Load();

    auto *Image1 = new QLabel;
    // Without an application icon the style's volume symbol keeps the label from staying blank.
    const QIcon logo = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_MediaVolume)
                                                           : QApplication::windowIcon();
    Image1->setPixmap(logo.pixmap(96, 96));
    LabelVersion = new TDoubleClickLabel(QStringLiteral("V ") + AppVersion(),
                                         QStringLiteral("Doubleclick to open the logfile..."), [] { OpenLogFile(); });
    // Capturing this is fine for the label's lifetime, since the dialog becomes its owner.
    Label7 = new TDoubleClickLabel(QStringLiteral("Keep it real!"), QStringLiteral("Doubleclick to adjust loglevel..."),
                                   [this] { Label7DblClick(); });
    auto *left = new QVBoxLayout;
    left->addWidget(Image1);
    left->addWidget(LabelVersion);
    left->addWidget(new QLabel(QStringLiteral("Freeware. Use at your own risk.")));
    left->addWidget(linkLabel(hosts.versionServer, hosts.versionServer));
    left->addWidget(Label7);
    left->addStretch();
    left->addWidget(linkLabel(QStringLiteral("Help / Forum"), hosts.versionServer + QStringLiteral("/forum")));

    auto *credits = new QVBoxLayout;
    credits->addWidget(sectionLabel("MSG_ABOUT_PROGRAM"));
    credits->addWidget(new QLabel(QStringLiteral("The Quarvelstone developers")));
    credits->addWidget(sectionLabel("MSG_ABOUT_IDEA_ICONS"));
    credits->addWidget(new QLabel(text("MSG_ICON_CREDIT")));
    credits->addWidget(sectionLabel("MSG_ABOUT_CONTRIBURORS"));
    credits->addWidget(new QLabel(QStringLiteral("Everyone who reported a fake file")));
    credits->addWidget(sectionLabel("MSG_ABOUT_TRANSLATIONS"));
    QStringList languages;
    for (const TLanguageFile &language : TResourceManager::GetAllAvailableLanguages())
        languages.append(language.caption);
    auto *translations = new QLabel(languages.join(QStringLiteral(", ")));
    // A long list of languages wraps into more lines instead of widening the dialog.
    translations->setWordWrap(true);
    credits->addWidget(translations);
    credits->addWidget(sectionLabel("MSG_ABOUT_LIBRARIES"));
    const std::pair<const char *, const char *> libraries[] = {
        {"Qt", "https://www.qt.io"},       {"SQLite", "https://www.sqlite.org"}, {"FFmpeg", "https://ffmpeg.org"},
        {"SDL", "https://www.libsdl.org"}, {"zlib", "https://zlib.net"},         {"libcurl", "https://curl.se"},
    };
    auto *libraryGrid = new QGridLayout;
    int index = 0;
    for (const auto &[name, url] : libraries) {
        // Two links share a row: index 0 and 1 fill row 0, and index 5 lands in row 2, column 1.
        libraryGrid->addWidget(linkLabel(QString::fromLatin1(name), QString::fromLatin1(url)), index / 2, index % 2);
        ++index;
    }
    credits->addLayout(libraryGrid);
    credits->addStretch();

    btClose = new QPushButton(EscapeAmpersands(text("MSG_CLOSE")));
    btClose->setDefault(true);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addSpacing(24);
    columns->addLayout(credits, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btClose);
    // Constructed on the dialog, so adding the columns below hands their widgets over to it.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);
}

void TAboutForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // With the focus here on each show, the space bar closes the box at once.
    btClose->setFocus();
}

void TAboutForm::OpenLogFile()
{
    ShellOpen(ShortenPath(TLogger::CurrentLogfileName()));
}

void TAboutForm::Label7DblClick()
{
    // exec() blocks in its own event loop, so the dialog on the stack is gone before its parent
    // could delete it.
    TLogLevelForm form(this);
    form.exec();
}
