#pragma once
// The player bar below the grid: plays the file of the current grid row on the engine's
// primary slot, with play/pause, stop, previous and next row, a position bar to seek, the
// elapsed and remaining time, and the artist and title of the playing file.
//
// Everything runs on the UI thread, driven by the actions and two timers. The bar does not own
// the engine: the main window creates it at start-up and detaches it (setEngine(nullptr))
// before freeing it.

#include "core/uFileInfo.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QSlider;
class TBassAccess;
class TFileGrid;
class TMainActions;

class TPlayerBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int MonitorIntervalMs = 50;
    static constexpr int UnfocusDelayMs = 50;
    // One unit of the position bar is this many bytes of the decoded stream.
    static constexpr int BytesPerUnit = 100;
    // The images of the player's actions.
    enum TPlayerImage { imPrev = 0, imStop = 1, imPlay = 2, imPause = 3, imNext = 4 };

    TPlayerBar(TMainActions &actions, TFileGrid &grid, QWidget *parent = nullptr);
    void translate();
    // The images of the four actions (play shows until a file plays).
    void InitPlayerImages();
    // Binds the four player commands and the grid's double click.
    void bindCommands();

    // The engine to play on (not owned); null detaches it and stops the timers.
    void setEngine(TBassAccess *engine);
    // Where the focus goes after seeking when the grid cannot take it.
    void setFocusFallback(QWidget *widget) { FFocusFallback = widget; }

    // Plays one record's file; a missing file or a failing engine shows an error box.
    void PlayFileInfo(const IMusicFileInfo &fi);
    void acPlayPauseExecute();
    void acStopExecute() { StopPlayback(false); }
    void acPrevExecute() { PlayNeighbour(-1); }
    void acNextExecute() { PlayNeighbour(+1); }
    void TogglePause();
    // Not immediately, a playing file fades out when fading is on.
    void StopPlayback(bool immediately);
    // Stops at once when exactly this file is loaded, so that the engine lets go of it.
    void StopIfPlaying(const QString &fileName);

    // What the bar shows, for the window's tests.
    QString elapsedText() const;
    QString remainingText() const;
    QString artistText() const;
    QString titleText() const;
    QSlider *positionBar() const { return TrackBarPosition; }
    bool isMonitoring() const { return MonitorPositionTimer.isActive(); }
    TPlayerImage playPauseImage() const { return FPlayPauseImage; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool playerDisabled() const;
    bool playNextSong() const;
    void PlayNeighbour(int offset);
    void setPlayPauseImage(TPlayerImage image);
    void MonitorPositionTimerTimer();
    // Labels and bar from the engine's position; never stops anything.
    void RefreshDisplay();
    // The elapsed and remaining time of a position in a stream of that length (both in days).
    void ShowTimes(double position, double length);
    void TrackBarPositionChange(int value);
    void ApplyPendingSeek();
    void TrackBarUnfocosTimerTimer();

    TMainActions &FActions;
    TFileGrid &FGrid;
    TBassAccess *FBass = nullptr;
    QWidget *FFocusFallback = nullptr;

    QSlider *TrackBarPosition;
    QLabel *LabelElapsed;
    QLabel *LabelRemaining;
    QLabel *LabelArtist;
    QLabel *LabelTitle;
    QLabel *lArtist;
    QLabel *lTitle;
    QTimer MonitorPositionTimer;
    QTimer TrackBarUnfocosTimer;
    // Seeks are applied once per turn of the event loop, the last one wins.
    QTimer FSeekTimer;
    int FPendingSeekUnits = -1;
    TPlayerImage FPlayPauseImage = imPlay;
    // Set while the program itself moves the bar, so that the move does not seek.
    bool FIsChangingPosition = false;
};
