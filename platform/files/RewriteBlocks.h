#pragma once
// What a rewrite in place keeps of a file's old and new content so that the next start can
// prove what the file holds before it writes a byte into it: a digest of every block of each.
// A process killed while it writes a file leaves each page of the system's cache either
// written or not, so the blocks are pages; the file is cut or grown at either length, so both
// lengths end blocks too. A file that a killed rewrite (or a killed putting back) left holds,
// block by block, the old or the new content, with a length among the block ends between the
// two lengths; anything else was changed by someone else and is never written by the check.

#include <QString>

#include <array>
#include <memory>
#include <vector>

constexpr qint64 kRewriteBlockSize = 4096;

// The lengths of the old and the new content, and where the rewrite begins to change the file:
// the two agree before savedFrom, a block end.
struct TRewriteSpan {
    qint64 oldLength = 0;
    qint64 newLength = 0;
    qint64 savedFrom = 0;
};

using TBlockDigest = std::array<char, 16>;
using TBlockDigests = std::vector<TBlockDigest>;

// The end of the block that begins at offset (below the larger length): the part before
// savedFrom is one block, which the rewrite never writes; above it a block ends at every
// multiple of the block size and at either length.
qint64 NextRewriteBlockEnd(const TRewriteSpan &span, qint64 offset);
// Whether a block ends at offset, which lies between the two lengths.
bool IsRewriteBlockEnd(const TRewriteSpan &span, qint64 offset);

// The digests of the blocks of one content, fed in order from a block end `from` on, up to a
// block end `to`.
class TBlockDigester {
public:
    TBlockDigester(const TRewriteSpan &span, qint64 from, qint64 to);
    ~TBlockDigester();
    TBlockDigester(const TBlockDigester &) = delete;
    TBlockDigester &operator=(const TBlockDigester &) = delete;
    void add(const char *data, qint64 size);
    // The digests of the blocks from `from` to `to`, once every byte between them was added.
    TBlockDigests take();

private:
    TRewriteSpan span_;
    qint64 at_;
    qint64 blockEnd_;
    qint64 to_;
    class THash;
    std::unique_ptr<THash> hash_;
    TBlockDigests digests_;
};

// Reads count bytes at offset of fd, past any stream's kept position. Raises EReadError naming
// fileName, also when the file ends before.
void ReadFully(int fd, qint64 offset, char *buffer, qint64 count, const QString &fileName);

// Digests the blocks of a content from the block end `from` to the block end `to`, read from
// fd, where the content's byte `from` lies at fdOffset. Raises EReadError naming fileName.
TBlockDigests DigestBlocksOf(int fd, qint64 fdOffset, const TRewriteSpan &span, qint64 from, qint64 to,
                             const QString &fileName);

enum class TRewriteContent {
    Old,   // exactly the old content
    New,   // exactly the new content
    Mixed, // some blocks old, the others new: a rewrite or its putting back was cut short
    Other, // neither: changed or replaced by someone else
};

// What the file read through fd holds, against the digests of the old content's blocks
// (oldDigests, one for each block end up to the old length) and the new content's.
// Raises EReadError naming fileName.
TRewriteContent ClassifyRewrittenFile(int fd, const TRewriteSpan &span, const TBlockDigests &oldDigests,
                                      const TBlockDigests &newDigests, const QString &fileName);
