#pragma once
// The spectrum command of the main window: opens the one spectrum window, lets it follow the
// grid's current row while it is open, and closes it at shutdown, whose drain then waits for
// its abandoned jobs.

class IMainWindow;

void BindSpectrumCommand(IMainWindow &form);
