// Decoding and analysis of untrusted files: the audio layer opens and decodes whatever the
// input is (the first byte picks the file's extension), then the cut-off detectors, the
// clipping count and the spectrogram renderer run on what it decoded, each over a short
// window so that one input stays quick. Errors are the analyzer's EQvError; anything else
// (a crash, a sanitizer report, a hang) is a finding.
#include "FuzzFile.h"
#include "core/dm.h"
#include "core/uSettings.h"
#include "engine/uFileAnalyzer.h"
#include "platform/base/uExceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const char *const kExtensions[] = {"mp3", "flac", "ogg", "opus", "m4a", "wav", "aif", "wma",
                                   "ape", "mpc",  "wv",  "dsf",  "dff", "spx", "aac", "tta"};
// Seconds of audio that each step looks at.
constexpr double kWindowSeconds = 2.0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The analyzer reads its options from the settings store of a database of its own.
    static std::unique_ptr<TdmSqlite> db =
        std::make_unique<TdmSqlite>(fuzz::scratchFile(QStringLiteral("db3")), QStringLiteral(QV_SQL_DIR));
    dmSqlite = db.get();
    static std::unique_ptr<TSettings> settings = std::make_unique<TSettings>();
    Settings = settings.get();
    Settings->SpectrumWidth = 64;
    Settings->SpectrumHeight = 32;
    Settings->MaxSongLenSpectrum = 1;
    TFileAnalyzer::loadDefaultColors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString path = fuzz::scratchFile(QString::fromLatin1(kExtensions[data[0] % std::size(kExtensions)]));
    fuzz::writeFile(path, QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    try {
        TFileAnalyzer analyzer;
        analyzer.setFilename(path);
        analyzer.GetTriggerFrequency(320, 0, kWindowSeconds, true);
        analyzer.GetClippingCount(0, kWindowSeconds);
        analyzer.saveSpectogram(fuzz::scratchFile(QStringLiteral("png")), data[0] & 0x80, 0, kWindowSeconds, 16000);
    } catch (const EQvError &) {
    }
    return 0;
}
