#pragma once
// Choosing the colour scheme of the spectrogram images, shared by the settings dialog and the
// spectrum window.

class QString;
class QWidget;

// Lets the user pick a colour-scheme bitmap. A file other than the current scheme is stored,
// its colours loaded and the spectrogram cache emptied (the cached images carry the old
// colours); returns whether that happened.
bool selectColorScheme(QWidget *parent);
// The same without the dialog, for a file already chosen.
bool takeColorScheme(const QString &fileName);
// Removes every cached spectrogram image and the stored image names with them.
void EmptySpectrogramCache();
