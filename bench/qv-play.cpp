// qv-play [--seconds S] [--start SEC] [--volume 0..100] [--device N] FILE [NEXT_FILE]
//
// Plays FILE on the primary slot through the audio engine, as the player does, and cross-fades
// into NEXT_FILE when the engine reports the end of FILE for continuous play. Exits after S
// seconds, or when the last file has played to its end. --start begins SEC seconds into FILE,
// --volume sets the master volume (100 is the file's own level: the primary slot's fixed
// attenuation is lifted), --device opens that output device first (0 is the no-sound device).
// The engine's settings live in the database of the application-data folder
// ($XDG_DATA_HOME/Quarvelstone), which the device choice is stored in.
//
// Prints, once the output is open:
//   FORMAT=<F32|S16|S32> <rate> <channels>
// Errors go to stderr; the exit code is 1 on a usage error or a file that cannot be played.
// With SDL_AUDIODRIVER=disk and SDL_DISKAUDIOFILE=PATH, what was played lands in PATH.

#include "ProgramStore.h"

#include "core/dm.h"
#include "core/uSettings.h"
#include "engine/BassAccess.h"
#include "platform/base/uProcessMemory.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr int PollMs = 20;

struct Options {
    double seconds = -1;
    double start = 0;
    int volume = 100;
    std::optional<int> device;
    QString file;
    QString next;
};

std::optional<Options> parse(const QStringList &args)
{
    Options o;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--seconds") && hasValue)
            o.seconds = args[++i].toDouble(&ok);
        else if (a == QLatin1String("--start") && hasValue)
            o.start = args[++i].toDouble(&ok);
        else if (a == QLatin1String("--volume") && hasValue)
            o.volume = args[++i].toInt(&ok);
        else if (a == QLatin1String("--device") && hasValue)
            o.device = args[++i].toInt(&ok);
        else if (a.startsWith(QLatin1String("--")))
            return std::nullopt;
        else
            files << a;
        if (!ok)
            return std::nullopt;
    }
    if (files.isEmpty() || files.size() > 2 || o.volume < 0 || o.volume > 100 || o.start < 0)
        return std::nullopt;
    o.file = files[0];
    o.next = files.value(1);
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse(app.arguments().mid(1));
    if (!options) {
        std::fprintf(stderr,
                     "usage: qv-play [--seconds S] [--start SEC] [--volume 0..100] [--device N] FILE [NEXT_FILE]\n");
        return 1;
    }
    bench::ProgramStore store;
    if (!store.open("qv-play"))
        return 1;

    int exitCode = 0;
    {
        std::unique_ptr<TBassAccess> engine;
        QString next = options->next;
        try {
            engine = std::make_unique<TBassAccess>();
            if (options->device)
                engine->setDeviceID1(*options->device);
            engine->setChannelvolume(idPrimary, 1.0f);
            engine->SetMainVolume(options->volume, idPrimary);
            engine->PlayFile(options->file, TBassAccess::NoTrackGain, idPrimary, options->start / SecondsPerDay);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "qv-play: %s\n", e.what());
            return 1;
        }
        qvbass::BassInfo output;
        if (qvbass::BassGetInfo(output))
            std::printf("FORMAT=%s %d %d\n", qvbass::BassSampleFormatName(output.format), output.freq, output.chans);
        std::fflush(stdout);

        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const TEngineState state = engine->GetEngineState(idPrimary);
            if (!next.isEmpty() && state == ENGINE_SONG_END) {
                try {
                    engine->PlayFile(next, TBassAccess::NoTrackGain, idPrimary, 0);
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "qv-play: %s\n", e.what());
                    exitCode = 1;
                    app.quit();
                }
                next.clear();
            } else if (next.isEmpty() && engine->GetIsChannelStopped(idPrimary)) {
                app.quit();
            }
        });
        poll.start(PollMs);
        if (options->seconds >= 0)
            QTimer::singleShot(int(options->seconds * 1000), Qt::PreciseTimer, &app, &QCoreApplication::quit);
        app.exec();
    }
    return exitCode;
}
