#include "platform/files/RewriteBlocks.h"

#include "platform/files/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kReadChunk = 1 << 20;
// Fast on a processor without special instructions, and no known way to give two blocks one
// digest: a content that merely looks like a mix is never taken for one.
constexpr QCryptographicHash::Algorithm kDigestAlgorithm = QCryptographicHash::Blake2b_160;

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

void ReadFully(int fd, qint64 offset, char *buffer, qint64 count, const QString &fileName)
{
    while (count > 0) {
        const ssize_t n = ::pread(fd, buffer, size_t(count), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EReadError(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, errorText(n < 0 ? errno : EIO)));
        buffer += n;
        offset += n;
        count -= n;
    }
}

qint64 NextRewriteBlockEnd(const TRewriteSpan &span, qint64 offset)
{
    if (offset < span.savedFrom)
        return span.savedFrom;
    qint64 end = (offset / kRewriteBlockSize + 1) * kRewriteBlockSize;
    for (const qint64 length : {span.oldLength, span.newLength})
        if (length > offset)
            end = std::min(end, length);
    return end;
}

bool IsRewriteBlockEnd(const TRewriteSpan &span, qint64 offset)
{
    return offset == span.savedFrom || offset == span.oldLength || offset == span.newLength
           || (offset > span.savedFrom && offset % kRewriteBlockSize == 0);
}

TBlockDigester::TBlockDigester(const TRewriteSpan &span, qint64 from, qint64 to)
    : span_(span), at_(from), blockEnd_(from < to ? NextRewriteBlockEnd(span, from) : from), to_(to),
      hash_(kDigestAlgorithm)
{
}

void TBlockDigester::add(const char *data, qint64 size)
{
    while (size > 0 && at_ < to_) {
        const qint64 n = std::min(size, blockEnd_ - at_);
        hash_.addData(QByteArrayView(data, n));
        data += n;
        size -= n;
        at_ += n;
        if (at_ == blockEnd_) {
            TBlockDigest digest;
            std::memcpy(digest.data(), hash_.resultView().data(), digest.size());
            digests_.push_back(digest);
            hash_.reset();
            if (at_ < to_)
                blockEnd_ = NextRewriteBlockEnd(span_, at_);
        }
    }
}

TBlockDigests TBlockDigester::take()
{
    return std::move(digests_);
}

TBlockDigests DigestBlocksOf(int fd, qint64 fdOffset, const TRewriteSpan &span, qint64 from, qint64 to,
                             const QString &fileName)
{
    TBlockDigester digester(span, from, to);
    std::vector<char> buffer(size_t(std::min(std::max<qint64>(to - from, 1), kReadChunk)));
    for (qint64 at = from; at < to;) {
        const qint64 n = std::min<qint64>(qint64(buffer.size()), to - at);
        ReadFully(fd, fdOffset + (at - from), buffer.data(), n, fileName);
        digester.add(buffer.data(), n);
        at += n;
    }
    return digester.take();
}

TRewriteContent ClassifyRewrittenFile(int fd, const TRewriteSpan &span, const TBlockDigests &oldDigests,
                                      const TBlockDigests &newDigests, const QString &fileName)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw EReadError(QStringLiteral("Cannot examine \"%1\": %2").arg(fileName, errorText(errno)));
    const qint64 length = st.st_size;
    if (length < std::min(span.oldLength, span.newLength) || length > std::max(span.oldLength, span.newLength)
        || !IsRewriteBlockEnd(span, length))
        return TRewriteContent::Other;
    const TBlockDigests found = DigestBlocksOf(fd, 0, span, 0, length, fileName);
    bool allOld = length == span.oldLength;
    bool allNew = length == span.newLength;
    for (std::size_t block = 0; block < found.size(); ++block) {
        const bool old = block < oldDigests.size() && found[block] == oldDigests[block];
        const bool fresh = block < newDigests.size() && found[block] == newDigests[block];
        if (!old && !fresh)
            return TRewriteContent::Other;
        allOld = allOld && old;
        allNew = allNew && fresh;
    }
    return allOld ? TRewriteContent::Old : allNew ? TRewriteContent::New : TRewriteContent::Mixed;
}
