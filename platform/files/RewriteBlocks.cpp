/*
 * Cuts a file's content into blocks at ends fixed by a TRewriteSpan and digests each one, so that
 * a file can be compared with two known contents. NextRewriteBlockEnd sets the ends;
 * TBlockDigester follows them while bytes arrive in pieces of any size, and DigestBlocksOf feeds
 * it from a descriptor. ClassifyRewrittenFile digests the file as it stands and looks each block
 * up under the same index in both lists, which works only when those were made with the same span
 * from byte 0 on.
 */
#include "platform/files/RewriteBlocks.h"

#include "platform/files/Stream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kReadChunk = 1 << 20;

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// SHA-256, which no known way gives two blocks alike (a content that merely looks like a mix is
// never taken for one), and which the system's library runs with the processor's own
// instructions for it: a block's digest costs little beside reading it.
const EVP_MD *digestAlgorithm()
{
    // Fetched once for the whole process; a failed fetch stays null, which THash's constructor
    // turns into bad_alloc.
    static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> algorithm(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                           &EVP_MD_free);
    return algorithm.get();
}

} // namespace

// One block's digest at a time, its context kept from block to block.
class TBlockDigester::THash {
public:
    THash() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        if (!context_ || !digestAlgorithm())
            throw std::bad_alloc();
        start();
    }
    void add(const char *data, qint64 size) { EVP_DigestUpdate(context_.get(), data, size_t(size)); }
    TBlockDigest finish()
    {
        unsigned char whole[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), whole, &length);
        TBlockDigest digest;
        // Only the first 16 of SHA-256's 32 bytes are kept.
        std::memcpy(digest.data(), whole, digest.size());
        start();
        return digest;
    }

private:
    void start() { EVP_DigestInit_ex(context_.get(), digestAlgorithm(), nullptr); }

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

void ReadFully(int fd, qint64 offset, char *buffer, qint64 count, const QString &fileName)
{
    while (count > 0) {
        const ssize_t n = ::pread(fd, buffer, size_t(count), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // pread sets no errno when the file ends early, so that case is reported as EIO.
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
    // With savedFrom 8192, old length 10000 and new length 13000 the ends are 8192, 10000, 12288
    // and 13000. A length equal to offset must not count, or the end would not move past the start
    // and loops over the blocks would never finish.
    qint64 end = (offset / kRewriteBlockSize + 1) * kRewriteBlockSize;
    for (const qint64 length : {span.oldLength, span.newLength})
        if (length > offset)
            end = std::min(end, length);
    return end;
}

bool IsRewriteBlockEnd(const TRewriteSpan &span, qint64 offset)
{
    // Multiples of the block size below savedFrom are no ends: with savedFrom 8192, 4096 is
    // refused.
    return offset == span.savedFrom || offset == span.oldLength || offset == span.newLength
           || (offset > span.savedFrom && offset % kRewriteBlockSize == 0);
}

TBlockDigester::TBlockDigester(const TRewriteSpan &span, qint64 from, qint64 to)
    : span_(span), at_(from), blockEnd_(from < to ? NextRewriteBlockEnd(span, from) : from), to_(to),
      hash_(std::make_unique<THash>())
{
}

TBlockDigester::~TBlockDigester() = default;

void TBlockDigester::add(const char *data, qint64 size)
{
    while (size > 0 && at_ < to_) {
        const qint64 n = std::min(size, blockEnd_ - at_);
        hash_->add(data, n);
        data += n;
        size -= n;
        at_ += n;
        if (at_ == blockEnd_) {
            digests_.push_back(hash_->finish());
            // At to_ there may be no further block to ask for: NextRewriteBlockEnd needs an offset
            // below the larger length.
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
        // fdOffset lets a separate copy of the tail be digested under the file's own offsets: with
        // from 8192 and fdOffset 0, byte 9000 of the content is read at 808 of fd.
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
    // The length decides too: a file cut short at a block end can match the old digests in every
    // block and is still Mixed.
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
    // Old wins when both contents are the same.
    return allOld ? TRewriteContent::Old : allNew ? TRewriteContent::New : TRewriteContent::Mixed;
}
