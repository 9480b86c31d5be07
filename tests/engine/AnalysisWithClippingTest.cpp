// The analysis that counts clipped samples in its own decoding pass gives exactly what the
// analysis and a clipping pass of its own give, on every generated fixture and window.
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace {

// Every field the analysis job hands to the import.
struct Outcome {
    int result = 0;
    QString error;
    bool hasHole = false;
    double actualLength = 0;
    double maxSilenceSec = 0;
    QStringList silenceLog;
    int clippingCount = 0;
    double clippingPercentage = 0;
    int bps = 0;
};

void takeResults(const TFileAnalyzer &a, Outcome &o)
{
    o.hasHole = a.HasHole();
    o.actualLength = a.ActualLentgh();
    o.maxSilenceSec = a.maxSilenceSec();
    o.silenceLog = a.SilenceLog();
    o.clippingCount = a.clippingCount();
    o.clippingPercentage = a.clippingPercentage();
    o.bps = a.bps();
}

// The two passes as the analysis job ran them: the clipping pass only after a successful
// analysis, and its failure leaves the analysis' results.
Outcome separatePasses(const QString &file, double secStart, double secStop)
{
    TFileAnalyzer a;
    a.setFilename(file);
    Outcome o;
    try {
        o.result = a.GetTriggerFrequency(0, secStart, secStop);
        try {
            a.GetClippingCount(secStart, secStop);
        } catch (const std::exception &) {
        }
    } catch (const std::exception &e) {
        o.result = -1;
        o.error = QString::fromUtf8(e.what());
    }
    takeResults(a, o);
    return o;
}

Outcome onePass(const QString &file, double secStart, double secStop)
{
    TFileAnalyzer a;
    a.setFilename(file);
    Outcome o;
    try {
        o.result = a.GetTriggerFrequency(0, secStart, secStop, true);
    } catch (const std::exception &e) {
        o.result = -1;
        o.error = QString::fromUtf8(e.what());
    }
    takeResults(a, o);
    return o;
}

} // namespace

TEST(AnalysisWithClipping, OnePassGivesTheResultsOfTheSeparatePassesOnEveryFixture)
{
    qvtest::ScopedDatabase db;
    TSettings settings;
    Settings = &settings;
    const QDir fixtures = QFileInfo(qvtest::fixture(QStringLiteral("mp3_128.mp3"))).dir();
    const QStringList files = fixtures.entryList(QDir::Files, QDir::Name);
    ASSERT_GT(files.size(), 50);
    struct Window {
        double start;
        double stop;
    };
    // The whole file (the import's default); a stop inside the file, which the last FFT frame
    // reads past; a percentage of the song.
    const Window windows[] = {{0, 0}, {1, 2.5}, {-50, 3}};
    int clippedFiles = 0;
    for (const QString &name : files) {
        for (const Window &w : windows) {
            SCOPED_TRACE(name.toStdString() + " from " + std::to_string(w.start) + " to " + std::to_string(w.stop));
            const QString file = fixtures.filePath(name);
            const Outcome expected = separatePasses(file, w.start, w.stop);
            const Outcome got = onePass(file, w.start, w.stop);
            EXPECT_EQ(got.result, expected.result);
            EXPECT_EQ(got.error, expected.error);
            EXPECT_EQ(got.hasHole, expected.hasHole);
            EXPECT_EQ(got.actualLength, expected.actualLength);
            EXPECT_EQ(got.maxSilenceSec, expected.maxSilenceSec);
            EXPECT_EQ(got.silenceLog, expected.silenceLog);
            EXPECT_EQ(got.clippingCount, expected.clippingCount);
            EXPECT_EQ(got.clippingPercentage, expected.clippingPercentage); // bit for bit
            EXPECT_EQ(got.bps, expected.bps);
            clippedFiles += expected.clippingCount > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(clippedFiles, 0); // the comparison covered clipped audio
    Settings = nullptr;
}
