#include "platform/bass/BassStream.h"

#include "platform/bass/FftPlans.h"
#include "platform/bass/VectorPaths.h"
#include "platform/files/RegularFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace qvbass {

namespace {

// A damaged file can make the demuxer or decoder fail on every call; after this many failures
// in a row without a decoded frame the stream counts as ended.
constexpr int MaxConsecutiveFailures = 1000;
// A file without decodable audio (zeros, foreign data) would be read to its end, its bytes
// piling up in the frame search: after this many bytes or packets of the audio stream without
// a decoded sample the stream ends, so such a file fails quickly in bounded memory.
constexpr int64_t MaxBytesWithoutAudio = 16 << 20;
constexpr int MaxPacketsWithoutAudio = 1000;
// What FFmpeg may read and decode to learn the streams before the first frame (its defaults,
// set here so that the bound is ours).
constexpr const char *ProbeSizeBytes = "5000000";
constexpr const char *AnalyzeDurationMicroseconds = "5000000";
constexpr int MaxFftIndex = 7; // FFT256 .. FFT32768
// How far before a seek target the container is placed, in fractions of a second, tried in
// turn: decoders with a bit reservoir or priming need a little run-up, and a demuxer that seeks
// by estimate (CBR MP3) may land after the target at first.
constexpr double SeekRunUpSeconds[] = {0.25, 1, 10};

struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct SwrFreer {
    void operator()(SwrContext *c) const { swr_free(&c); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

bool isDsd(AVCodecID id)
{
    return id == AV_CODEC_ID_DSD_LSBF || id == AV_CODEC_ID_DSD_MSBF || id == AV_CODEC_ID_DSD_LSBF_PLANAR
           || id == AV_CODEC_ID_DSD_MSBF_PLANAR;
}

// Bytes of an ID3v1 tag and an APEv2 tag (before it) at the end of a file: tags, not audio.
int64_t trailingTagBytes(const QByteArray &path, int64_t fileSize)
{
    constexpr int64_t ID3v1Size = 128;
    constexpr int64_t APEFooterSize = 32;
    constexpr uint32_t APEHasHeader = 0x80000000u;
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    auto readAt = [&](int64_t pos, int64_t n) { return pos >= 0 && f.seek(pos) ? f.read(n) : QByteArray(); };
    int64_t trailing = 0;
    if (readAt(fileSize - ID3v1Size, 3) == "TAG")
        trailing = ID3v1Size;
    const QByteArray footer = readAt(fileSize - trailing - APEFooterSize, APEFooterSize);
    if (footer.size() == APEFooterSize && footer.startsWith("APETAGEX")) {
        auto le32 = [&](int at) {
            return uint32_t(uint8_t(footer[at])) | uint32_t(uint8_t(footer[at + 1])) << 8
                   | uint32_t(uint8_t(footer[at + 2])) << 16 | uint32_t(uint8_t(footer[at + 3])) << 24;
        };
        const int64_t size = int64_t(le32(12)) + ((le32(20) & APEHasHeader) ? APEFooterSize : 0);
        if (size <= fileSize - trailing)
            trailing += size;
    }
    return trailing;
}

int64_t packetSkipSamples(const AVPacket *packet)
{
    size_t size = 0;
    const uint8_t *data = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!data || size < 4)
        return 0;
    return int64_t(data[0]) | int64_t(data[1]) << 8 | int64_t(data[2]) << 16 | int64_t(data[3]) << 24;
}

// Cover pictures that the container carries as streams of their own (FLAC, MP3, MP4) would be
// decoded by the stream probe to learn their pixel format: two large covers cost a FLAC file
// as much as several seconds of its audio take to decode, at every open. Only the audio is
// ever read here (the tag front reads the pictures itself), so the probe takes them for data.
void ignorePictureStreams(AVFormatContext &format)
{
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        AVCodecParameters *par = format.streams[i]->codecpar;
        if ((format.streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) && par->codec_type != AVMEDIA_TYPE_AUDIO) {
            par->codec_type = AVMEDIA_TYPE_DATA;
            par->codec_id = AV_CODEC_ID_NONE;
        }
    }
}

// The magnitude of a sample as the bits of a float without its sign: for non-negative floats
// their order is that of unsigned integers, and a NaN lies above every level.
inline std::uint32_t magnitudeBits(float v)
{
    return std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu;
}

// Mixes n interleaved sample frames to one channel and applies the window; returns the
// largest magnitude among the samples read (magnitudeBits), so that no second pass over
// them is needed to look for clipping.
std::uint32_t mixWindowed(float *dst, const float *src, const float *window, int64_t n, int channels)
{
    std::uint32_t peak = 0;
    if (channels == 1) {
        for (int64_t i = 0; i < n; ++i) {
            dst[i] = src[i] * window[i];
            peak = std::max(peak, magnitudeBits(src[i]));
        }
    } else if (channels == 2) {
        for (int64_t i = 0; i < n; ++i) {
            dst[i] = (src[2 * i] + src[2 * i + 1]) * 0.5f * window[i];
            peak = std::max(peak, std::max(magnitudeBits(src[2 * i]), magnitudeBits(src[2 * i + 1])));
        }
    } else {
        const float mix = 1.0f / float(channels);
        for (int64_t i = 0; i < n; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) {
                sum += src[i * channels + c];
                peak = std::max(peak, magnitudeBits(src[i * channels + c]));
            }
            dst[i] = sum * mix * window[i];
        }
    }
    return peak;
}

// The same mix from one plane per channel, as a planar float decoder delivers its samples:
// the channels are added in the same order, so the bits are those of the interleaved mix.
std::uint32_t mixPlanesWindowed(float *dst, const float *const *planes, int64_t offset, const float *window, int64_t n,
                                int channels)
{
    std::uint32_t peak = 0;
    if (channels == 1) {
        const float *p = planes[0] + offset;
        for (int64_t i = 0; i < n; ++i) {
            dst[i] = p[i] * window[i];
            peak = std::max(peak, magnitudeBits(p[i]));
        }
    } else if (channels == 2) {
        const float *l = planes[0] + offset;
        const float *r = planes[1] + offset;
        for (int64_t i = 0; i < n; ++i) {
            dst[i] = (l[i] + r[i]) * 0.5f * window[i];
            peak = std::max(peak, std::max(magnitudeBits(l[i]), magnitudeBits(r[i])));
        }
    } else {
        const float mix = 1.0f / float(channels);
        for (int64_t i = 0; i < n; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) {
                sum += planes[c][offset + i];
                peak = std::max(peak, magnitudeBits(planes[c][offset + i]));
            }
            dst[i] = sum * mix * window[i];
        }
    }
    return peak;
}

// Integer samples to floats, one plane of `frames` after the other from `dst` on, converted as
// the resampler converts them: times 2^-15 or 2^-31, exact, after the int32 conversion that
// rounds alike.
// Inlined into each copy of its callers, so that it is compiled for their processor too.
template <typename Int>
[[gnu::always_inline]] inline void integersToPlanes(float *dst, const uint8_t *const *data, bool planarSource,
                                                    int64_t frames, int channels)
{
    constexpr float scale = 1.0f / float(1ull << (8 * sizeof(Int) - 1));
    if (planarSource) {
        for (int c = 0; c < channels; ++c) {
            const Int *src = reinterpret_cast<const Int *>(data[c]);
            float *plane = dst + c * frames;
            for (int64_t i = 0; i < frames; ++i)
                plane[i] = float(src[i]) * scale;
        }
        return;
    }
    const Int *src = reinterpret_cast<const Int *>(data[0]);
    if (channels == 2) {
        float *left = dst;
        float *right = dst + frames;
        for (int64_t i = 0; i < frames; ++i) {
            left[i] = float(src[2 * i]) * scale;
            right[i] = float(src[2 * i + 1]) * scale;
        }
        return;
    }
    for (int c = 0; c < channels; ++c)
        for (int64_t i = 0; i < frames; ++i)
            dst[c * frames + i] = float(src[i * channels + c]) * scale;
}

void s16ToPlanes(float *dst, const uint8_t *const *data, bool planarSource, int64_t frames, int channels)
{
    integersToPlanes<int16_t>(dst, data, planarSource, frames, channels);
}

void s32ToPlanes(float *dst, const uint8_t *const *data, bool planarSource, int64_t frames, int channels)
{
    integersToPlanes<int32_t>(dst, data, planarSource, frames, channels);
}

// Scaled magnitudes of the first `bins` bins of a spectrum, into a contiguous frame.
void magnitudes(float *out, const float *re, const float *im, int bins, float scale)
{
    for (int k = 0; k < bins; ++k)
        out[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]) * scale;
}

// FFmpeg picks its decoders' vector code by the processor, and its AVX and FMA code rounds
// otherwise than its SSE2 code: the same file would decode to other samples on another machine.
// Every x86-64 processor has the baseline set, so with it alone every one decodes alike.
void decodeAlikeOnEveryProcessor()
{
#if defined(__x86_64__)
    av_force_cpu_flags(AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_SSE | AV_CPU_FLAG_SSE2 | AV_CPU_FLAG_CMOV);
#endif
}

int fail(int code)
{
    BassSetErrorCode(code);
    return code;
}

} // namespace

struct BassStream::Impl {
    QByteArray path;
    uint32_t flags = 0;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::unique_ptr<SwrContext, SwrFreer> swr;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<AVFrame, FrameFreer> frame;
    int streamIndex = -1;

    int rate = 0;           // output rate
    int sourceChannels = 0; // channels the resampler delivers
    int outChannels = 0;    // channels of the stream (1 when mixed to mono)
    AVChannelLayout outLayout{};
    // Input side of the resampler as configured, to notice format changes mid-stream.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};

    int64_t lengthFrames = 0;
    int64_t positionFrames = 0;
    int64_t firstPacketPos = -1; // file offset of the first audio packet, when the demuxer knows it
    // Bytes the reader had read at the last decoded sample (or the end of the header, or a
    // seek); -1 while the header is read. Reading beyond MaxBytesWithoutAudio from there is
    // interrupted.
    int64_t bytesReadAtLastAudio = -1;
    int packetsWithoutAudio = 0;
    // Timestamps (stream time base) of the first decoded block and of the last one decoded:
    // a seek places itself by them.
    int64_t firstBlockPts = AV_NOPTS_VALUE;
    int64_t lastBlockPts = AV_NOPTS_VALUE;
    // Samples the decoder drops at the top (encoder delay, as the packets' side data states it):
    // the timestamps count them, a decoding from the top does not.
    int64_t startSkipSamples = 0;
    bool opening = true;
    std::vector<float> pending; // decoded, interleaved outChannels
    size_t pendingOffset = 0;   // floats of `pending` already delivered
    // The mixed spectrum takes a decoded block one plane per channel, without the resampler
    // and without a copy into `pending`, when only the sample format may differ (same rate,
    // layout and channels): a planar float block as the decoder gave it, integer samples
    // converted into planes of their own. Every other read first spills what is left of it
    // into `pending`.
    std::unique_ptr<AVFrame, FrameFreer> planar; // the planar float block, while it is read
    std::vector<float> planeSamples;             // the converted integer block, plane after plane
    std::vector<const float *> blockPlanes;      // the block's planes
    int64_t planarFrames = 0;                    // sample frames of the block
    int64_t planarOffset = 0;                    // sample frames of the block already delivered
    bool takePlanar = false;                     // decodeMore may keep a usable block as planes
    std::vector<float> converted;
    bool draining = false;
    bool ended = false;
    int fatalError = BASS_OK; // set when decoding cannot go on (memory)

    BassStream::SampleTap sampleTap;
    std::vector<float> fftFrames;     // per-channel FFT: the frames before they are split
    const FftPlan *fftPlan = nullptr; // the shared plan of the size last asked for
    std::vector<float> fftIn;
    TFftSpectrum fftOut;

    ~Impl()
    {
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&swrLayout);
    }

    static std::unique_ptr<Impl> open(const QByteArray &path, uint32_t flags, int &error);
    static int interruptReading(void *opaque);
    int64_t bytesRead() const { return format && format->pb ? format->pb->bytes_read : 0; }
    void noteAudio();
    int64_t availableFrames() const { return int64_t(pending.size() - pendingOffset) / outChannels; }
    int64_t planarFramesLeft() const { return planarFrames - planarOffset; }
    bool isPlanarUsable(const AVFrame *f) const;
    // Keeps a usable decoded block as planes (taking over `f`'s samples); false for another.
    bool takeAsPlanes(AVFrame *f);
    void spillPlanar();
    void dropPlanar();
    bool decodeMore();
    int64_t appendFrame(AVFrame *f);
    bool configureResampler(AVFrame *f);
    void appendConverted(int frames);
    // Takes up to wanted frames, decoding as needed, into dst and past the sample tap, or with
    // dst null drops them unseen; the frames taken.
    int64_t takeFrames(float *dst, int64_t wanted);
    int64_t readFrames(float *dst, int64_t wanted) { return takeFrames(dst, wanted); }
    // Hands the next n frames of the decoded buffer to the sample tap, if any, with their
    // peak when it is known.
    void tapFrames(int64_t n, float peak = SampleBlock::UnknownPeak) const
    {
        if (sampleTap)
            sampleTap({.interleaved = {pending.data() + pendingOffset, size_t(n * outChannels)},
                       .planes = {},
                       .frames = n,
                       .peak = peak});
    }
    // Hands the next n frames of the planar block to the sample tap, if any.
    void tapPlanes(const float *const *planes, int64_t n, float peak)
    {
        if (!sampleTap)
            return;
        tapPlanePointers.resize(size_t(outChannels));
        for (int c = 0; c < outChannels; ++c)
            tapPlanePointers[size_t(c)] = planes[c] + planarOffset;
        sampleTap({.interleaved = {}, .planes = tapPlanePointers, .frames = n, .peak = peak});
    }
    std::vector<const float *> tapPlanePointers;
    int64_t skipFrames(int64_t wanted) { return takeFrames(nullptr, wanted); }
    enum class SeekResult { Placed, TryEarlier, Unseekable, PastEnd };
    SeekResult seekContainer(int64_t target, int64_t runUp);
    int64_t gatherMixed(float *in, int size, const float *window);
    int64_t fft(float *out, int size, bool individual);
    void compactPending();
};

std::unique_ptr<BassStream::Impl> BassStream::Impl::open(const QByteArray &path, uint32_t flags, int &error)
{
    auto d = std::make_unique<Impl>();
    d->path = path;
    d->flags = flags;

    // FFmpeg would block on a named pipe and never finish a device: regular files only.
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    ::close(fd);

    AVFormatContext *rawFormat = avformat_alloc_context();
    if (!rawFormat) {
        error = BASS_ERROR_MEM;
        return nullptr;
    }
    rawFormat->interrupt_callback = {&Impl::interruptReading, d.get()};
    AVDictionary *options = nullptr;
    av_dict_set(&options, "probesize", ProbeSizeBytes, 0);
    av_dict_set(&options, "analyzeduration", AnalyzeDurationMicroseconds, 0);
    int r = avformat_open_input(&rawFormat, path.constData(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0) { // the context is freed
        error = BassErrorFromAv(r);
        if (error == BASS_ERROR_UNKNOWN && QFile::exists(QString::fromUtf8(path)))
            error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    d->format.reset(rawFormat);
    d->noteAudio();
    ignorePictureStreams(*rawFormat);
    if ((r = avformat_find_stream_info(rawFormat, nullptr)) < 0) {
        error = r == AVERROR(ENOMEM) ? BASS_ERROR_MEM : BASS_ERROR_FILEFORM;
        return nullptr;
    }
    const AVCodec *decoder = nullptr;
    r = av_find_best_stream(rawFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (r < 0) {
        error = r == AVERROR_DECODER_NOT_FOUND ? BASS_ERROR_CODEC : BASS_ERROR_FILEFORM;
        return nullptr;
    }
    d->streamIndex = r;
    AVStream *stream = rawFormat->streams[r];
    const AVCodecParameters *par = stream->codecpar;
    // Random bytes can pass for an MP3 stream without channels or rate.
    if (par->ch_layout.nb_channels <= 0 || par->sample_rate <= 0) {
        error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    d->codec.reset(avcodec_alloc_context3(decoder));
    d->packet.reset(av_packet_alloc());
    d->frame.reset(av_frame_alloc());
    d->planar.reset(av_frame_alloc());
    if (!d->codec || !d->packet || !d->frame || !d->planar) {
        error = BASS_ERROR_MEM;
        return nullptr;
    }
    if (avcodec_parameters_to_context(d->codec.get(), par) < 0 || avcodec_open2(d->codec.get(), decoder, nullptr) < 0) {
        error = BASS_ERROR_CODEC;
        return nullptr;
    }
    d->rate = isDsd(par->codec_id) ? DsdPcmRate : par->sample_rate;

    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (rawFormat->duration != AV_NOPTS_VALUE && rawFormat->duration > 0)
        seconds = double(rawFormat->duration) / AV_TIME_BASE;
    d->lengthFrames = std::llround(seconds * d->rate);

    // A file that decodes to nothing is no stream; the first frame also fixes the channels.
    if (!d->decodeMore()) {
        error = d->fatalError != BASS_OK ? d->fatalError : BASS_ERROR_FILEFORM;
        return nullptr;
    }
    d->opening = false;
    if (d->lastBlockPts != AV_NOPTS_VALUE)
        d->firstBlockPts =
            d->lastBlockPts + av_rescale_q(d->startSkipSamples, AVRational{1, par->sample_rate}, stream->time_base);
    return d;
}

bool BassStream::Impl::configureResampler(AVFrame *f)
{
    if (swr && swrFormat == f->format && swrRate == f->sample_rate
        && av_channel_layout_compare(&swrLayout, &f->ch_layout) == 0)
        return true;
    if (f->ch_layout.nb_channels <= 0)
        return false;
    if (outChannels == 0) {
        // The first decoded frame decides the stream's channels.
        if (av_channel_layout_copy(&outLayout, &f->ch_layout) < 0)
            return false;
        sourceChannels = f->ch_layout.nb_channels;
        outChannels = (flags & BASS_SAMPLE_MONO) ? 1 : sourceChannels;
    }
    SwrContext *raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, rate, &f->ch_layout, AVSampleFormat(f->format),
                            f->sample_rate, 0, nullptr)
        < 0) {
        swr_free(&raw);
        return false;
    }
    swr.reset(raw);
    if (swr_init(raw) < 0) {
        swr.reset();
        return false;
    }
    swrFormat = f->format;
    swrRate = f->sample_rate;
    av_channel_layout_uninit(&swrLayout);
    av_channel_layout_copy(&swrLayout, &f->ch_layout);
    return true;
}

void BassStream::Impl::compactPending()
{
    if (pendingOffset == 0)
        return;
    pending.erase(pending.begin(), pending.begin() + pendingOffset);
    pendingOffset = 0;
}

void BassStream::Impl::appendConverted(int frames)
{
    if (frames <= 0)
        return;
    compactPending();
    const size_t base = pending.size();
    if (outChannels == sourceChannels) {
        pending.insert(pending.end(), converted.begin(), converted.begin() + size_t(frames) * sourceChannels);
        return;
    }
    // Mono: the channels averaged.
    pending.resize(base + size_t(frames));
    const float scale = 1.0f / float(sourceChannels);
    const float *src = converted.data();
    for (int i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < sourceChannels; ++c)
            sum += *src++;
        pending[base + i] = sum * scale;
    }
}

int64_t BassStream::Impl::appendFrame(AVFrame *f)
{
    if (!configureResampler(f))
        return 0; // a frame the resampler cannot take is skipped like a damaged one
    const int capacity = swr_get_out_samples(swr.get(), f->nb_samples);
    if (capacity <= 0)
        return 0;
    converted.resize(size_t(capacity) * sourceChannels);
    uint8_t *out = reinterpret_cast<uint8_t *>(converted.data());
    const int frames =
        swr_convert(swr.get(), &out, capacity, const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
    appendConverted(frames);
    return std::max(frames, 0);
}

int BassStream::Impl::interruptReading(void *opaque)
{
    const Impl *d = static_cast<const Impl *>(opaque);
    return d->bytesReadAtLastAudio >= 0 && d->bytesRead() - d->bytesReadAtLastAudio > MaxBytesWithoutAudio;
}

void BassStream::Impl::noteAudio()
{
    bytesReadAtLastAudio = bytesRead();
    packetsWithoutAudio = 0;
}

bool BassStream::Impl::decodeMore()
{
    int failures = 0;
    while (!ended) {
        int r = avcodec_receive_frame(codec.get(), frame.get());
        if (r >= 0) {
            failures = 0;
            // The decoder moves pts past the samples it drops at the start (encoder delay);
            // the best-effort guess does not follow it.
            const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            if (takePlanar && takeAsPlanes(frame.get())) {
                noteAudio();
                lastBlockPts = pts;
                return true;
            }
            const int64_t n = appendFrame(frame.get());
            av_frame_unref(frame.get());
            if (n > 0) {
                noteAudio();
                lastBlockPts = pts;
                return true;
            }
            continue;
        }
        if (r == AVERROR_EOF) {
            ended = true;
            if (swr) { // what the resampler still holds (DSD)
                converted.resize(size_t(std::max(swr_get_out_samples(swr.get(), 0), 0)) * sourceChannels);
                uint8_t *out = reinterpret_cast<uint8_t *>(converted.data());
                const int frames = converted.empty() ? 0
                                                     : swr_convert(swr.get(), &out,
                                                                   int(converted.size() / sourceChannels), nullptr, 0);
                appendConverted(frames);
                return frames > 0;
            }
            return false;
        }
        if (r == AVERROR(ENOMEM)) {
            fatalError = BASS_ERROR_MEM;
            ended = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) { // damaged data inside the decoder: go on with the next packet
            if (++failures > MaxConsecutiveFailures)
                ended = true;
            continue;
        }
        if (draining) {
            ended = true;
            return false;
        }
        r = av_read_frame(format.get(), packet.get());
        if (r < 0) {
            if (r == AVERROR(ENOMEM)) {
                fatalError = BASS_ERROR_MEM;
                ended = true;
                return false;
            }
            // AVERROR_EXIT: reading was interrupted, too long without audio.
            const bool atEnd = r == AVERROR_EOF || r == AVERROR_EXIT || !format->pb || avio_feof(format->pb);
            if (atEnd || ++failures > MaxConsecutiveFailures) {
                avcodec_send_packet(codec.get(), nullptr);
                draining = true;
            }
            continue;
        }
        if (packet->stream_index == streamIndex) {
            if (firstPacketPos < 0 && packet->pos >= 0)
                firstPacketPos = packet->pos;
            if (opening)
                startSkipSamples += packetSkipSamples(packet.get());
            // A corrupt packet is skipped; the decoder goes on with the next one.
            if (avcodec_send_packet(codec.get(), packet.get()) < 0)
                ++failures;
            if (failures > MaxConsecutiveFailures || ++packetsWithoutAudio > MaxPacketsWithoutAudio) {
                avcodec_send_packet(codec.get(), nullptr);
                draining = true;
            }
        }
        av_packet_unref(packet.get());
    }
    return false;
}

bool BassStream::Impl::isPlanarUsable(const AVFrame *f) const
{
    switch (f->format) {
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: break;
    default: return false;
    }
    return f->sample_rate == rate && f->nb_samples > 0 && outChannels > 0 && outChannels == sourceChannels
           && f->ch_layout.nb_channels == outChannels && av_channel_layout_compare(&f->ch_layout, &outLayout) == 0;
}

bool BassStream::Impl::takeAsPlanes(AVFrame *f)
{
    if (!isPlanarUsable(f))
        return false;
    const int64_t frames = f->nb_samples;
    blockPlanes.resize(size_t(outChannels));
    if (f->format == AV_SAMPLE_FMT_FLTP) {
        av_frame_move_ref(planar.get(), f);
        for (int c = 0; c < outChannels; ++c)
            blockPlanes[size_t(c)] = reinterpret_cast<const float *>(planar->extended_data[c]);
    } else {
        planeSamples.resize(size_t(frames) * size_t(outChannels));
        const auto sampleFormat = AVSampleFormat(f->format);
        const bool planarSource = av_sample_fmt_is_planar(sampleFormat);
        if (av_get_bytes_per_sample(sampleFormat) == 2)
            VectorPath<s16ToPlanes>(planeSamples.data(), f->extended_data, planarSource, frames, outChannels);
        else
            VectorPath<s32ToPlanes>(planeSamples.data(), f->extended_data, planarSource, frames, outChannels);
        av_frame_unref(f);
        for (int c = 0; c < outChannels; ++c)
            blockPlanes[size_t(c)] = planeSamples.data() + size_t(c) * size_t(frames);
    }
    planarFrames = frames;
    planarOffset = 0;
    return true;
}

void BassStream::Impl::spillPlanar()
{
    const int64_t n = planarFramesLeft();
    if (n > 0) {
        compactPending();
        const size_t base = pending.size();
        pending.resize(base + size_t(n * outChannels));
        float *dst = pending.data() + base;
        for (int c = 0; c < outChannels; ++c) {
            const float *src = blockPlanes[size_t(c)] + planarOffset;
            for (int64_t i = 0; i < n; ++i)
                dst[i * outChannels + c] = src[i];
        }
    }
    dropPlanar();
}

void BassStream::Impl::dropPlanar()
{
    av_frame_unref(planar.get());
    planarFrames = 0;
    planarOffset = 0;
}

int64_t BassStream::Impl::takeFrames(float *dst, int64_t wanted)
{
    spillPlanar();
    int64_t done = 0;
    while (done < wanted) {
        int64_t avail = availableFrames();
        if (avail == 0) {
            if (!decodeMore())
                break;
            continue;
        }
        const int64_t n = std::min(avail, wanted - done);
        if (dst) {
            std::memcpy(dst + done * outChannels, pending.data() + pendingOffset,
                        sizeof(float) * size_t(n * outChannels));
            tapFrames(n);
        }
        pendingOffset += size_t(n * outChannels);
        done += n;
    }
    positionFrames += done;
    return done;
}

BassStream::Impl::SeekResult BassStream::Impl::seekContainer(int64_t target, int64_t runUp)
{
    if (firstBlockPts == AV_NOPTS_VALUE)
        return SeekResult::Unseekable;
    const AVStream *stream = format->streams[streamIndex];
    const AVRational frameBase{1, rate};
    const int64_t from = std::max<int64_t>(0, target - runUp);
    const int64_t ts = firstBlockPts + av_rescale_q(from, frameBase, stream->time_base);
    noteAudio(); // a seek may read to find its place: the budget starts again
    if (avformat_seek_file(format.get(), streamIndex, INT64_MIN, ts, ts, 0) < 0)
        return SeekResult::Unseekable;
    avcodec_flush_buffers(codec.get());
    swr.reset();
    dropPlanar();
    pending.clear();
    pendingOffset = 0;
    draining = false;
    ended = false;
    lastBlockPts = AV_NOPTS_VALUE;
    positionFrames = from;
    if (!decodeMore())
        return SeekResult::PastEnd;
    if (lastBlockPts == AV_NOPTS_VALUE)
        return SeekResult::Unseekable;
    // The decoded block starts where its timestamp says, counted like a decoding from the top.
    positionFrames = av_rescale_q(lastBlockPts - firstBlockPts, stream->time_base, frameBase);
    if (positionFrames > target)
        return SeekResult::TryEarlier;
    skipFrames(target - positionFrames);
    return positionFrames == target ? SeekResult::Placed : SeekResult::PastEnd;
}

int64_t BassStream::Impl::gatherMixed(float *in, int size, const float *window)
{
    // Mixes straight out of the decoded buffer: no copy of the frames first.
    int64_t got = 0;
    while (got < size) {
        if (const int64_t avail = availableFrames(); avail > 0) {
            const int64_t n = std::min<int64_t>(avail, size - got);
            const std::uint32_t peak =
                VectorPath<mixWindowed>(in + got, pending.data() + pendingOffset, window + got, n, outChannels);
            tapFrames(n, std::bit_cast<float>(peak));
            pendingOffset += size_t(n * outChannels);
            got += n;
        } else if (const int64_t left = planarFramesLeft(); left > 0) {
            const int64_t n = std::min<int64_t>(left, size - got);
            const std::uint32_t peak =
                VectorPath<mixPlanesWindowed>(in + got, blockPlanes.data(), planarOffset, window + got, n, outChannels);
            tapPlanes(blockPlanes.data(), n, std::bit_cast<float>(peak));
            planarOffset += n;
            got += n;
            if (planarOffset == planarFrames)
                dropPlanar();
        } else {
            takePlanar = true;
            const bool more = decodeMore();
            takePlanar = false;
            if (!more)
                break;
        }
    }
    positionFrames += got;
    return got;
}

int64_t BassStream::Impl::fft(float *out, int size, bool individual)
{
    if (!fftPlan || fftPlan->size() != size) {
        fftPlan = &FftPlan::forSize(size);
        fftIn.resize(size_t(size));
    }
    const FftPlan &plan = *fftPlan;
    const float *window = plan.window().data();
    float *in = fftIn.data();
    const int bins = size / 2;
    const float scale = 2.0f / float(size);
    auto transform = [&](int64_t got, int stride, int offset) {
        std::fill(in + got, in + size, 0.0f); // a partial last block is zero-padded
        plan.execute(in, fftOut);
        const float *re = fftOut.re.data();
        const float *im = fftOut.im.data();
        auto magnitude = [&](int k) { return std::sqrt(re[k] * re[k] + im[k] * im[k]) * scale; };
        if (stride == 1) { // the mixed frame: a contiguous loop the compiler vectorizes
            VectorPath<magnitudes>(out, re, im, bins, scale);
            return;
        }
        for (int k = 0; k < bins; ++k)
            out[k * stride + offset] = magnitude(k);
    };

    if (!individual) {
        const int64_t got = gatherMixed(in, size, window);
        if (got == 0)
            return -1;
        transform(got, 1, 0);
        return got * outChannels * int64_t(sizeof(float));
    }
    fftFrames.resize(size_t(size) * outChannels);
    const int64_t got = readFrames(fftFrames.data(), size);
    if (got == 0)
        return -1;
    for (int c = 0; c < outChannels; ++c) {
        for (int64_t n = 0; n < got; ++n)
            in[n] = fftFrames[size_t(n * outChannels + c)] * window[n];
        transform(got, outChannels, c);
    }
    return got * outChannels * int64_t(sizeof(float));
}

BassStream::BassStream(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
}

BassStream::~BassStream() = default;

std::unique_ptr<BassStream> BassStream::createFile(const QString &fileName, uint32_t flags)
{
    // Damage is reported through the error codes; FFmpeg's own console chatter is not wanted.
    static std::once_flag setUp;
    std::call_once(setUp, [] {
        av_log_set_level(AV_LOG_FATAL);
        decodeAlikeOnEveryProcessor();
    });
    int error = BASS_OK;
    std::unique_ptr<Impl> impl;
    try {
        impl = Impl::open(QFile::encodeName(fileName), flags, error);
    } catch (const std::bad_alloc &) {
        error = BASS_ERROR_MEM;
    }
    if (!impl) {
        fail(error);
        return nullptr;
    }
    BassSetErrorCode(BASS_OK);
    return std::unique_ptr<BassStream>(new BassStream(std::move(impl)));
}

BassChannelInfo BassStream::info() const
{
    BassChannelInfo info;
    info.freq = d->rate;
    info.chans = d->outChannels;
    info.flags = BASS_SAMPLE_FLOAT | (d->flags & BASS_SAMPLE_MONO);
    const AVCodecParameters *par = d->format->streams[d->streamIndex]->codecpar;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(par->codec_id);
    const int props = descriptor && !isDsd(par->codec_id) ? descriptor->props : 0;
    if (props & AV_CODEC_PROP_LOSSLESS) {
        // Codecs with both lossy and lossless modes (WavPack, DTS) state the resolution only
        // when they carry one; plain lossless ones fall back to their coded sample size.
        int bits = d->codec->bits_per_raw_sample > 0 ? d->codec->bits_per_raw_sample : par->bits_per_raw_sample;
        if (bits <= 0 && !(props & AV_CODEC_PROP_LOSSY))
            bits = par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample
                                                  : av_get_bytes_per_sample(d->codec->sample_fmt) * 8;
        info.origres = std::max(bits, 0);
    }
    switch (par->codec_id) {
    case AV_CODEC_ID_MP1: info.ctype = BASS_CTYPE_STREAM_MP1; break;
    case AV_CODEC_ID_MP2: info.ctype = BASS_CTYPE_STREAM_MP2; break;
    case AV_CODEC_ID_MP3: info.ctype = BASS_CTYPE_STREAM_MP3; break;
    default: break;
    }
    return info;
}

double BassStream::bitrate() const
{
    const AVCodecParameters *par = d->format->streams[d->streamIndex]->codecpar;
    if (par->bit_rate > 0 && par->codec_id != AV_CODEC_ID_VORBIS)
        return double(par->bit_rate) / 1000.0;
    if (d->lengthFrames <= 0 || !d->format->pb)
        return 0;
    const int64_t size = avio_size(d->format->pb);
    const int64_t payload = size - std::max<int64_t>(d->firstPacketPos, 0) - trailingTagBytes(d->path, size);
    if (payload <= 0)
        return 0;
    const double seconds = double(d->lengthFrames) / double(d->rate);
    return double(payload) * 8 / seconds / 1000.0;
}

int BassStream::bitrateKbps() const
{
    return int(std::llround(bitrate()));
}

QByteArray BassStream::metadata(const char *key) const
{
    for (const AVDictionary *dict : {static_cast<const AVDictionary *>(d->format->metadata),
                                     static_cast<const AVDictionary *>(d->format->streams[d->streamIndex]->metadata)}) {
        if (const AVDictionaryEntry *entry = av_dict_get(dict, key, nullptr, 0))
            return QByteArray(entry->value);
    }
    return {};
}

QList<QPair<QByteArray, QByteArray>> BassStream::metadataEntries() const
{
    QList<QPair<QByteArray, QByteArray>> entries;
    for (const AVDictionary *dict : {static_cast<const AVDictionary *>(d->format->metadata),
                                     static_cast<const AVDictionary *>(d->format->streams[d->streamIndex]->metadata)}) {
        const AVDictionaryEntry *entry = nullptr;
        while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)))
            entries.append({QByteArray(entry->key), QByteArray(entry->value)});
    }
    return entries;
}

QByteArray BassStream::containerName() const
{
    return QByteArray(d->format->iformat->name);
}

QString BassStream::fileName() const
{
    return QFile::decodeName(d->path);
}

int64_t BassStream::length() const
{
    return d->lengthFrames * d->outChannels * int64_t(sizeof(float));
}

int64_t BassStream::position() const
{
    return d->positionFrames * d->outChannels * int64_t(sizeof(float));
}

bool BassStream::setPosition(int64_t bytes)
{
    if (bytes < 0) {
        fail(BASS_ERROR_POSITION);
        return false;
    }
    const int64_t target = bytes / (d->outChannels * int64_t(sizeof(float)));
    // Decoding only runs forward: going back starts again from the top of the file.
    if (target < d->positionFrames && !restartFromTop())
        return false;
    d->skipFrames(target - d->positionFrames);
    if (d->positionFrames != target) {
        fail(d->fatalError != BASS_OK ? d->fatalError : BASS_ERROR_POSITION);
        return false;
    }
    BassSetErrorCode(BASS_OK);
    return true;
}

bool BassStream::restartFromTop()
{
    int error = BASS_OK;
    std::unique_ptr<Impl> fresh;
    try {
        fresh = Impl::open(d->path, d->flags, error);
    } catch (const std::bad_alloc &) {
        error = BASS_ERROR_MEM;
    }
    if (!fresh) {
        fail(error);
        return false;
    }
    fresh->sampleTap = std::move(d->sampleTap);
    d = std::move(fresh);
    return true;
}

bool BassStream::seek(int64_t bytes)
{
    if (bytes < 0) {
        fail(BASS_ERROR_POSITION);
        return false;
    }
    const int64_t target = bytes / (d->outChannels * int64_t(sizeof(float)));
    const int64_t ahead = target - d->positionFrames;
    // Within a second ahead, decoding on costs less than a seek.
    if (ahead >= 0 && ahead <= d->rate)
        return setPosition(bytes);
    try {
        for (double runUp : SeekRunUpSeconds) {
            switch (d->seekContainer(target, int64_t(runUp * d->rate))) {
            case Impl::SeekResult::Placed: BassSetErrorCode(BASS_OK); return true;
            case Impl::SeekResult::PastEnd:
                fail(d->fatalError != BASS_OK ? d->fatalError : BASS_ERROR_POSITION);
                return false;
            case Impl::SeekResult::TryEarlier: continue;
            case Impl::SeekResult::Unseekable: break;
            }
            break;
        }
    } catch (const std::bad_alloc &) {
        fail(BASS_ERROR_MEM);
        return false;
    }
    // The container could not place the stream: decode from the top, as setPosition does.
    if (!restartFromTop())
        return false;
    return setPosition(bytes);
}

double BassStream::bytesToSeconds(int64_t bytes) const
{
    const int64_t frames = bytes / (d->outChannels * int64_t(sizeof(float)));
    return double(frames) / double(d->rate);
}

int64_t BassStream::secondsToBytes(double seconds) const
{
    if (!(seconds > 0))
        return 0;
    // The small allowance keeps 0.1 s and the like from falling one frame short.
    const int64_t frames = int64_t(std::floor(seconds * d->rate + 1e-7));
    return frames * d->outChannels * int64_t(sizeof(float));
}

void BassStream::setSampleTap(SampleTap tap)
{
    d->sampleTap = std::move(tap);
}

int64_t BassStream::getData(float *buffer, uint32_t request)
{
    int64_t result = -1;
    try {
        if (request & BASS_DATA_FFT256) {
            const uint32_t index = request & 0xF;
            const bool individual = request & BASS_DATA_FFT_INDIVIDUAL;
            if ((request & ~(BASS_DATA_FFT256 | BASS_DATA_FFT_INDIVIDUAL | 0xFu)) != 0 || int(index) > MaxFftIndex
                || !buffer) {
                fail(BASS_ERROR_ILLPARAM);
                return -1;
            }
            result = d->fft(buffer, 256 << index, individual);
        } else if (request & BASS_DATA_FLOAT) {
            if (!buffer) {
                fail(BASS_ERROR_ILLPARAM);
                return -1;
            }
            const int64_t frames =
                int64_t(request & BASS_DATA_AVAILABLE_MASK) / (d->outChannels * int64_t(sizeof(float)));
            const int64_t got = d->readFrames(buffer, frames);
            result = got == 0 && frames > 0 ? -1 : got * d->outChannels * int64_t(sizeof(float));
        } else {
            fail(BASS_ERROR_ILLPARAM);
            return -1;
        }
    } catch (const std::bad_alloc &) {
        fail(BASS_ERROR_MEM);
        return -1;
    }
    if (result < 0) {
        fail(d->fatalError != BASS_OK ? d->fatalError : BASS_ERROR_ENDED);
        return -1;
    }
    BassSetErrorCode(BASS_OK);
    return result;
}

} // namespace qvbass
