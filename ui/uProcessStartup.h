#pragma once
// The process-wide start-up steps that run once before any window exists, and their undoing
// at exit (in the reverse order) when the object goes.

class TProcessStartup {
public:
    TProcessStartup();
    ~TProcessStartup();
    TProcessStartup(const TProcessStartup &) = delete;
    TProcessStartup &operator=(const TProcessStartup &) = delete;
};
