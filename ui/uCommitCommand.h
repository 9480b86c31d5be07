#pragma once
// The save command: the commit wizard over the main window's records, progress footer and
// reload.

class IMainWindow;

void BindCommitCommand(IMainWindow &form);
