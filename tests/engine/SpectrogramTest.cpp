// Spectrogram images and the colour table, rendered from real decoded files.
#include "core/uBitrateEstimate.h"
#include "platform/base/uExceptions.h"
#include "core/uSettings.h"
#include "engine/uColorTable.h"
#include "engine/uCutoffDecision.h"
#include "engine/uFileAnalyzer.h"
#include "engine/uSpectrogram.h"
#include "tests/core/DbTestSupport.h"
#include "tests/platform/FloatWav.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <atomic>
#include <thread>

namespace {

// Checks colours, axis labels, titles and the files that saveSpectogram writes, by rendering audio
// fixtures and reading pixels back from the saved images. The fixture's tests share two globals,
// the Settings pointer and the colour table, and SetUp resets both, so one test's colours or
// options don't reach the next. Pixel checks take their coordinates from the analyzer's
// ImageLayout, read after a save or render has filled it. The label tests need neither global and
// use plain TEST.
constexpr int Width = 800;
constexpr int Height = 400;
// The alpha byte is set because QImage::pixel returns opaque values for images without
// transparency; a plain 0 would never match them.
constexpr QRgb Black = 0xFF000000;

// An empty settings store, a fixed image size and the built-in colours.
class SpectrogramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture owns the store and the global only points to it, so this must run before a
        // test creates an analyzer or changes an option.
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
        Settings->SpectrumWidth = Width;
        Settings->SpectrumHeight = Height;
        // The table outlives a single test, and some tests load other colours; without this reset
        // the outcome would depend on the order of the tests.
        TFileAnalyzer::loadDefaultColors();
    }
    // The members are destroyed after TearDown, so clearing the global here keeps it from pointing
    // to a deleted store.
    void TearDown() override { Settings = nullptr; }

    // A missing file is not an error at this point: the failure test builds an analyzer for one
    // and expects the exception from the save.
    std::unique_ptr<TFileAnalyzer> analyzer(const QString &file)
    {
        auto a = std::make_unique<TFileAnalyzer>();
        a->setFilename(file);
        return a;
    }
    static bool exists(const QString &path) { return QFileInfo::exists(path); }
    // A 1 px high image whose first column is a single colour.
    QString colourFile(int height, QRgb colour)
    {
        QImage image(2, height, QImage::Format_RGB32);
        image.fill(colour);
        // The height is part of the name, so the 99 px and 100 px files of one test lie side by
        // side. BMP keeps the colour exact, which the comparison with the loaded table needs.
        const QString path = dir.file(QStringLiteral("colors%1.bmp").arg(height));
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Declared first, so it exists before SetUp creates the settings store and is destroyed after
    // the store and the scratch folder.
    qvtest::ScopedDatabase db;
    std::unique_ptr<TSettings> settings;
    qvtest::ScratchDir dir;
};

} // namespace

TEST_F(SpectrogramTest, DefaultTableMapsTheEndsOfTheScaleAndClamps)
{
    // The scale runs from 0 dB at the first entry to -120 dB at the last; 12 and -300 lie outside
    // and get the end colours. At -60 the position is 127.5, and cutting it to 127 gives red 128
    // and blue 127, where rounding up would pick the next entry.
    const std::pair<double, QRgb> cases[] = {{0, 0xFFFFFF00},
                                             {12, 0xFFFFFF00},
                                             {-120, 0xFF0000FF},
                                             {-300, 0xFF0000FF},
                                             // Trunc(60 / 120 * 255) = 127
                                             {-60, qRgba(255 - 127, 1, 127, 255)}};
    for (const auto &[dB, colour] : cases) {
        SCOPED_TRACE(dB);
        EXPECT_EQ(DecibelToColor(dB), colour);
    }
    EXPECT_EQ(TColorTable::Snapshot()->size(), 256u);
    EXPECT_EQ(DecibelToColor(TColorList{}, -10), Black); // an empty table never indexes
}

TEST_F(SpectrogramTest, CommittedColourFileIsTheBuiltInTable)
{
    const QString path = qvtest::sourceFile(QStringLiteral("data/colors/Quarvelstone.bmp"));
    // An image that can't be read has height 0, so a missing or broken file already shows here.
    EXPECT_GE(QImage(path).height(), TColorTable::MinColorFileHeight);
    TFileAnalyzer::loadColors(path);
    // Compares length and each entry, so a single changed or additional row in the file fails.
    EXPECT_EQ(*TColorTable::Snapshot(), TColorTable::DefaultColors());
    // The build copies it where the options object looks for it.
    EXPECT_TRUE(exists(TSettings::getDefaultColorSchemaFilename()));
}

TEST_F(SpectrogramTest, ColourFileBelowHundredPixelsIsRefusedAndTheTableStays)
{
    const QString low = colourFile(99, 0xFF102030);
    // A try block instead of EXPECT_THROW, because the text of the message is checked too. FAIL
    // leaves the test at once if nothing is thrown.
    try {
        TFileAnalyzer::loadColors(low);
        FAIL() << "a 99 px colour file was accepted";
    } catch (const EQvError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Image has not enough pixels, recommended size: width: 2px, height: 1500px"));
    }
    // A refused file must leave the whole table as it was, not half replaced.
    EXPECT_EQ(*TColorTable::Snapshot(), TColorTable::DefaultColors());
    EXPECT_THROW(TFileAnalyzer::loadColors(dir.file(QStringLiteral("missing.bmp"))), EQvError);

    // 100 px is accepted where 99 px was not, which pins the limit. Each pixel row becomes one
    // entry, hence 100 equal colours.
    TFileAnalyzer::loadColors(colourFile(100, 0xFF102030));
    EXPECT_EQ(*TColorTable::Snapshot(), TColorList(100, 0xFF102030));
}

TEST(SpectrogramLabels, FrequencyAxisByTopFrequency)
{
    // Lists the multiples of step up to and including top: upTo(2500, 22500) gives nine values.
    const auto upTo = [](int step, int top) {
        std::vector<int> v;
        for (int f = step; f <= top; f += step)
            v.push_back(f);
        return v;
    };
    // Written out because the last label is no multiple of the step: 20000 + 2500 = 22500 would
    // lie above the axis end of 22050, and 22000 takes its place.
    EXPECT_EQ(FrequencyLabelValues(22050),
              (std::vector<int>{2500, 5000, 7500, 10000, 12500, 15000, 17500, 20000, 22000}));
    EXPECT_EQ(FrequencyLabelValues(24000), upTo(2500, 22500));  // 48 kHz
    EXPECT_EQ(FrequencyLabelValues(48000), upTo(5000, 45000));  // 96 kHz
    EXPECT_EQ(FrequencyLabelValues(96000), upTo(10000, 90000)); // 192 kHz
}

TEST(SpectrogramLabels, TimeAxisStepsAndTexts)
{
    // The steps keep the number of labels moderate: 240 / 20 = 12, 2400 / 120 = 20, 700 / 50 = 14,
    // 30 / 5 = 6. A span below one second still gets a step of 1, not 0.
    const std::pair<double, int> steps[] = {{240, 20}, {2400, 120}, {700, 50}, {30, 5}, {12, 2}, {0.5, 1}};
    for (const auto &[span, step] : steps) {
        SCOPED_TRACE(span);
        EXPECT_EQ(TimeLabelStep(span), step);
    }
    EXPECT_EQ(TimeLabelText(20, 240), QStringLiteral("00:20"));
    EXPECT_EQ(TimeLabelText(2280, 2400), QStringLiteral("38:00"));
    // 3720 s is one hour and two minutes; with a span of 3600 s the text has an hours field, which
    // the shorter spans above do without.
    EXPECT_EQ(TimeLabelText(3720, 3600), QStringLiteral("01:02:00"));
}

TEST(SpectrogramLabels, TitleFromTheFileNameAndItsStreamFacts)
{
    struct Case {
        const char *file;
        const char *name;
        const char *suffix;
    };
    // The second bitrate is that of uncompressed stereo: 192,000 * 24 * 2 / 1000 = 9,216. Both the
    // bitrate and the sample rate get a thousands separator.
    for (const Case &c : {Case{"front_merge.mp3", "front_merge", ".mp3 [128kbps@44,100Hz/16bit]"},
                          Case{"short_192k.wav", "short_192k", ".wav [9,216kbps@192,000Hz/24bit]"},
                          // Not audio: no facts, so no title at all.
                          Case{"garbage.mp3", "", ""}}) {
        SCOPED_TRACE(c.file);
        const TSpectrogramTitle title = SpectrogramTitle(qvtest::fixture(QString::fromLatin1(c.file)));
        EXPECT_EQ(title.Name, QString::fromLatin1(c.name));
        EXPECT_EQ(title.Suffix, QString::fromLatin1(c.suffix));
    }
}

TEST_F(SpectrogramTest, ImageAndOverlayAreWrittenByTheExtension)
{
    struct Case {
        const char *name;
        const char *format;
        bool png;
    };
    // The upper-case extension shows that the format is chosen without regard to case.
    for (const Case &c : {Case{"x.png", "png", true}, Case{"x.JPEG", "jpeg", false}}) {
        SCOPED_TRACE(c.name);
        auto a = analyzer(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
        const QString image = dir.file(QString::fromLatin1(c.name));
        // The last argument is the cut-off in Hz. The result counts the images saved; the overlay
        // written beside the image is neither counted nor listed in SavedImages.
        EXPECT_EQ(a->saveSpectogram(image, false, 0, 0, 19000), 1);
        EXPECT_EQ(a->SavedImages(), QStringList{image});
        EXPECT_EQ(a->saveAsPng(), c.png);
        EXPECT_EQ(a->saveAsJpeg(), !c.png);
        const QString overlay = OverlayFileName(image);
        EXPECT_EQ(QFileInfo(overlay).fileName(), QStringLiteral("x-overlay.") + QFileInfo(image).suffix());
        for (const QString &path : {image, overlay}) {
            // The reader names the format it can decode, so PNG data under a JPEG name would be
            // noticed.
            QImageReader reader(path);
            EXPECT_EQ(reader.format(), QByteArray(c.format)) << path.toStdString();
            EXPECT_EQ(reader.size(), QSize(Width, Height));
        }
    }
}

TEST_F(SpectrogramTest, OverlayIsTransparentOutsideItsCurveAndMergesWhenAsked)
{
    auto a = analyzer(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    const QString separate = dir.file(QStringLiteral("s.png"));
    ASSERT_EQ(a->saveSpectogram(separate, false, 0, 0, 19000), 1);
    // ARGB32 is not premultiplied and gives the alpha value its own byte, so one comparison with 0
    // covers colour and transparency.
    const QImage overlay = QImage(OverlayFileName(separate)).convertToFormat(QImage::Format_ARGB32);
    const TSpectrogramLayout layout = a->ImageLayout();
    EXPECT_EQ(overlay.pixel(1, 1), 0u); // the black fill became fully transparent
    int white = 0;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x)
            white += overlay.pixel(x, y) == 0xFFFFFFFF;
    EXPECT_GT(white, Height / 2); // the presence curve spans the frequency axis

    // Merged and without the separate overlay: one file, the curve on the image.
    a->ImageOptions().MergeBitrateInfo = true;
    // The options are changed on the same analyzer and take effect with its next save.
    a->ImageOptions().SaveSeparateBitrateInfo = false;
    const QString merged = dir.file(QStringLiteral("m.png"));
    ASSERT_EQ(a->saveSpectogram(merged, false, 0, 0, 19000), 1);
    EXPECT_FALSE(exists(OverlayFileName(merged)));
    const QImage image(merged);
    int copied = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            copied += overlay.pixel(x, y) == 0xFFFFFFFF && image.pixel(x, y) == 0xFFFFFFFF;
    // Counts only positions that are white in both images; a tenth of the curve may differ.
    EXPECT_GT(copied, white * 9 / 10);
    // The plot shows levels of the table; the background keeps its colour.
    const int x = layout.TimeToX(15);
    // 15 s and 3000 Hz lie inside the plot. The layout comes from the first save, which had the
    // same file, size and time range.
    const QRgb level = image.pixel(x, layout.FrequencyToY(3000));
    const TColorList colors = TColorTable::DefaultColors();
    EXPECT_NE(std::find(colors.begin(), colors.end(), level), colors.end());
    // The bottom left corner lies outside the plot.
    EXPECT_EQ(image.pixel(1, Height - 1), 0xFF191919u);
}

TEST_F(SpectrogramTest, CancelledRenderingWritesNothing)
{
    const QString file = qvtest::fixture(QStringLiteral("mp3_320.mp3"));
    const QString image = dir.file(QStringLiteral("c.png"));
    auto before = analyzer(file);
    before->cancel();
    EXPECT_EQ(before->saveSpectogram(image, false, 0, 0, -1), 0);
    EXPECT_FALSE(exists(image));

    // Cancelled between frames, as from a job's terminate request.
    auto a = analyzer(file);
    int calls = 0;
    bool ended = false;
    // A progress of -1 marks the end and is not counted as a call; the 50th ordinary report
    // cancels from inside the callback.
    a->setOnProgress([&](std::int64_t progress, std::int64_t) {
        if (progress == -1)
            ended = true;
        else if (++calls == 50)
            a->cancel();
    });
    EXPECT_EQ(a->saveSpectogram(image, false, 0, 0, -1), 0);
    // Exactly 50 means that no further frame was reported after the cancel, while the end mark
    // still came.
    EXPECT_EQ(calls, 50);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(a->SavedImages().isEmpty());
    EXPECT_FALSE(exists(image));
    EXPECT_FALSE(exists(OverlayFileName(image)));
}

// Jobs render on their own threads, while the UI may load another colour table.
TEST_F(SpectrogramTest, WorkersRenderConcurrently)
{
    const QStringList files{QStringLiteral("mp3_320.mp3"), QStringLiteral("vorbis.ogg"),
                            QStringLiteral("flac_16.flac")};
    // Sized before the threads start, so each worker writes its own element and nothing is
    // reallocated. The -1 tells a worker that never stored a result from a save that returned 0.
    std::vector<int> results(size_t(files.size()), -1);
    // Created on this thread, as a job creates its analyzer; the settings store lives here.
    std::vector<std::unique_ptr<TFileAnalyzer>> analyzers;
    for (const QString &file : files)
        analyzers.push_back(analyzer(qvtest::fixture(file)));
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    // The index is captured by value, since the loop goes on changing it while the workers run.
    for (size_t i = 0; i < analyzers.size(); ++i)
        workers.emplace_back([&, i] {
            results[i] = analyzers[i]->saveSpectogram(dir.file(QStringLiteral("w%1.png").arg(i)), false, 0, 0, -1);
            ++done;
        });
    // Replaces the shared table while the workers may be reading it. The file holds the built-in
    // colours, so the images don't depend on the timing.
    TFileAnalyzer::loadColors(qvtest::sourceFile(QStringLiteral("data/colors/Quarvelstone.bmp")));
    // The workers hand the cached cut-off lookup to this thread: keep its event loop running.
    EXPECT_TRUE(qvtest::spinUntil([&] { return done == int(workers.size()); }));
    // Joined even after a timeout, because destroying a std::thread that is still joinable ends
    // the program.
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(results, std::vector<int>(size_t(files.size()), 1));
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(QImage(dir.file(QStringLiteral("w%1.png").arg(i))).size(), QSize(Width, Height));
}

TEST_F(SpectrogramTest, FailuresRaiseOrAreLoggedWithoutImages)
{
    auto missing = analyzer(dir.file(QStringLiteral("none.mp3")));
    // Input that can't be opened or decoded raises, whereas a target that can't be written only
    // yields 0, as the last case shows.
    EXPECT_THROW(missing->saveSpectogram(dir.file(QStringLiteral("n.png")), false, 0, 0, -1), EQvError);
    EXPECT_THROW(analyzer(qvtest::fixture(QStringLiteral("garbage.mp3")))
                     ->saveSpectogram(dir.file(QStringLiteral("g.png")), false, 0, 0, -1),
                 EQvError);
    // A folder that does not exist: the saving fails, is logged, and nothing counts.
    auto a = analyzer(qvtest::fixture(QStringLiteral("mono.mp3")));
    EXPECT_EQ(a->saveSpectogram(dir.file(QStringLiteral("no/such/folder/x.png")), false, 0, 0, -1), 0);
}

// A song longer than the cap: the time axis ends at the cap, and each frame lies at its own
// time, so a tone from 120 s to 130 s shows there and not squeezed towards the start.
TEST_F(SpectrogramTest, LongSongIsCutAtTheCapWithFramesAtTheirOwnTimes)
{
    // A low rate keeps five minutes small, 2.4 million samples, and its upper limit of 4000 Hz
    // still holds the 1000 Hz tone.
    constexpr int Rate = 8000;
    std::vector<float> samples(size_t(Rate) * 300, 0.0f);
    const std::vector<float> tone = qvtest::sine(Rate, 1000, 0.5, Rate * 10);
    // Sample 960,000 is second 120, and the 80,000 samples of the tone end at second 130; the rest
    // stays silent.
    std::copy(tone.begin(), tone.end(), samples.begin() + Rate * 120);
    const QString file = dir.file(QStringLiteral("five_minutes.wav"));
    ASSERT_TRUE(qvtest::writeFloatWav(file, Rate, 1, samples));

    // The cap is in minutes: 4 gives the 240 s expected as SecStop.
    Settings->MaxSongLenSpectrum = 4;
    auto a = analyzer(file);
    const QString path = dir.file(QStringLiteral("long.png"));
    ASSERT_EQ(a->saveSpectogram(path, false, 0, 0, -1), 1);
    const TSpectrogramLayout l = a->ImageLayout();
    EXPECT_EQ(l.SecStart, 0);
    EXPECT_EQ(l.SecStop, 240);

    const QImage image(path);
    const int row = l.FrequencyToY(1000);
    // 121 s and 129 s lie one second inside the tone's edges, so a small shift by rounding doesn't
    // matter.
    EXPECT_NE(image.pixel(l.TimeToX(121), row), Black);
    EXPECT_NE(image.pixel(l.TimeToX(129), row), Black);
    EXPECT_EQ(image.pixel(l.TimeToX(100), row), Black); // 125 s squeezed by 240 / 300
    EXPECT_EQ(image.pixel(l.TimeToX(135), row), Black);
    // Nothing right of the axis' end: the decoding stopped at the cap.
    for (int x = l.TimeToX(240) + 1; x < l.Width - l.DBLeft - 1; ++x)
        ASSERT_EQ(image.pixel(x, row), 0xFF191919u) << x;
}

// Writes the images of a genuine and a transcoded file into the build tree for inspection, and
// checks that the transcode's band above its cut-off is dark where the genuine file's is not.
TEST_F(SpectrogramTest, TranscodeShowsItsCutOff)
{
    // Outside the scratch folder, so the images remain after the run.
    const QString out = QStringLiteral(QV_FIXTURE_DIR) + QStringLiteral("/../spectrograms");
    ASSERT_TRUE(QDir().mkpath(out));
    std::map<QString, double> litShare;
    for (const QString &name : {QStringLiteral("mp3_320"), QStringLiteral("transcode_128_to_320")}) {
        SCOPED_TRACE(name.toStdString());
        auto a = analyzer(qvtest::fixture(name + QStringLiteral(".mp3")));
        ASSERT_TRUE(a->AcquireFrames(0, 0));
        // Both files are judged with the same claim of 320 kbit/s. The detectors read the
        // analyzer's frames, so these are released only afterwards.
        const int cutoff = RunDetectorChain(a->Frames(), 320, a->AllowFHG(), currentUserCutoff()).cutoff;
        a->ReleaseFrames();
        const QString path = out + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_EQ(a->saveSpectogram(path, false, 0, 0, cutoff), 1);

        const QImage image(path);
        const TSpectrogramLayout l = a->ImageLayout();
        int lit = 0, all = 0;
        // Pixel rows count downwards, so the higher frequency has the smaller y and the loop
        // starts there. The band begins above the low-pass of a 128 kbit/s source, near 16.5 kHz.
        for (int y = l.FrequencyToY(19000); y < l.FrequencyToY(17500); ++y)
            for (int x = l.TimeToX(1); x < l.TimeToX(29); ++x, ++all)
                lit += image.pixel(x, y) != Black && image.pixel(x, y) != 0xFFFFFFFF;
        // White pixels were left out above because the presence curve is white. The cast avoids an
        // integer division, which would give 0 for a partly lit band.
        litShare[name] = double(lit) / all;
    }
    EXPECT_GT(litShare[QStringLiteral("mp3_320")], 0.5);
    EXPECT_LT(litShare[QStringLiteral("transcode_128_to_320")], 0.1);
}
