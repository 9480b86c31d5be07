// qv-tag-memory FILE
//
// Loads the ID3v2 tag at the start of FILE (make one with bench/make-many-frames-id3v2.py) and
// prints how much memory the load took at its peak, as a ratio to the tag's size:
//   TAG_BYTES=<the tag's size from its header>
//   FRAMES=<frames loaded>
//   PEAK_BYTES=<growth of the process's peak resident memory during the load>
//   RATIO=<PEAK_BYTES / TAG_BYTES, two decimals>
// Exit code 1 when the file holds no ID3v2 tag. For the crafted 220 MB tag:
//   python3 bench/make-many-frames-id3v2.py build/many-frames.mp3 220
//   build/bin/qv-tag-memory build/many-frames.mp3

#include "platform/base/uProcessMemory.h"
#include "tags/formats1/ID3v2Library.h"

#include <QTextStream>

#include <sys/resource.h>

namespace {

int64_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024; // Linux reports kilobytes
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QTextStream out(stdout);
    if (argc != 2) {
        QTextStream(stderr) << "usage: qv-tag-memory FILE\n";
        return 2;
    }
    const int64_t before = peakResidentBytes();
    TID3v2Tag tag;
    if (tag.LoadFromFile(QString::fromLocal8Bit(argv[1])) != ID3v2Result::Success) {
        QTextStream(stderr) << "no ID3v2 tag in " << argv[1] << '\n';
        return 1;
    }
    const int64_t peak = peakResidentBytes() - before;
    out << "TAG_BYTES=" << tag.Size << '\n';
    out << "FRAMES=" << tag.FrameCount() << '\n';
    out << "PEAK_BYTES=" << peak << '\n';
    out << "RATIO=" << QString::number(double(peak) / double(std::max<int64_t>(tag.Size, 1)), 'f', 2) << '\n';
    return 0;
}
