/*
 * Drives the spectrogram window through the sources of its picture: the cache file for an id, the
 * image named in the file's row, and a new computation by a worker. ShowSpec is the way in; a
 * picture from disk is there when it returns, while a computed one arrives through later events,
 * so those tests spin until the state changes. A closed window deletes itself once its jobs have
 * ended, which the tests see by a QPointer turning null. One fixture opens the window alone over
 * its own settings and database, the other goes through the main window's command and grid.
 */
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/Tools.h"
#include "core/uAppFolders.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "engine/uFileAnalyzer.h"
#include "engine/uSpectrogram.h"
#include "operations/uColorSchemeChoice.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/fSpectrumFM.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A window over the program's own settings store, with the spectrogram colours loaded.
class SpectrumFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<TdmSqlite>(qvtest::FreshProgramDatabase::path());
        // The globals have to point at live objects before the window is built, and TearDown takes
        // them away only after the window has gone.
        dmSqlite = db.get();
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
        TFileAnalyzer::loadDefaultColors();
        // Empties the picture cache, so that no image from an earlier test is found in place of a
        // computation.
        QDir(GetAppDataFolder() + QStringLiteral("Spec")).removeRecursively();
        window = new TSpectrumForm(nullptr);
        window->show();
    }

    void TearDown() override
    {
        // A test may already have closed the window. If not, wait until it is deleted and not just
        // hidden: with a job running it lives on after close, and the settings and database must
        // outlast it.
        if (window) {
            window->close();
            EXPECT_TRUE(qvtest::spinUntil([&] { return window.isNull(); }, 60s));
        }
        Settings = nullptr;
        settings.reset();
        dmSqlite = nullptr;
        db.reset();
    }

    // One flat colour lets a test recognise the picture by a single pixel. A failed ASSERT here
    // leaves only this helper; the calling test goes on.
    static void writeImage(const QString &path, QRgb colour)
    {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(640, 360, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path));
    }

    bool waitForPicture()
    {
        return qvtest::spinUntil([&] { return window->isImageShown(); }, 60s);
    }

    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    std::unique_ptr<TdmSqlite> db;
    std::unique_ptr<TSettings> settings;
    qvtest::ScratchDir folder;
    // The window deletes itself after closing; a plain pointer would dangle in TearDown and in the
    // tests that wait for its end.
    QPointer<TSpectrumForm> window;
};

} // namespace

TEST_F(SpectrumFormTest, IdentifierIsTheDigestElseTheDigestOfTheName)
{
    // The letter outside ASCII makes the digest depend on the encoding: the name is hashed as
    // UTF-8.
    const QString name = QStringLiteral("/music/Ä/b.mp3");
    const QString byName =
        QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
    EXPECT_EQ(TSpectrumForm::ImageId(name, QString()), byName);
    EXPECT_EQ(TSpectrumForm::ImageId(name, QString()), TSpectrumForm::ImageId(name, QString()));
    // A given digest is used as it is, and the name then plays no part.
    EXPECT_EQ(TSpectrumForm::ImageId(name, QStringLiteral("0123abcd")), QStringLiteral("0123abcd"));
    EXPECT_EQ(TSpectrumForm::CachePath(QStringLiteral("0123abcd")),
              GetAppDataFolder() + QStringLiteral("Spec/0123abcd.png"));
}

TEST_F(SpectrumFormTest, CachedImageIsShownWithTheOverlayThatExists)
{
    const QString audio = folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    struct Case {
        const char *overlaySuffix; // beside "<id>" ; null: none
        bool overlay;
    };
    // Two overlay names are accepted. For the id "cached1" the second case writes "cached12.png"
    // beside "cached1.png".
    const Case cases[] = {{"-overlay.png", true}, {"2.png", true}, {nullptr, false}};
    // Turned on so that showInfo can be false only for want of an overlay.
    TRegistryEx::WriteBoolean(QStringLiteral("Settings"), QStringLiteral("ShowBitrateInfo"), true);
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("cached%1").arg(n++);
        const QString image = TSpectrumForm::CachePath(id);
        writeImage(image, qRgb(0, 0, 200));
        if (c.overlaySuffix)
            writeImage(RemoveFileExt(image) + QString::fromLatin1(c.overlaySuffix), qRgba(255, 0, 0, 80));
        window->ShowSpec(audio, id, false);
        // Checked without spinning: a cached image is loaded within the call and starts no job.
        EXPECT_FALSE(window->isComputing()) << id.toStdString();
        EXPECT_TRUE(window->isImageShown());
        EXPECT_EQ(window->loadedImage(), image);
        EXPECT_EQ(window->isOverlayAvailable(), c.overlay) << id.toStdString();
        EXPECT_EQ(window->showInfo(), c.overlay) << "no overlay is shown without one, whatever the setting says";
        EXPECT_TRUE(window->refreshAction()->isEnabled());
    }
}

TEST_F(SpectrumFormTest, AnImageOfTheClientSizeShowsWholeWithoutScrollBars)
{
    // The picture's scale and time labels sit at its edges: a frame around it would push them
    // under scroll bars.
    const QString audio = folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    const auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("ScrollBox1"));
    ASSERT_NE(scroll, nullptr);
    const QSize sizes[] = {window->size(), QSize(900, 560)};
    int n = 0;
    for (const QSize &size : sizes) {
        // A new id for each size, so the second round loads its own file and not the picture
        // already shown.
        const QString id = QStringLiteral("sized%1").arg(n++);
        QDir().mkpath(QFileInfo(TSpectrumForm::CachePath(id)).path());
        QImage image(size, QImage::Format_ARGB32);
        image.fill(qRgb(0, 0, 200));
        ASSERT_TRUE(image.save(TSpectrumForm::CachePath(id)));
        window->ShowSpec(audio, id, false);
        // The zoom item is found by its visible text, so renaming it would leave this loop without
        // effect.
        for (QAction *item : window->findChildren<QAction *>())
            if (item->text() == QStringLiteral("100%"))
                item->trigger();
        QApplication::processEvents();
        // The viewport must match the picture exactly, 900 by 560 in the second round; a frame of
        // even one pixel would take room from it.
        EXPECT_EQ(scroll->viewport()->size(), size) << id.toStdString();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << id.toStdString();
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << id.toStdString();
    }
}

TEST_F(SpectrumFormTest, ButtonsSitOnEmptyPictureAndCoverNoScaleLabelAtAnyWindowSize)
{
    const QString audio = folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    // No digest and an empty cache, so a real picture with axes and labels is computed.
    window->ShowSpec(audio, QString(), false);
    ASSERT_TRUE(waitForPicture());
    const QImage picture = window->shownImage();
    auto *image = window->findChild<QWidget *>(QStringLiteral("ImageSpectrum"));
    ASSERT_NE(image, nullptr);
    const int fontSize = TFileAnalyzer::StoredFontSize();
    // The label places are worked out from the picture's size and the stored font size, and hold
    // only if the picture was drawn with that same font size.
    const std::vector<QRectF> labels =
        LegendLabelRects(SpectrogramMargins(picture.width(), picture.height(), fontSize, {}), fontSize);
    // Thirteen marks in steps of ten from -120 to 0 make 14 with the unit. The count also guards
    // the loop below, which would pass on an empty list.
    ASSERT_EQ(labels.size(), 14u); // -120 .. 0 and the unit
    const QRgb background = TSpectrogramOptions().clWindow;
    // The smallest window, one of the picture's size and a larger one, since the buttons' place
    // may depend on the window while the picture stays the same.
    for (const QSize size : {QSize(TSpectrumForm::MinClientWidth, TSpectrumForm::MinClientHeight), picture.size(),
                             picture.size() + QSize(300, 200)}) {
        window->resize(size);
        QApplication::processEvents();
        for (const char *name : {"sbInfo", "sbUndock"}) {
            auto *button = window->findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            ASSERT_TRUE(button->isVisible()) << name;
            // Moves the button's corner into the image widget's coordinates, so that it can be
            // compared with label rectangles and pixels.
            const QRect onPicture(button->mapTo(image, QPoint(0, 0)), button->size());
            for (const QRectF &label : labels)
                EXPECT_FALSE(QRectF(onPicture).intersects(label)) << name << " covers a scale label";
            // Must come before the pixel loop, because reading a pixel outside the image is not
            // valid.
            ASSERT_TRUE(picture.rect().contains(onPicture)) << name;
            // Nothing of the picture lies under it: title, axes and scale stay readable.
            for (int y = onPicture.top(); y <= onPicture.bottom(); ++y)
                for (int x = onPicture.left(); x <= onPicture.right(); ++x)
                    ASSERT_EQ(picture.pixel(x, y), background) << name << " covers a drawn pixel at " << x << "," << y;
        }
    }
}

TEST_F(SpectrumFormTest, StoredImageNameIsUsedWhenTheCacheHasNone)
{
    const QString audio = folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    // The row has to exist before an image name can be stored in it.
    dmSqlite->importFile(qvtest::makeRecord(audio));
    const QString stored = folder.file(QStringLiteral("elsewhere.png"));
    writeImage(stored, qRgb(10, 200, 10));
    dmSqlite->updateSpectrumFilename(audio, stored);
    // No cache file has this id, so the name from the row is the next choice.
    window->ShowSpec(audio, QStringLiteral("notcached"), false);
    EXPECT_EQ(window->loadedImage(), stored);
    EXPECT_EQ(window->shownImage().pixel(5, 5), qRgb(10, 200, 10));
}

TEST_F(SpectrumFormTest, UnreadableCachedImageKeepsThePreviousPicture)
{
    const QString audio = folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    writeImage(TSpectrumForm::CachePath(QStringLiteral("good")), qRgb(0, 0, 200));
    window->ShowSpec(audio, QStringLiteral("good"), false);
    QFile broken(TSpectrumForm::CachePath(QStringLiteral("broken")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file exists under the right name but cannot be decoded, so finding it is not enough to
    // replace the picture.
    broken.write("not a picture");
    broken.close();
    window->ShowSpec(audio, QStringLiteral("broken"), false);
    // The name has to stay with the picture still shown, not move to the file that failed.
    EXPECT_EQ(window->loadedImage(), TSpectrumForm::CachePath(QStringLiteral("good")));
    EXPECT_TRUE(window->isImageShown());
}

TEST_F(SpectrumFormTest, MissingImageIsComputedAndRefreshComputesItAgain)
{
    const QString audio = folder.copyIn(qvtest::fixture(QStringLiteral("transcode_128_to_320.mp3")));
    window->ShowSpec(audio, QString(), false);
    EXPECT_TRUE(window->isComputing());
    EXPECT_EQ(window->progressText(), TResourceManager::LoadString(QStringLiteral("MSG_PROCESSING_SPECTRUM")));
    ASSERT_TRUE(waitForPicture());
    // Without a digest the result is cached under the digest of the file name, and the window
    // shows that cache file.
    const QString cache = TSpectrumForm::CachePath(TSpectrumForm::ImageId(audio, QString()));
    EXPECT_EQ(window->loadedImage(), cache);
    EXPECT_EQ(window->loadedFilename(), audio);
    EXPECT_TRUE(window->isOverlayAvailable());
    EXPECT_FALSE(window->shownImage().isNull());

    ASSERT_TRUE(QFile::remove(cache));
    // A refresh that looked into the cache would show this colour. Both the window and the file
    // are checked afterwards, as the new picture has to replace the old in each.
    writeImage(cache, qRgb(1, 2, 3)); // a stale picture in the cache
    window->refreshAction()->trigger();
    EXPECT_TRUE(window->isComputing()) << "refresh recomputes although the cache holds the image";
    ASSERT_TRUE(waitForPicture());
    EXPECT_NE(window->shownImage().pixel(5, 5), qRgb(1, 2, 3));
    EXPECT_NE(QImage(cache).pixel(5, 5), qRgb(1, 2, 3));

    // Refresh is off once the shown file has gone.
    ASSERT_TRUE(QFile::remove(audio));
    // With the audio file deleted, the trigger starts no job and turns the action off, but the
    // last picture stays.
    window->refreshAction()->trigger();
    EXPECT_FALSE(window->isComputing());
    EXPECT_FALSE(window->refreshAction()->isEnabled());
    EXPECT_TRUE(window->isImageShown());
}

TEST_F(SpectrumFormTest, AnotherFileWhileComputingAbandonsTheFirst)
{
    const QString longFile = folder.copyIn(qvtest::fixture(QStringLiteral("long_5min.mp3")));
    const QString shortFile = folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    window->ShowSpec(longFile, QString(), false);
    window->ShowSpec(longFile, QString(), false); // the same again only shows the bar
    EXPECT_TRUE(window->isComputing());
    window->ShowSpec(shortFile, QString(), false);
    ASSERT_TRUE(waitForPicture());
    EXPECT_EQ(window->loadedFilename(), shortFile);
    // Waits until the abandoned job has really ended; only then can the next checks show that its
    // end did no harm.
    ASSERT_TRUE(qvtest::spinUntil([&] { return window->jobsEnded(); }, 60s));
    EXPECT_EQ(window->loadedFilename(), shortFile) << "the abandoned job's end changes nothing";
    // An abandoned job writes no cache file, so a half-done picture cannot be taken for a finished
    // one later.
    EXPECT_FALSE(QFileInfo::exists(TSpectrumForm::CachePath(TSpectrumForm::ImageId(longFile, QString()))));

    // Asked for again while its abandoned job still ends, the file still gets its picture.
    window->ShowSpec(longFile, QString(), false);
    window->ShowSpec(shortFile, QString(), true);
    window->ShowSpec(longFile, QString(), false);
    // Waits for the file name and not just for a picture, since a picture of the short file would
    // satisfy the weaker check.
    ASSERT_TRUE(qvtest::spinUntil([&] { return window->loadedFilename() == longFile; }, 60s));
    EXPECT_TRUE(window->isImageShown());
}

TEST_F(SpectrumFormTest, AVanishedFileShowsTheMissingFileState)
{
    const QString gone = folder.file(QStringLiteral("gone.mp3"));
    window->ShowSpec(gone, QString(), false);
    EXPECT_FALSE(window->isComputing());
    EXPECT_FALSE(window->isImageShown());
    // The state is a message and the full path on a second line.
    EXPECT_EQ(window->progressText(),
              TResourceManager::LoadString(QStringLiteral("MSG_NONEXISTING")) + QStringLiteral("\r\n") + gone);
}

TEST_F(SpectrumFormTest, ClosingDuringAJobWaitsForItsWorkersThenGoes)
{
    const QString longFile = folder.copyIn(qvtest::fixture(QStringLiteral("long_5min.mp3")));
    bool notified = false;
    window->OnNotifyClose = [&](TSpectrumForm *sender) { notified = sender == window; };
    window->ShowSpec(longFile, QString(), false);
    // Makes sure that a job is under way before closing; otherwise the close would have nothing to
    // wait for.
    ASSERT_TRUE(qvtest::spinUntil([&] { return !window->jobsEnded(); }, 5s));
    window->close();
    EXPECT_TRUE(notified);
    // The window is hidden at once, but the object stays until its worker has ended.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window.isNull()) << "its worker still runs";
    ASSERT_TRUE(qvtest::spinUntil([&] { return window.isNull(); }, 60s));
    EXPECT_FALSE(QFileInfo::exists(TSpectrumForm::CachePath(TSpectrumForm::ImageId(longFile, QString()))));
}

TEST_F(SpectrumFormTest, ReopenedWindowTakesTheStoredPlace)
{
    window->setGeometry(40, 50, 700, 480);
    // Closing stores the place, and the next window reads it, so the first must be gone before the
    // second is made.
    window->close();
    ASSERT_TRUE(qvtest::spinUntil([&] { return window.isNull(); }, 5s));
    window = new TSpectrumForm(nullptr);
    window->show();
    EXPECT_EQ(window->size(), QSize(700, 480));
}

TEST_F(SpectrumFormTest, OpensInsideItsScreenAndEscClosesIt)
{
    const QRect area = window->screen()->availableGeometry();
    window->close();
    ASSERT_TRUE(qvtest::spinUntil([&] { return window.isNull(); }, 5s));
    // The close above has just stored a place. It is deleted so that the new window takes its size
    // from the options.
    TRegistryEx::DeleteKey(TRegistryEx::FormPosSection(TSpectrumForm::ClassName));
    // Options from a larger screen.
    Settings->SpectrumWidth = area.width() + 400;
    Settings->SpectrumHeight = area.height() + 250;
    window = new TSpectrumForm(nullptr);
    window->show();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();

    // A stored place reaching past the screen's corner comes inside as well.
    window->setGeometry(area.right() - 150, area.bottom() - 120, TSpectrumForm::MinClientWidth,
                        TSpectrumForm::MinClientHeight);
    // The window's corner is now 150 by 120 pixels from the screen's corner, and this close stores
    // that place.
    window->close();
    ASSERT_TRUE(qvtest::spinUntil([&] { return window.isNull(); }, 5s));
    window = new TSpectrumForm(nullptr);
    window->show();
    EXPECT_TRUE(area.contains(window->frameGeometry()));
    // The window was moved inside, not made smaller.
    EXPECT_EQ(window->size(), QSize(TSpectrumForm::MinClientWidth, TSpectrumForm::MinClientHeight));

    // The key goes to the widget with the focus, or to the window itself if none has it.
    QWidget *focused = window->focusWidget() ? window->focusWidget() : window.data();
    QTest::keyClick(focused, Qt::Key_Escape);
    // After Esc the window may be hidden or already deleted, and both count as closed.
    EXPECT_FALSE(window && window->isVisible());
}

// A tall window never placed, over a main window low on the screen: it opens centred over its
// owner as far as the screen lets it, its bottom edge inside the screen's available area.
TEST_F(SpectrumFormTest, ANewTallWindowOpensOverItsOwnerInsideTheScreen)
{
    const QRect area = window->screen()->availableGeometry();
    window->close();
    ASSERT_TRUE(qvtest::spinUntil([&] { return window.isNull(); }, 5s));
    TRegistryEx::DeleteKey(TRegistryEx::FormPosSection(TSpectrumForm::ClassName));
    QWidget owner;
    // The owner's top lies 200 pixels above the lower edge of the screen, so a tall window centred
    // on it would reach far below.
    owner.setGeometry(area.left() + 100, area.bottom() - 200, 400, 150);
    owner.show();
    Settings->SpectrumWidth = TSpectrumForm::MinClientWidth;
    // Just 20 pixels lower than the available height, which leaves little room to move up or down.
    Settings->SpectrumHeight = area.height() - 20;
    window = new TSpectrumForm(&owner);
    window->show();
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.top() << "+" << frame.height();
    // Moved up only as far as needed: the lower edges meet, while the horizontal centre still
    // follows the owner within 2 pixels.
    EXPECT_EQ(frame.bottom(), area.bottom());
    EXPECT_NEAR(frame.center().x(), owner.frameGeometry().center().x(), 2);
    // Closed and awaited here while the owner on the stack still exists; TearDown then finds a
    // null pointer and does nothing more to the window.
    window->close();
    EXPECT_TRUE(qvtest::spinUntil([&] { return window.isNull(); }, 5s));
}

// ---- the command on the main window ----

class SpectrumCommandTest : public ::testing::Test {
protected:
    // The main window over the files, loaded.
    static std::unique_ptr<TMainForm> startForm(const QStringList &files)
    {
        // The order is build, import, show, so the rows are in the catalogue before the form is
        // shown and waited for.
        auto form = std::make_unique<TMainForm>();
        for (const QString &name : files)
            dmSqlite->importFile(qvtest::makeRecord(name));
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        return form;
    }

    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    qvtest::ScopedDialogAnswer answers{mrOk};
    qvtest::ScratchDir folder;
};

TEST_F(SpectrumCommandTest, FollowsTheGridAndEndsItsJobAtShutdown)
{
    const QString first = folder.copyIn(qvtest::fixture(QStringLiteral("long_5min.mp3")), QStringLiteral("a.mp3"));
    const QString second = folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("b.mp3"));
    auto form = startForm({first, second});
    form->FillFileList(folder.path());
    TFileGrid *grid = form->ListView();
    // The row is looked up by file name, so the test does not depend on how the grid is sorted.
    grid->setCurrentRowQuietly(grid->gridModel()->rowOfFile(second));

    form->actions().acSpectrum->trigger();
    auto *window = form->findChild<TSpectrumForm *>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const IMusicFileInfo shown = form->GetCurrentFileInfo();
    // An MD5 digest is 32 hex digits. It is the id here, so the cache file is named by it and not
    // by the file name.
    EXPECT_EQ(shown->md5().size(), 32) << "the digest is taken for the cache key";
    ASSERT_TRUE(qvtest::spinUntil([&] { return window->isImageShown(); }, 60s)) << window->progressText().toStdString();
    EXPECT_EQ(window->loadedImage(), TSpectrumForm::CachePath(shown->md5()));

    // A second trigger uses the window that is already open.
    form->actions().acSpectrum->trigger();
    EXPECT_EQ(form->findChildren<TSpectrumForm *>().size(), 1);

    // The window follows the row; the main window closes while that job runs.
    grid->setCurrentRowQuietly(grid->gridModel()->rowOfFile(first));
    EXPECT_TRUE(window->isComputing());
    QPointer<TSpectrumForm> watched(window);
    form->close();
    // Right after the close the window may still exist, but none of its jobs may run.
    EXPECT_TRUE(watched.isNull() || watched->jobsEnded());
    form.reset();
    // Destroying the main window takes the spectrogram window with it.
    EXPECT_TRUE(watched.isNull());
}

// Ctrl+M opens the window with the keyboard: Esc typed at once closes it, and the main window
// has the keyboard again.
TEST_F(SpectrumCommandTest, OpensWithTheKeyboardSoThatEscClosesIt)
{
    auto form = startForm({folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("a.mp3"))});
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->ListView()->setFocus();
    form->ListView()->setCurrentRowQuietly(0);

    // Sent to the native window and not to a widget, so it takes the way of real typing and
    // reaches the shortcut.
    QTest::keyClick(form->windowHandle(), Qt::Key_M, Qt::ControlModifier);
    QPointer<TSpectrumForm> window = form->findChild<TSpectrumForm *>();
    ASSERT_TRUE(window);
    ASSERT_TRUE(qvtest::spinUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5s));
    EXPECT_EQ(QApplication::activeWindow(), window.data());
    // Sent to whichever window has the keyboard, so it closes the spectrogram window only if that
    // window really took the focus.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_TRUE(qvtest::spinUntil([&] { return QApplication::activeWindow() == form.get(); }, 5s));
    form->close();
}

TEST_F(SpectrumFormTest, AnotherColourSchemeEmptiesTheCache)
{
    const QString cached = TSpectrumForm::CachePath(QStringLiteral("old"));
    writeImage(cached, qRgb(0, 0, 200));
    const QString audio = folder.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    dmSqlite->importFile(qvtest::makeRecord(audio));
    dmSqlite->updateSpectrumFilename(audio, cached);

    const QString current = Settings->getColorSchemaFilename();
    // Taking the scheme already in use is refused, as is a file that does not exist; neither
    // touches the cache.
    EXPECT_FALSE(takeColorScheme(current));
    EXPECT_FALSE(takeColorScheme(folder.file(QStringLiteral("none.bmp"))));
    EXPECT_TRUE(QFileInfo::exists(cached));

    // A copy of the default scheme under another name: the content is the same, so the different
    // file name is enough to count as a change.
    const QString other = folder.copyIn(TSettings::getDefaultColorSchemaFilename(), QStringLiteral("other.bmp"));
    EXPECT_TRUE(takeColorScheme(other));
    EXPECT_EQ(Settings->getColorSchemaFilename(), other);
    EXPECT_TRUE(dmSqlite->getSpectrumFilename(audio).isEmpty());
    // The name in the row is gone when the call returns, but the file is given up to 10 s to
    // disappear.
    EXPECT_TRUE(qvtest::spinUntil([&] { return !QFileInfo::exists(cached); }, 10s));
}
