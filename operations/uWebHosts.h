#pragma once
// The addresses the program talks to, read from the settings store so that they can be
// pointed elsewhere (a test server on 127.0.0.1, a mirror) without a new build.

#include "operations/uWebAPI.h"

#include <QString>

struct TWebHosts {
    // The program's own web server (the version service lives under it).
    QString versionServer;
    // The iTunes Search API's search address (the query is appended to it).
    QString itunesSearch;
    // The web shop's host; its search page is opened in the browser, never fetched.
    QString shopHost;
    // The download page opened from the new-version hint.
    QString downloadPage;
    // PEM bundle of trusted authorities; empty: the system's.
    QString caBundle;

    // Reads the values of the section "Settings", each with its default.
    static TWebHosts Load();
    // Options for a request to url: http only where the configured address itself is http.
    THttpOptions optionsFor(const QString &configuredAddress) const;
};

// Opens the download page from the settings in the browser; anything but an http or https
// address (a program, a local file) is refused with a message. Returns whether it opened.
bool OpenDownloadPage();
