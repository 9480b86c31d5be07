/*
 * Drives playback on the engine's primary slot from the grid's current row and shows its progress.
 * Commands, double clicks and the end of a song lead to PlayFileInfo, which starts a repeating
 * timer; each tick copies the engine's position into the labels and the position bar. In the other
 * direction, a user's move of the bar is stored as a pending value and turned into one engine seek
 * by a zero-interval timer. FIsChangingPosition separates the two directions: it is set around the
 * program's own moves, so that they are not taken for seeks. The engine pointer may be null, so
 * code must test it before calling RefreshDisplay, which does not.
 */
#include "ui/uPlayerBar.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/uSettings.h"
#include "engine/BassAccess.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainActions.h"
#include "ui/uThemeIcon.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

constexpr int BarHeight = 100;
constexpr int ButtonSize = 48;
constexpr int ValueFontSize = 16;

// Indexed by TPlayerImage, so the order must follow that enum: imPrev is 0 and picks the first
// name, imNext is 4 and picks the last.
const char *const PlayerIconNames[] = {"media-skip-backward", "media-playback-stop", "media-playback-start",
                                       "media-playback-pause", "media-skip-forward"};

QIcon playerIcon(TPlayerBar::TPlayerImage image)
{
    return ThemeIcon(QString::fromLatin1(PlayerIconNames[image]));
}

// The gain the engine applies: the album's when measured, else the track's, else none.
double playbackGain(const IMusicFileInfo &fi)
{
    // The comparison is strict: a gain equal to NoTrackGain counts as not measured and falls
    // through to the next choice.
    if (fi->albumgain() > TBassAccess::NoTrackGain)
        return fi->albumgain();
    if (fi->trackgain() > TBassAccess::NoTrackGain)
        return fi->trackgain();
    return 0;
}

QString shownTitle(const IMusicFileInfo &fi)
{
    // Trimming serves the test only. A title made of blanks gives way to the file name, but a real
    // title is returned with its own spaces. Only the last extension is dropped, so "01.Intro.mp3"
    // shows as "01.Intro".
    if (!fi->title().trimmed().isEmpty())
        return fi->title();
    return QFileInfo(fi->filenameOnly()).completeBaseName();
}

// A click in the position bar's groove moves the handle there (not one page towards it).
class TClickToPositionStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the hint for the buttons that set an absolute position is answered here; the other
    // hints go to the proxied style, so the bar keeps its usual look.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The slider counts in int while the engine counts bytes in 64 bits, so bytes are divided down and
// then limited. 12345 bytes give 123 units, the remainder being dropped; negative positions give 0
// and huge ones stop at INT_MAX.
int positionUnits(int64_t bytes)
{
    return int(std::clamp<int64_t>(bytes / TPlayerBar::BytesPerUnit, 0, INT_MAX));
}

} // namespace

TPlayerBar::TPlayerBar(TMainActions &actions, TFileGrid &grid, QWidget *parent)
    : QWidget(parent), FActions(actions), FGrid(grid), TrackBarPosition(new QSlider(Qt::Horizontal, this)),
      LabelElapsed(new QLabel(QStringLiteral("+00:00:00"), this)),
      LabelRemaining(new QLabel(QStringLiteral("-00:00:00"), this)), LabelArtist(new QLabel(this)),
      LabelTitle(new QLabel(this)), lArtist(new QLabel(this)), lTitle(new QLabel(this))
{
    setObjectName(QStringLiteral("PanelPlayerOuter"));
    setFixedHeight(BarHeight);
    TrackBarPosition->setObjectName(QStringLiteral("TrackBarPosition"));
    // Only a click or a finished drag seeks: moving the handle decodes nothing.
    TrackBarPosition->setTracking(false);
    // With an empty range the handle cannot move; RefreshDisplay sets the real maximum from the
    // engine's stream length.
    TrackBarPosition->setRange(0, 0);
    // QWidget::setStyle does not take ownership, so the style is made a child of the slider and
    // goes with it.
    auto *clickStyle = new TClickToPositionStyle;
    clickStyle->setParent(TrackBarPosition);
    TrackBarPosition->setStyle(clickStyle);
    LabelRemaining->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    auto *positionRow = new QHBoxLayout;
    positionRow->addWidget(LabelElapsed);
    positionRow->addWidget(TrackBarPosition, 1);
    positionRow->addWidget(LabelRemaining);
    layout->addLayout(positionRow);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(2);
    for (QAction *action : {actions.acPrev, actions.acStop, actions.acPlayPause, actions.acNext}) {
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setFixedSize(ButtonSize, ButtonSize);
        // Leaves 8 pixels around the icon on each side: 48 - 16 gives a 32 pixel icon.
        button->setIconSize(QSize(ButtonSize - 16, ButtonSize - 16));
        // Clicking a button leaves the keyboard focus where it was, so the grid keeps receiving
        // the arrow keys.
        button->setFocusPolicy(Qt::NoFocus);
        controls->addWidget(button);
    }
    auto *labels = new QGridLayout;
    labels->setHorizontalSpacing(8);
    labels->setVerticalSpacing(0);
    labels->addWidget(LabelArtist, 0, 0);
    labels->addWidget(lArtist, 0, 1);
    labels->addWidget(LabelTitle, 1, 0);
    labels->addWidget(lTitle, 1, 1);
    labels->setColumnStretch(1, 1);
    QFont valueFont = lArtist->font();
    valueFont.setPointSize(ValueFontSize);
    for (QLabel *value : {lArtist, lTitle}) {
        // Tag texts are shown as they are: no markup, no accelerators.
        value->setTextFormat(Qt::PlainText);
        value->setFont(valueFont);
        // The width of the text is ignored by the layout, so a long title is cut off instead of
        // widening the window.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Disabled only to have the captions drawn dimmed beside the values.
    for (QLabel *caption : {LabelArtist, LabelTitle})
        caption->setEnabled(false);
    controls->addSpacing(12);
    controls->addLayout(labels, 1);
    layout->addLayout(controls);

    // Only configured here; the timer starts in PlayFileInfo once a file plays, and StopPlayback
    // or detaching the engine stops it.
    MonitorPositionTimer.setInterval(MonitorIntervalMs);
    connect(&MonitorPositionTimer, &QTimer::timeout, this, [this] { MonitorPositionTimerTimer(); });
    TrackBarUnfocosTimer.setSingleShot(true);
    TrackBarUnfocosTimer.setInterval(UnfocusDelayMs);
    connect(&TrackBarUnfocosTimer, &QTimer::timeout, this, [this] { TrackBarUnfocosTimerTimer(); });
    // A single shot with interval 0 fires when the event loop has dealt with the events already
    // waiting, which is what merges a burst of bar changes into one seek.
    FSeekTimer.setSingleShot(true);
    FSeekTimer.setInterval(0);
    connect(&FSeekTimer, &QTimer::timeout, this, [this] { ApplyPendingSeek(); });
    connect(TrackBarPosition, &QSlider::valueChanged, this, [this](int value) { TrackBarPositionChange(value); });
    // A press gives the bar the focus, which starts the unfocus timer through eventFilter. It is
    // stopped here so that the focus is not taken away during a drag, and started again on
    // release.
    connect(TrackBarPosition, &QSlider::sliderPressed, this, [this] { TrackBarUnfocosTimer.stop(); });
    connect(TrackBarPosition, &QSlider::sliderReleased, this, [this] { TrackBarUnfocosTimer.start(); });
    TrackBarPosition->installEventFilter(this);
    translate();
}

void TPlayerBar::translate()
{
    LabelArtist->setText(TResourceManager::LoadString(QStringLiteral("MSG_ARTIST")));
    LabelTitle->setText(TResourceManager::LoadString(QStringLiteral("MSG_TITLE")));
}

void TPlayerBar::InitPlayerImages()
{
    FActions.acPrev->setIcon(playerIcon(imPrev));
    FActions.acStop->setIcon(playerIcon(imStop));
    FActions.acNext->setIcon(playerIcon(imNext));
    setPlayPauseImage(imPlay);
}

// The play/pause action is bound but left out of the loop below, so whether it is allowed is not
// decided here.
void TPlayerBar::bindCommands()
{
    FActions.bind(FActions.acPlayPause, [this] { acPlayPauseExecute(); });
    FActions.bind(FActions.acStop, [this] { acStopExecute(); });
    FActions.bind(FActions.acPrev, [this] { acPrevExecute(); });
    FActions.bind(FActions.acNext, [this] { acNextExecute(); });
    for (QAction *always : {FActions.acStop, FActions.acPrev, FActions.acNext})
        FActions.setAllowed(always, true);
    // Mouse events of a scrolling view arrive at its viewport, so the filter goes there and not on
    // the grid itself.
    FGrid.viewport()->installEventFilter(this);
}

// Attaching only stores the pointer. Detaching also stops the monitoring and the pending seek and
// shows the play image, but makes no call on the engine.
void TPlayerBar::setEngine(TBassAccess *engine)
{
    FBass = engine;
    if (engine)
        return;
    MonitorPositionTimer.stop();
    FSeekTimer.stop();
    setPlayPauseImage(imPlay);
}

// Without settings the hotkeys count as enabled, so only a missing engine disables the player
// then.
bool TPlayerBar::playerDisabled() const
{
    return !FBass || (Settings && Settings->disablePlayerHotkeys);
}

bool TPlayerBar::playNextSong() const
{
    // Playing on is the default when there are no settings.
    return !Settings || Settings->PlayNextSong;
}

// Change the image through this method only: it keeps FPlayPauseImage, which playPauseImage()
// reports, in step with the icon.
void TPlayerBar::setPlayPauseImage(TPlayerImage image)
{
    FPlayPauseImage = image;
    FActions.acPlayPause->setIcon(playerIcon(image));
}

// ---- playing ----

void TPlayerBar::PlayFileInfo(const IMusicFileInfo &fi)
{
    if (playerDisabled() || !fi)
        return;
    const double gain = playbackGain(fi);
    if (!QFileInfo::exists(fi->filename())) {
        ShowErrorMessage(TResourceManager::LoadString(QStringLiteral("MSG_NONEXISTING")) + QStringLiteral("\r\n\r\n")
                         + fi->filename());
        return;
    }
    try {
        // Comes first because it may throw: the timer, the image and the two texts then stay as
        // they were, and only the error box appears.
        FBass->PlayFile(fi->filename(), gain, idPrimary, 0);
        MonitorPositionTimer.start();
        setPlayPauseImage(imPause);
        lArtist->setText(fi->artist());
        lTitle->setText(shownTitle(fi));
    } catch (const std::exception &e) {
        ShowErrorMessage(QString::fromUtf8(e.what()));
    }
}

// Tests the engine and the setting separately instead of calling playerDisabled(), because with
// hotkeys disabled the command still acts: it stops the sound at once.
void TPlayerBar::acPlayPauseExecute()
{
    if (!FBass)
        return;
    if (Settings && Settings->disablePlayerHotkeys) {
        FBass->Stop(idPrimary, true);
        return;
    }
    const int row = FGrid.currentRow();
    if (row < 0) {
        StopPlayback(false);
    } else if (FBass->GetIsChannelStopped(idPrimary)) {
        // The current row matters only when the channel is stopped. While a file is loaded and not
        // stopped, the command pauses or resumes that file, even if another row has become
        // current.
        PlayFileInfo(FGrid.gridModel()->record(row));
    } else {
        TogglePause();
    }
}

// Only the paused state resumes; in the other states the engine is told to pause. The image shows
// what the next press does: pause after resuming, play after pausing.
void TPlayerBar::TogglePause()
{
    if (!FBass)
        return;
    if (FBass->GetEngineState(idPrimary) == ENGINE_PAUSE) {
        FBass->Play(idPrimary);
        setPlayPauseImage(imPause);
    } else {
        FBass->Pause(idPrimary);
        setPlayPauseImage(imPlay);
    }
}

// The timers stop even without an engine. Dropping the pending seek keeps it from moving the song
// away from the start after the rewind below.
void TPlayerBar::StopPlayback(bool immediately)
{
    MonitorPositionTimer.stop();
    FSeekTimer.stop();
    if (!FBass)
        return;
    RefreshDisplay();
    FBass->Stop(idPrimary, immediately);
    setPlayPauseImage(imPlay);
    FBass->SetSongPos(0, idPrimary);
    // Must be set after RefreshDisplay, which clears the flag when it ends. setValue emits
    // valueChanged at once, and without the flag the rewind would be queued as a seek.
    FIsChangingPosition = true;
    TrackBarPosition->setValue(0);
    FIsChangingPosition = false;
    // The texts agree with the bar: back at the start.
    ShowTimes(0, FBass->GetSongLenDT(idPrimary));
}

void TPlayerBar::StopIfPlaying(const QString &fileName)
{
    // File names are told apart by case on this system: only the very file is let go.
    if (!FBass || fileName.isEmpty() || FBass->getFileName(idPrimary) != fileName)
        return;
    // Stops immediately, without a fade, because the caller wants the file released now.
    StopPlayback(true);
    try {
        // Runs handlers that are waiting in the event queue before returning, so a caller must not
        // assume that the rest of the program is unchanged after this call.
        QCoreApplication::processEvents();
    } catch (...) {
        // the stop itself has happened; what else ran does not matter here
    }
}

// Steps without wrapping around. The target row is not checked against the list here; from row 0
// an offset of -1 asks for row -1, and a null record ends the step before the grid's row moves.
void TPlayerBar::PlayNeighbour(int offset)
{
    if (playerDisabled())
        return;
    const int current = FGrid.currentRow();
    if (current < 0)
        return;
    const int row = current + offset;
    const IMusicFileInfo fi = FGrid.gridModel()->record(row);
    if (!fi)
        return;
    // The grid moves before playing starts, so if the file is missing the error box appears with
    // the new row already current.
    FGrid.setCurrentRowQuietly(row);
    FGrid.selectCurrentRowOnly();
    PlayFileInfo(fi);
}

// ---- position ----

void TPlayerBar::MonitorPositionTimerTimer()
{
    if (!FBass)
        return;
    try {
        // Without playing on, a stopped channel ends the monitoring: StopPlayback stops this
        // timer, rewinds the bar and shows the play image.
        if (FBass->GetIsChannelStopped(idPrimary) && !playNextSong())
            StopPlayback(false);
        RefreshDisplay();
        // Checked after the refresh, since acNextExecute may load another file. It goes on from
        // the grid's current row, not from the row of the file that has just ended.
        if (FBass->GetEngineState(idPrimary) == ENGINE_SONG_END && playNextSong())
            acNextExecute();
    } catch (...) {
        // the next tick tries again
    }
}

void TPlayerBar::RefreshDisplay()
{
    ShowTimes(FBass->GetSongPosDT(idPrimary), FBass->GetSongLenDT(idPrimary));
    // While the user holds the handle it stays where the user put it.
    if (FIsChangingPosition || TrackBarPosition->isSliderDown())
        return;
    // Covers setMaximum too, since lowering the maximum below the current value moves the handle
    // and emits valueChanged.
    FIsChangingPosition = true;
    const int maximum = positionUnits(FBass->GetSongLen(idPrimary));
    if (TrackBarPosition->maximum() != maximum)
        TrackBarPosition->setMaximum(maximum);
    // Set after the maximum, because the slider limits values to its range: with the initial
    // maximum of 0 the handle would stay at 0.
    TrackBarPosition->setValue(positionUnits(FBass->GetSongPos(idPrimary)));
    FIsChangingPosition = false;
}

// The remaining time is the length less the position, so at position 0 it shows the full length.
void TPlayerBar::ShowTimes(double position, double length)
{
    LabelElapsed->setText(QStringLiteral("+") + FormatDuration(position));
    LabelRemaining->setText(QStringLiteral("-") + FormatDuration(length - position));
}

void TPlayerBar::TrackBarPositionChange(int value)
{
    if (FIsChangingPosition || !FBass)
        return;
    // A burst of changes (keys held down) costs one seek, made once the burst is handled.
    FPendingSeekUnits = value;
    // Starting a running timer restarts it, and the stored value is overwritten. Changes to 10, 11
    // and 12 in one burst leave 12, which becomes a single seek to byte 1200.
    FSeekTimer.start();
}

void TPlayerBar::ApplyPendingSeek()
{
    if (!FBass || FPendingSeekUnits < 0)
        return;
    // Widened before multiplying: 30,000,000 units are 3,000,000,000 bytes, more than an int
    // holds.
    const int64_t bytes = int64_t(FPendingSeekUnits) * BytesPerUnit;
    // -1 means that no seek is waiting; cleared before the engine call, so the same value is not
    // applied twice.
    FPendingSeekUnits = -1;
    // While the engine seeks, a refresh leaves the handle alone and a change of the bar's value
    // queues no new seek.
    FIsChangingPosition = true;
    FBass->SetSongPos(bytes, idPrimary);
    FIsChangingPosition = false;
}

// Hands the keyboard back after the bar was used. If the grid is hidden or disabled and no
// fallback is set, the focus stays on the bar.
void TPlayerBar::TrackBarUnfocosTimerTimer()
{
    TrackBarUnfocosTimer.stop();
    if (FGrid.isVisible() && FGrid.isEnabled())
        FGrid.setFocus();
    else if (FFocusFallback)
        FFocusFallback->setFocus();
}

// Only observes: the result comes from the base class, so the slider and the grid still handle
// these events themselves.
bool TPlayerBar::eventFilter(QObject *watched, QEvent *event)
{
    // Covers focus gained by the keyboard as well as by a click; the bar gives it up again after
    // UnfocusDelayMs.
    if (watched == TrackBarPosition && event->type() == QEvent::FocusIn) {
        TrackBarUnfocosTimer.start();
    } else if (watched == FGrid.viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The position only decides between a row and the empty area. On a row the grid's current
        // row is played; on the empty area playback stops.
        if (FGrid.indexAt(mouse->position().toPoint()).isValid())
            PlayFileInfo(FGrid.gridModel()->record(FGrid.currentRow()));
        else
            StopPlayback(false);
    }
    return QWidget::eventFilter(watched, event);
}

// ---- what the bar shows ----

QString TPlayerBar::elapsedText() const
{
    return LabelElapsed->text();
}

QString TPlayerBar::remainingText() const
{
    return LabelRemaining->text();
}

QString TPlayerBar::artistText() const
{
    return lArtist->text();
}

QString TPlayerBar::titleText() const
{
    return lTitle->text();
}
