#pragma once
// Widens the grid's columns so that typical texts fit: room for the mean text width plus one
// standard deviation, at most three quarters of the grid, at least the header; optionally then
// shrinks them proportionally to fit the grid. Works on descriptions of the columns, so that the
// grid (a widget) only copies the widths back.

#include "core/uFileInfoManager.h"
#include "core/uUiServices.h"

#include <QString>

#include <functional>
#include <vector>

struct TColumnDescription {
    int id = 0;       // grid column id (TGridColumn)
    double width = 0; // pixels; changed by AutoSizeColumns
    QString header;
};

void AutoSizeColumns(std::vector<TColumnDescription> &columns, double gridWidth, const TFileInfoManager &index,
                     bool fitToWidth, bool useHeaders, const TTextWidthFunction &textWidth);
// Measures with the grid's font, through the installed user-interface services.
void AutoSizeColumns(std::vector<TColumnDescription> &columns, double gridWidth, const QFont &font,
                     const TFileInfoManager &index, bool fitToWidth, bool useHeaders);
