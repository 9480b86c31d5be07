// qv-decode FILE...
//
// Opens each file as a decoding stream and decodes it to its end, as the analysis reads a
// file, and prints one tab-separated line per file:
//   error code (0 when the stream opened), decoded seconds, wall seconds, peak memory MB of
//   the process so far, file
// Files run in the given order in one process, so a small file first gives the reference
// line for the peak memory of those after it (a file of zeros, a damaged file...).

#include "platform/bass/BassErrors.h"
#include "platform/bass/BassStream.h"
#include "platform/base/uProcessMemory.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

double peakMemoryMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: qv-decode FILE...\n");
        return 1;
    }
    constexpr uint32_t FloatRequestBytes = 64 * 1024;
    std::vector<float> buffer(FloatRequestBytes / sizeof(float));
    for (const QString &file : files) {
        const auto start = std::chrono::steady_clock::now();
        int code = 0;
        double decoded = 0;
        if (auto stream = qvbass::BassStream::createFile(file)) {
            int64_t bytes = 0;
            for (int64_t got; (got = stream->getData(buffer.data(), qvbass::BASS_DATA_FLOAT | FloatRequestBytes)) > 0;)
                bytes += got;
            decoded = stream->bytesToSeconds(bytes);
        } else {
            code = qvbass::BassErrorGetCode();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d\t%.3f\t%.3f\t%.1f\t%s\n", code, decoded, seconds, peakMemoryMB(), qPrintable(file));
        std::fflush(stdout);
    }
    return 0;
}
