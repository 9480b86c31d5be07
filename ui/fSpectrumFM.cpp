/*
 * Shows the spectrogram of one file, from a stored picture or by computing it. ShowSpec records
 * the request in the ToLoad fields, then loads a picture or starts a job; OnProgress moves the
 * bar, and OnSpectrumDone takes the result only if the job's id still matches the request. Both
 * ways go through LoadImageFiles and ShowImageLoaded, which set the Loaded fields that refresh and
 * the image editor use. The overlay and the two buttons are children of the picture, so they hide
 * and scroll with it. Once closeEvent has set FClosing, requests and progress are ignored.
 */
#include "ui/fSpectrumFM.h"
#include "ui/uThemeIcon.h"

#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/dm.h"
#include "core/uAppFolders.h"
#include "core/uFormat.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/uUiServices.h"
#include "engine/uFileAnalyzer.h"
#include "engine/uFileAnalyzerThread.h"
#include "engine/uSpectrogram.h"
#include "operations/uColorSchemeChoice.h"
#include "operations/uFormPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kShowBitrateInfo = QStringLiteral("ShowBitrateInfo");
constexpr int ButtonSize = 20;
constexpr int ButtonGap = 4;
constexpr int ProgressHeight = 8;
constexpr int LabelFontSize = 16;
constexpr qint64 ProgressIntervalMs = 100;
constexpr int EndedPollMs = 50;

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

TSpectrumForm::TSpectrumForm(QWidget *owner)
    : QWidget(owner, Qt::Tool), ScrollBox1(new QScrollArea(this)), ImageSpectrum(new QLabel),
      FImageInfo(new QLabel(ImageSpectrum)), sbInfo(new QToolButton(ImageSpectrum)),
      sbUndock(new QToolButton(ImageSpectrum)), ProgressBar1(new QProgressBar(this)), LabelProgress(new QLabel(this)),
      PopupMenu1(new QMenu(this))
{
    setObjectName(QStringLiteral("SpectrumForm"));
    setWindowTitle(QStringLiteral("Quarvelstone"));
    setMinimumSize(MinClientWidth, MinClientHeight);
    const int width = Settings ? Settings->SpectrumWidth : 0;
    const int height = Settings ? Settings->SpectrumHeight : 0;
    resize(std::max(width, MinClientWidth), std::max(height, MinClientHeight));
    RestoreFormPlacement(*this, ClassName, TFirstPlacement::AsDesigned);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignCenter);
    // The scroll area takes ownership of the label, which was made without a parent; as it does
    // not resize the label, a picture larger than the window gets scroll bars.
    ScrollBox1->setWidget(ImageSpectrum);
    ScrollBox1->setWidgetResizable(false);
    // No frame: a picture of the client size (the options' size, "100%") fits without scroll
    // bars hiding its scale and time labels.
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    layout->addWidget(ScrollBox1, 1);
    ProgressBar1->setFixedHeight(ProgressHeight);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);

    ImageSpectrum->setObjectName(QStringLiteral("ImageSpectrum"));
    FImageInfo->setObjectName(QStringLiteral("ImageInfo"));
    // The overlay stretches over the whole picture; its transparent parts let the image through.
    FImageInfo->setScaledContents(true);
    FImageInfo->setAttribute(Qt::WA_TranslucentBackground);
    for (QWidget *picture : {static_cast<QWidget *>(ImageSpectrum), static_cast<QWidget *>(FImageInfo)}) {
        picture->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(picture, &QWidget::customContextMenuRequested, this,
                [this, picture](const QPoint &pos) { PopupMenu1->popup(picture->mapToGlobal(pos)); });
    }
    ImageSpectrum->hide();
    FImageInfo->hide();
    ProgressBar1->hide();

    QFont labelFont = LabelProgress->font();
    labelFont.setPointSize(LabelFontSize);
    LabelProgress->setFont(labelFont);
    LabelProgress->setAlignment(Qt::AlignCenter);
    LabelProgress->setTextFormat(Qt::PlainText);

    sbInfo->setIcon(ThemeIcon(QStringLiteral("dialog-information")));
    sbUndock->setIcon(ThemeIcon(QStringLiteral("document-open")));
    sbInfo->setObjectName(QStringLiteral("sbInfo"));
    sbUndock->setObjectName(QStringLiteral("sbUndock"));
    for (QToolButton *button : {sbInfo, sbUndock}) {
        button->setFixedSize(ButtonSize, ButtonSize);
        button->setAutoRaise(true);
        button->hide();
    }
    connect(sbInfo, &QToolButton::clicked, this, [this] { ToggleInfo(); });
    connect(sbUndock, &QToolButton::clicked, this, [this] { OpenInImageEditor(); });

    mnUndock = PopupMenu1->addAction(QString(), this, [this] { OpenInImageEditor(); });
    mn100 = PopupMenu1->addAction(QStringLiteral("100%"), this, [this] { ShowAtFullSize(); });
    mnRefresh = PopupMenu1->addAction(QString(), this, [this] { reloadImage(); });
    mnRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    mnRefresh->setShortcutContext(Qt::WindowShortcut);
    addAction(mnRefresh); // F5 works without the menu open
    mnInfo = PopupMenu1->addAction(QString(), this, [this] { ToggleInfo(); });
    mnInfo->setCheckable(true);
    mnSelectColorSchema = PopupMenu1->addAction(QString(), this, [this] { SelectColorSchema(); });
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { SetLoadedFilename(FLoadedFilename); });

    // Each resize restarts this timer, so the layout is done once, 500 ms after the last one.
    AspectTimer.setSingleShot(true);
    AspectTimer.setInterval(AspectDelayMs);
    connect(&AspectTimer, &QTimer::timeout, this, [this] { UpdateLayout(); });
    FEndedPoll.setInterval(EndedPollMs);
    connect(&FEndedPoll, &QTimer::timeout, this, [this] { DeleteWhenJobsEnded(); });

    SetLoadedFilename(QString());
    TranslateUI();
    // One processor gives one worker, eight give two. The manager is made after the widgets, since
    // its progress callback uses the bar.
    FManager.reset(new TSaveSpectogramManager(
        std::min(GetProcessorCount(), MaxJobThreads),
        [this](std::int64_t position, std::int64_t maximum) { OnProgress(position, maximum); }, SecStart, SecStop,
        false));
    CenterProgressLabel();
}

TSpectrumForm::~TSpectrumForm() = default;

// ---- identifiers and paths ----

QString TSpectrumForm::ImageId(const QString &filename, const QString &md5)
{
    // A given MD5 comes back unchanged, so an id made here can be passed in again as md5 and names
    // the same picture; reloadImage and the retry in OnSpectrumDone count on this.
    if (!md5.isEmpty())
        return md5;
    // The hash turns any path into 32 characters fit for a file name.
    return QString::fromLatin1(QCryptographicHash::hash(filename.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString TSpectrumForm::CachePath(const QString &id)
{
    return GetAppDataFolder() + QStringLiteral("Spec/") + id + QStringLiteral(".png");
}

QString TSpectrumForm::OverlayPath(const QString &imagePath)
{
    const QString overlay = OverlayFileName(imagePath);
    if (QFileInfo::exists(overlay))
        return overlay;
    const QString stem = RemoveFileExt(imagePath);
    // For "abc.png" the stem is "abc" and the second name "abc2.png".
    const QString second = stem + QLatin1Char('2') + imagePath.mid(stem.size());
    return QFileInfo::exists(second) ? second : QString();
}

// ---- showing a file ----

void TSpectrumForm::ShowSpec(const QString &filename, const QString &md5, bool recalc)
{
    if (FClosing)
        return;
    QString id;
    {
        const TBusyCursor busy;
        setWindowTitle(FormatText(text("MSG_SPECTRUM"), {QFileInfo(filename).fileName()}));
        id = ImageId(filename, md5);
    }
    // This comes before the cache test and ignores recalc: a file whose job is still listed does
    // not get a second one.
    if (FManager->ContainsTask(id)) {
        // Its job still runs: the one awaited shows its bar; an abandoned one is asked again
        // when its end arrives.
        if (id != FMD5ToLoad) {
            FMD5ToLoad = id;
            FImageToLoad = CachePath(id);
            FFilenameToLoad = filename;
            ShowComputing();
        }
        ProgressBar1->show();
        return;
    }
    // Set before anything is shown or started, because ShowImageLoaded copies the id and
    // OnSpectrumDone compares with it.
    FMD5ToLoad = id;
    FImageToLoad = CachePath(id);
    FFilenameToLoad = filename;
    QString path = FImageToLoad;
    if (!recalc && !QFileInfo::exists(path) && dmSqlite) {
        QString stored;
        try {
            stored = dmSqlite->getSpectrumFilename(filename);
        } catch (const std::exception &) {
            // no stored name then
        }
        // Only the path to read changes; FImageToLoad stays the place a computed picture is
        // written to.
        if (!stored.isEmpty() && QFileInfo::exists(stored))
            path = stored;
    }
    if (!recalc && QFileInfo::exists(path)) {
        // A picture that cannot be read leaves the one shown before.
        if (LoadImageFiles(path))
            ShowImageLoaded(path, filename);
        return;
    }
    if (QFileInfo::exists(filename)) {
        // Jobs for earlier files are cancelled first, and the cancel state is reset before the new
        // job is queued, so that it does not hit that job too.
        FManager->cancel();
        ShowComputing();
        // The image writer makes no folders: the cache folder may not be there yet.
        QDir().mkpath(QFileInfo(FImageToLoad).path());
        FManager->resetCancel();
        FManager->execute(
            id, filename, FImageToLoad, 0, nullptr, [this](TManagedThread *sender) { OnSpectrumDone(sender); }, true);
        return;
    }
    ShowMessage(text("MSG_NONEXISTING") + QStringLiteral("\r\n") + filename);
}

void TSpectrumForm::reloadImage()
{
    SetLoadedFilename(FLoadedFilename); // a file gone since disables refresh
    if (mnRefresh->isEnabled())
        ShowSpec(FLoadedFilename, FLoadedMD5, true);
}

bool TSpectrumForm::LoadImageFiles(const QString &imagePath)
{
    QImage image;
    // Read into a local first, so a failed load leaves FImageMain and the picture on screen as
    // they were.
    if (!image.load(imagePath))
        return false;
    FImageMain = image;
    const QString overlay = OverlayPath(imagePath);
    QImage overlayImage;
    if (!overlay.isEmpty() && overlayImage.load(overlay)) {
        FImageOverlay = overlayImage;
        sbInfo->setEnabled(true);
        sbInfo->show();
        sbUndock->show();
        // Brings back the user's stored choice, also after a file without an overlay had switched
        // the flag off.
        SetShowInfo(TRegistryEx::ReadBooleanDefault(kSettings, kShowBitrateInfo, false));
    } else {
        FImageOverlay = QImage();
        // Set directly, not through SetShowInfo, which would write false to the settings and lose
        // the user's choice for files that have an overlay.
        FshowInfo = false;
        mnInfo->setChecked(false);
        sbInfo->setEnabled(false);
    }
    mnInfo->setEnabled(!FImageOverlay.isNull());
    return true;
}

void TSpectrumForm::ShowImageLoaded(const QString &imagePath, const QString &filename)
{
    FImageLoaded = true;
    FLoadedImage = imagePath;
    // Both callers get here only for the file last asked for, so the awaited id is also that of
    // this picture.
    FLoadedMD5 = FMD5ToLoad;
    SetLoadedFilename(filename);
    ShowLoadedImage();
    ProgressBar1->hide();
    LabelProgress->hide();
    ImageSpectrum->show();
}

void TSpectrumForm::ShowComputing()
{
    LabelProgress->setText(text("MSG_PROCESSING_SPECTRUM"));
    ImageSpectrum->hide();
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    LabelProgress->show();
    CenterProgressLabel();
}

void TSpectrumForm::ShowMessage(const QString &message)
{
    ImageSpectrum->hide();
    ProgressBar1->hide();
    LabelProgress->setText(message);
    LabelProgress->show();
    CenterProgressLabel();
}

void TSpectrumForm::OnSpectrumDone(TManagedThread *sender)
{
    auto *job = dynamic_cast<TSaveSpectogramThread *>(sender);
    if (!job)
        return;
    // A late end of another file's job never replaces what the current file shows.
    if (job->id() != FMD5ToLoad)
        return;
    // The retry waits until this callback has returned, and is dropped if another file has been
    // asked for by then. With the window as its context, it does not run once the window is
    // destroyed.
    if (job->isDisconnected() || job->cancelled()) {
        // This file's job had been abandoned before the file was asked for again.
        QTimer::singleShot(0, this, [this, id = FMD5ToLoad, filename = FFilenameToLoad] {
            if (id == FMD5ToLoad)
                ShowSpec(filename, id, false);
        });
        return;
    }
    ProgressBar1->hide();
    if (QFileInfo::exists(job->ImageFilename()) && LoadImageFiles(job->ImageFilename())) {
        ShowImageLoaded(job->ImageFilename(), FFilenameToLoad);
        return;
    }
    ShowMessage(text("MSG_FAILED_TO_COMP_SPECTRUM"));
}

void TSpectrumForm::OnProgress(std::int64_t position, std::int64_t maximum)
{
    if (position < 0 || maximum < 0 || FClosing)
        return;
    const qint64 now = monotonicMs();
    // After an update at 1000 ms, one at 1100 is skipped and one at 1101 drawn; position 0 and the
    // maximum are let through at any time, so the bar starts and ends exactly.
    if (now - FLastUpdateProgress <= ProgressIntervalMs && position != 0 && position != maximum)
        return;
    // The bar takes ints: large counts are scaled down together.
    int shift = 0;
    // A maximum of 4294967296 is halved twice to 1073741824, which fits an int; the position is
    // then shifted by the same 2 bits, keeping the ratio.
    while ((maximum >> shift) > INT_MAX)
        ++shift;
    const int max = int(maximum >> shift);
    if (ProgressBar1->maximum() != max)
        ProgressBar1->setMaximum(max);
    // Capped before the shift, so a position beyond the maximum shows a full bar.
    ProgressBar1->setValue(int(std::min(position, maximum) >> shift));
    // Repainted here rather than by running the event loop: a close handled inside this
    // callback would delete the window under it.
    ProgressBar1->repaint();
    FLastUpdateProgress = now;
}

// ---- the picture ----

void TSpectrumForm::ShowLoadedImage()
{
    ImageSpectrum->hide();
    FImageInfo->hide();
    const QPixmap picture = QPixmap::fromImage(FImageMain);
    ImageSpectrum->setPixmap(picture);
    // The fixed size keeps the picture unscaled; the overlay is then stretched to the same
    // rectangle.
    ImageSpectrum->setFixedSize(picture.size());
    FImageInfo->setPixmap(FImageOverlay.isNull() ? QPixmap() : QPixmap::fromImage(FImageOverlay));
    FImageInfo->setGeometry(ImageSpectrum->rect());
    // The overlay goes above the picture first; PlaceButtons then raises the buttons above the
    // overlay, which would otherwise take their clicks.
    FImageInfo->raise();
    PlaceButtons();
    ImageSpectrum->show();
    FImageInfo->setVisible(FshowInfo && !FImageOverlay.isNull());
    UpdateLayout();
}

void TSpectrumForm::SetShowInfo(bool value)
{
    FshowInfo = value;
    mnInfo->setChecked(value);
    TRegistryEx::WriteBoolean(kSettings, kShowBitrateInfo, value);
}

void TSpectrumForm::ToggleInfo()
{
    if (FImageOverlay.isNull())
        return;
    SetShowInfo(!FshowInfo);
    ShowLoadedImage();
}

void TSpectrumForm::ShowAtFullSize()
{
    if (FImageMain.isNull())
        return;
    // The window is fitted to the picture, not the reverse; a picture below 500 x 350 leaves it at
    // its minimum size.
    resize(FImageMain.width(), FImageMain.height());
}

void TSpectrumForm::SetLoadedFilename(const QString &name)
{
    FLoadedFilename = name;
    mnRefresh->setEnabled(!name.isEmpty() && QFileInfo::exists(name));
}

void TSpectrumForm::SelectColorSchema()
{
    if (selectColorScheme(this))
        reloadImage();
}

QString TSpectrumForm::CopyImageToTempFolder() const
{
    // "song.live.mp3" gives "song.live.png", so the editor shows the file's name instead of the
    // cache id.
    const QString target = GetTempFolder() + QFileInfo(FLoadedFilename).completeBaseName() + QStringLiteral(".png");
    // If the loaded picture is itself the target, the remove below would delete it.
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(FLoadedImage).canonicalFilePath())
        return FLoadedImage;
    // QFile::copy does not overwrite, so an older copy goes first; if the copy fails, the loaded
    // picture is opened itself.
    QFile::remove(target);
    return QFile::copy(FLoadedImage, target) ? target : FLoadedImage;
}

void TSpectrumForm::OpenInImageEditor()
{
    if (!FImageLoaded || FLoadedImage.isEmpty())
        return;
    ShellOpen(ShortenPath(CopyImageToTempFolder()));
}

QString TSpectrumForm::progressText() const
{
    return LabelProgress->text();
}

bool TSpectrumForm::isComputing() const
{
    // isHidden tells whether the bar itself was hidden, so the answer holds even while the window
    // is not on screen; isVisible would not.
    return !ProgressBar1->isHidden();
}

bool TSpectrumForm::isImageShown() const
{
    return FImageLoaded && !ImageSpectrum->isHidden();
}

bool TSpectrumForm::isOverlayAvailable() const
{
    return !FImageOverlay.isNull();
}

// ---- layout ----

void TSpectrumForm::TranslateUI()
{
    mnRefresh->setText(EscapeAmpersands(text("MSG_REFRESH")) + QStringLiteral(" (F5)"));
    LabelProgress->setText(text("MSG_PROCESSING_SPECTRUM"));
    sbUndock->setToolTip(text("MSG_UNDOCK"));
    sbInfo->setToolTip(text("MSG_SHOW_BITRATE_INFO"));
    mnUndock->setText(EscapeAmpersands(text("MSG_UNDOCK")));
    mnSelectColorSchema->setText(EscapeAmpersands(text("MSG_SELECT_COLORSCHEMA")));
    mnInfo->setText(EscapeAmpersands(text("MSG_SHOW_BITRATE_INFO")));
}

void TSpectrumForm::CenterProgressLabel()
{
    // The size must follow the text before centring: in a 500 wide window, a 200 wide label goes
    // to x 150. The label is in no layout, so a change of its text or of the window size needs
    // this call.
    LabelProgress->adjustSize();
    LabelProgress->move((width() - LabelProgress->width()) / 2, (height() - LabelProgress->height()) / 2);
    LabelProgress->raise();
}

void TSpectrumForm::PlaceButtons()
{
    // On the picture, in the top strip left of the dB scale's colour bar: nothing is drawn there,
    // so they cover neither the scale nor the title, and they scroll with the picture.
    const TSpectrogramLayout layout =
        SpectrogramMargins(FImageMain.width(), FImageMain.height(), TFileAnalyzer::StoredFontSize(), {});
    // With a width of 800 and a DBLeft of 100, right is 696: sbUndock takes 676 to 696 and sbInfo
    // 652 to 672, 4 apart.
    const int right = int(layout.Width - layout.DBLeft) - ButtonGap;
    const int top = std::max(0, (int(layout.MarginTop) - ButtonSize) / 2);
    sbUndock->move(std::max(0, right - ButtonSize), top);
    sbInfo->move(std::max(0, right - 2 * ButtonSize - ButtonGap), top);
    sbInfo->raise();
    sbUndock->raise();
}

void TSpectrumForm::UpdateLayout()
{
    CenterProgressLabel();
    PlaceButtons();
}

void TSpectrumForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CenterProgressLabel();
    AspectTimer.start();
}

void TSpectrumForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show restores and fits; later ones keep the place the user left.
    if (!FFirst)
        return;
    FFirst = false;
    // A stored size wins over the options' size.
    RestoreFormPlacement(*this, ClassName, TFirstPlacement::AsDesigned);
    FitToScreen();
}

void TSpectrumForm::FitToScreen()
{
    // The options' size and the stored place may come from a larger screen: the window stays
    // inside the screen it opens on, with its title bar and its bottom edge within reach.
    const bool placed = testAttribute(Qt::WA_Moved);
    // A centre outside all screens gives null, for instance after a monitor was unplugged, and the
    // owner's screen is used.
    const QScreen *screen = placed ? QGuiApplication::screenAt(frameGeometry().center()) : nullptr;
    if (!screen)
        screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // resize takes the size without the frame, but the screen must hold it with the frame: a 1080
    // high area and 30 of decoration leave at most 1050.
    const QSize decoration = frame.size() - size();
    resize(std::min(width(), area.width() - decoration.width()),
           std::min(height(), area.height() - decoration.height()));
    const QSize outer = size() + decoration;
    // A window never placed opens centred over its owner: left to the window manager, a tall
    // one may open with its bottom below the screen's edge.
    QPoint topLeft = frame.topLeft();
    if (!placed) {
        const QRect owner = parentWidget() ? parentWidget()->window()->frameGeometry() : area;
        topLeft = owner.center() - QPoint(outer.width() / 2, outer.height() / 2);
    }
    // QRect::right is one less than left plus width, hence the + 1: for an area from 0 to 1919 and
    // a window 600 wide, x may reach 1320. The inner max keeps the upper bound from falling below
    // the lower, which std::clamp forbids; a window too large sits at the left or top edge.
    move(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
         std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
}

void TSpectrumForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- closing ----

bool TSpectrumForm::jobsEnded() const
{
    return FManager->QueueCount() == 0;
}

void TSpectrumForm::closeEvent(QCloseEvent *event)
{
    event->accept();
    // A second close while the workers finish must not save or notify again.
    if (FClosing)
        return;
    FClosing = true;
    try {
        SaveFormPlacement(*this, ClassName);
    } catch (const std::exception &) {
        // the next window opens where the options say
    }
    // A new window may take the name while this one waits for its workers.
    setObjectName(objectName() + QLatin1Char('_') + QString::fromLatin1(NewGUIDHex()));
    AspectTimer.stop();
    FManager->UnlinkRunningThreads();
    FManager->cancel();
    if (OnNotifyClose)
        OnNotifyClose(this);
    // The keyboard goes back to the window it was opened from, where the user works on.
    const bool hadKeyboard = isActiveWindow();
    // The active state is read before this line, as a hidden window is no longer active.
    hide();
    if (hadKeyboard && parentWidget())
        parentWidget()->window()->activateWindow();
    DeleteWhenJobsEnded();
}

void TSpectrumForm::DeleteWhenJobsEnded()
{
    // Runs once from closeEvent and then every 50 ms from the poll until no job is left.
    if (!jobsEnded()) {
        if (!FEndedPoll.isActive())
            FEndedPoll.start();
        return;
    }
    FEndedPoll.stop();
    // Deferred because closeEvent or the timer's signal is still running in this object.
    deleteLater();
}
