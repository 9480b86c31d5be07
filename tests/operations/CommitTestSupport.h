#pragma once
// A catalogue for the commit tests: a real database with rows for real files in a scratch
// folder, the file index loaded from it, and a plain host in place of the main window.

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uSettings.h"
#include "operations/uCommitHost.h"
#include "operations/uCommitRun.h"
#include "tests/support/TestSupport.h"
#include "tests/tags1/QStringPrinter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace committest {

enum class Kind { Fake, Corrupted, Unanalyzed, Ok, Unprocessed };

class TestHost : public ICommitHost {
public:
    explicit TestHost(TFileInfoManager &index) : index_(index) {}

    TMusicFileList GetAllFiles() override { return index_.allFiles(); }
    TMusicFileList GetVisibleFiles(bool getSelected, bool, bool isFake, bool isCorrupted, bool isUnanalyzed,
                                   bool OnlyProcessed) override
    {
        TMusicFileList result;
        for (const IMusicFileInfo &r : index_.allFiles()) {
            if (!r->isVisible() || (OnlyProcessed && !getSelected && !r->isProcessed()))
                continue;
            if (!((isFake && r->isFake()) || (isCorrupted && r->isCorrupted()) || (isUnanalyzed && !r->isAnalyzed())))
                continue;
            if (getSelected && !selected.contains(r->filename()))
                continue;
            result.push_back(r);
        }
        return result;
    }
    void StopIfPlaying(const QString &fileName) override
    {
        stopped << fileName;
        if (onStop)
            onStop(fileName);
    }
    void ShowProgressPanel() override { footerShown = true; }
    void SetProgress(int value, int maximum) override
    {
        progressValue = value;
        progressMax = maximum;
    }
    void HideProgressPanel() override { footerShown = false; }
    bool IsCancelled() const override { return cancelled; }
    void SetCancelled(bool value) override { cancelled = value; }
    void ReloadData() override
    {
        ++reloads;
        index_.refresh();
    }

    QStringList selected;
    QStringList stopped;
    std::function<void(const QString &)> onStop;
    bool footerShown = false;
    int progressValue = -1;
    int progressMax = -1;
    bool cancelled = false;
    int reloads = 0;

private:
    TFileInfoManager &index_;
};

// Real files with rows in a real database; checks afterwards that no file was lost.
class Catalogue {
public:
    Catalogue() : db_(std::make_unique<TdmSqlite>(dbDir_.file(QStringLiteral("quarvelstone.db3")))), host(index)
    {
        dmSqlite = db_.get();
        settings_ = std::make_unique<TSettings>();
        Settings = settings_.get();
    }
    ~Catalogue()
    {
        Settings = nullptr;
        db_.reset();
    }

    TdmSqlite &db() { return *db_; }
    TSettings &settings() { return *settings_; }
    QString music(const QString &name) const { return music_.file(name); }
    QString musicFolder() const { return music_.path(); }

    // Creates the file with content of its own and its row, then reloads the index.
    QString add(const QString &name, Kind kind, int bitrate = 320, int realBitrate = 128)
    {
        const QString path = music(name);
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        const QByteArray bytes = QByteArray("audio of ").append(name.toUtf8()).repeated(200);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        originals_[path] = bytes;

        auto fi = std::make_shared<TMusicFileInfo>();
        fi->setFilename(path);
        fi->setSize(bytes.size());
        fi->setBitrate(bitrate);
        fi->setSampleRate(44100);
        switch (kind) {
        case Kind::Fake:
            fi->setMaxfq(16000);
            fi->setEstimatedBitrate(realBitrate);
            break;
        case Kind::Corrupted:
            fi->setMaxfq(20000);
            fi->setEstimatedBitrate(bitrate);
            fi->setHasHole(true);
            break;
        case Kind::Unanalyzed: fi->setEstimatedBitrate(-1); break;
        case Kind::Ok:
            fi->setMaxfq(20000);
            fi->setEstimatedBitrate(bitrate);
            break;
        case Kind::Unprocessed: break;
        }
        db_->importFile(fi);
        if (kind == Kind::Unanalyzed) { // an analysis that failed; a new row starts unprocessed
            TSqliteQuery failed =
                db_->NewQuery(QStringLiteral("update title set EstimatedBitrate=-1 where filename=:p1"));
            failed.setParam(QStringLiteral(":p1"), path);
            failed.execute();
        }
        index.refresh(*db_);
        return path;
    }

    IMusicFileInfo record(const QString &path) const { return index.GetItem(path); }
    bool hasRow(const QString &path) { return db_->GetAFileInfoByFilename(path) != nullptr; }
    QStringList rowNames()
    {
        QStringList names;
        for (const IMusicFileInfo &r : db_->read())
            names << r->filename();
        names.sort();
        return names;
    }

    // Every file that was added exists, byte-identical, at its old place or somewhere in the
    // given folders; and every row names an existing file.
    void expectNothingLost(const QStringList &otherFolders = {})
    {
        std::multimap<QByteArray, QString> found;
        for (const QString &folder : QStringList{musicFolder()} + otherFolders) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                found.emplace(qvtest::readAll(path), path);
            }
        }
        for (const auto &[path, bytes] : originals_)
            EXPECT_TRUE(found.count(bytes) > 0) << "lost: " << path.toStdString();
        for (const IMusicFileInfo &r : db_->read())
            EXPECT_TRUE(QFile::exists(r->filename())) << "row of a missing file: " << r->filename().toStdString();
    }

    TFileInfoManager index;

private:
    qvtest::ScratchDir dbDir_;
    qvtest::ScratchDir music_;
    std::unique_ptr<TdmSqlite> db_;
    std::unique_ptr<TSettings> settings_;
    std::map<QString, QByteArray> originals_;

public:
    TestHost host;
};

// A small file with its row, outside a Catalogue: a fake (claims 320, carries 128) or a
// corrupted one (a hole).
inline void AddFileWithRow(TdmSqlite &db, const QString &path, bool corrupted = false)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("audio");
    f.close();
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(path);
    fi->setSize(5);
    fi->setBitrate(320);
    fi->setSampleRate(44100);
    fi->setMaxfq(corrupted ? 20000 : 16000);
    fi->setEstimatedBitrate(corrupted ? 320 : 128);
    fi->setHasHole(corrupted);
    db.importFile(fi);
}

// A commit run over every row of the catalogue, as the kill tests' children run it: its fakes
// are processed, and `configure` sets the rest of the options and the host.
inline void RunCommitOverCatalogue(TdmSqlite &db, const std::function<void(TCommitOptions &, TestHost &)> &configure)
{
    TSettings settings;
    Settings = &settings;
    TFileInfoManager index;
    index.refresh(db);
    TestHost host(index);
    TCommitOptions options;
    options.fakes.process = true;
    configure(options, host);
    const TMarkerTool markers;
    TCommitRun run(host, db, markers, options);
    run.Run(TCommitRun::ClassifyFiles(host.GetAllFiles()));
    Settings = nullptr;
}

} // namespace committest
