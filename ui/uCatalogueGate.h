#pragma once
// The window's answer to a catalogue that cannot take writes (a read-only file or folder, a
// full disk): told once at start, and every command that would change files or rows is
// refused before it touches anything, with the catalogue and the reason named, since a file
// changed while its row cannot follow stays out of step for good.

// Whether the catalogue takes changes now. When it did not at start, the harmless write is
// tried again (the user may have freed the disk); when it still does not, the user is told
// why and the answer is false.
bool CatalogueTakesChanges();
// At start: tells the user once when the catalogue cannot take writes.
void TellWhenCatalogueRefusesWrites();
// Whether a statement found the catalogue damaged; the first time, the user is told that it
// takes no more changes and what the next start offers.
bool TellWhenCatalogueDamaged();
