#include "core/uColumnAutosize.h"

#include "core/uUiServices.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Room a cell needs beside its text.
constexpr double CellPadding = 8;
constexpr double MaxShareOfGrid = 0.75;
constexpr double MaxShareWhenFitting = 0.9;
// Fitting stops when the factor is this close to 1, or after MaxFitRounds.
constexpr double FitTolerance = 0.02;
constexpr int MaxFitRounds = 10;
// A column this close to its widest text counts as full and is not shrunk.
constexpr double FullColumnSlack = 2;

constexpr size_t MaxMeasuredTexts = 2000;

struct ColumnState {
    double target = 0;
    double maximum = 0;
};

bool isBlank(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 32; });
}

// Grows the column to mean + spread of its texts' widths (never beyond the limit).
ColumnState measure(TColumnDescription &column, const TFileInfoManager &index, double limit,
                    const TTextWidthFunction &textWidth)
{
    std::vector<double> widths;
    // Most columns repeat their texts (an album's artist, a bitrate): each is measured once.
    QHash<QString, double> measured;
    // The typical width needs no more than an even sample: measuring every text of a large
    // catalogue would freeze the window for seconds.
    const TMusicFileList &records = index.allFiles();
    const size_t step = std::max<size_t>(1, records.size() / MaxMeasuredTexts);
    for (size_t i = 0; i < records.size(); i += step) {
        const IMusicFileInfo &record = records[i];
        const QString text = TFileInfoManager::GetText(column.id, record);
        if (isBlank(text))
            continue;
        auto known = measured.constFind(text);
        if (known == measured.constEnd())
            known = measured.insert(text, textWidth(text) + CellPadding);
        widths.push_back(known.value());
    }
    ColumnState state;
    double mean = 1;
    double spread = 0;
    if (!widths.empty()) {
        double sum = 0;
        for (double w : widths) {
            sum += w;
            state.maximum = std::max(state.maximum, w);
        }
        mean = sum / double(widths.size());
        double squares = 0;
        for (double w : widths)
            squares += (w - mean) * (w - mean);
        spread = std::sqrt(squares / double(widths.size()));
    }
    state.target = std::min(std::trunc(limit), std::trunc(mean + spread));
    if (state.target > column.width)
        column.width = state.target;
    return state;
}

} // namespace

void AutoSizeColumns(std::vector<TColumnDescription> &columns, double gridWidth, const TFileInfoManager &index,
                     bool fitToWidth, bool useHeaders, const TTextWidthFunction &textWidth)
{
    std::vector<ColumnState> states;
    states.reserve(columns.size());
    for (TColumnDescription &column : columns)
        states.push_back(measure(column, index, MaxShareOfGrid * gridWidth, textWidth));

    if (useHeaders) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const double h = textWidth(columns[i].header) + CellPadding;
            if (h > columns[i].width) {
                states[i].target = h;
                columns[i].width = h;
            }
            states[i].maximum = std::max(states[i].maximum, h);
        }
    }

    double total = CellPadding;
    for (const TColumnDescription &column : columns)
        total += column.width;
    if (fitToWidth && total > gridWidth) {
        for (size_t i = 0; i < columns.size(); ++i)
            columns[i].width = std::min(states[i].target, std::trunc(MaxShareWhenFitting * gridWidth));
        auto isFull = [&](size_t i) { return std::abs(states[i].maximum - columns[i].width) < FullColumnSlack; };
        auto factor = [&](double &open) {
            double full = 0;
            open = 0;
            for (size_t i = 0; i < columns.size(); ++i)
                (isFull(i) ? full : open) += columns[i].width + CellPadding;
            return (gridWidth - full) / std::max(open, 1.0);
        };
        double open = 0;
        double e = factor(open);
        for (int round = 0; round < MaxFitRounds && open > 0 && e != 0 && std::abs(e - 1) > FitTolerance; ++round) {
            // The factor leaves the room of the full columns to them, so only open ones change.
            for (size_t i = 0; i < columns.size(); ++i)
                if (!isFull(i))
                    columns[i].width = std::min(states[i].maximum, std::trunc(columns[i].width * e));
            e = factor(open);
        }
    }

    if (useHeaders) {
        for (TColumnDescription &column : columns) {
            const double h = textWidth(column.header) + CellPadding;
            if (h > column.width)
                column.width = h;
        }
    }
}

void AutoSizeColumns(std::vector<TColumnDescription> &columns, double gridWidth, const QFont &font,
                     const TFileInfoManager &index, bool fitToWidth, bool useHeaders)
{
    AutoSizeColumns(columns, gridWidth, index, fitToWidth, useHeaders, UiServices()->TextMeasurer(&font));
}
