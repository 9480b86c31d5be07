#pragma once
// The player bar below the grid: the player's four buttons and the artist and title of the
// playing file. Playback itself arrives with the player's own unit.

#include <QWidget>

class QLabel;
class TMainActions;

class TPlayerBar : public QWidget {
    Q_OBJECT
public:
    TPlayerBar(TMainActions &actions, QWidget *parent = nullptr);
    void translate();

private:
    QLabel *LabelArtist;
    QLabel *LabelTitle;
    QLabel *lArtist;
    QLabel *lTitle;
};
