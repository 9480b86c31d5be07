#pragma once
// The hint the main window shows when the automatic version check reports a newer version:
// at most one every two days, stored as "Settings:LastVersionNotification" (a day number).

static constexpr int kDaysBetweenNewVersionHints = 2;

// Whether a hint is due today, given the day of the last one (0: never shown).
bool NewVersionHintDue(int lastNotificationDay, int today);

// Runs on the UI thread: when due, stores today, then offers the download page (OK opens it).
void OnNewVersion();
