#include "core/uRecordBlock.h"

#include "platform/base/uProcessMemory.h"

#include <QArrayData>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using TTextData = QTypedArrayData<char16_t>;
constexpr std::size_t TextAlignment = alignof(TTextData::AlignmentDummy);

constexpr std::size_t alignUp(std::size_t value, std::size_t unit)
{
    return (value + unit - 1) / unit * unit;
}

std::atomic<std::size_t> gMappedBytes{0};

// The block's memory, counted while mapped.
class TCountedMemory {
public:
    explicit TCountedMemory(std::size_t bytes) : memory_(bytes) { gMappedBytes += memory_.size(); }
    ~TCountedMemory() { gMappedBytes -= memory_.size(); }
    TCountedMemory(TCountedMemory &&other) noexcept : memory_(std::move(other.memory_)) {}
    TCountedMemory(const TCountedMemory &) = delete;
    TCountedMemory &operator=(const TCountedMemory &) = delete;
    TCountedMemory &operator=(TCountedMemory &&other) noexcept
    {
        if (this != &other) {
            gMappedBytes -= memory_.size();
            memory_ = std::move(other.memory_);
        }
        return *this;
    }

    char *data() const { return memory_.data(); }
    std::size_t size() const { return memory_.size(); }

private:
    TMappedMemory memory_;
};

// The bytes a text takes in a block: Qt's header, the characters and a closing zero.
std::size_t blockBytesOf(qsizetype length)
{
    return alignUp(sizeof(QArrayData), TextAlignment)
           + alignUp(std::size_t(length + 1) * sizeof(char16_t), TextAlignment);
}

// The texts of a block lie one after the other from begin to end, each behind its header.
struct TTextRange {
    char *begin = nullptr;
    char *end = nullptr;

    // The first text at or after from whose header counts a holder beside the block; end if none.
    char *firstHeld(char *from) const
    {
        for (char *at = from; at < end;) {
            auto *header = reinterpret_cast<QArrayData *>(at);
            if (header->ref_.loadAcquire() != 1)
                return at;
            at += blockBytesOf(header->alloc);
        }
        return end;
    }
};

// Blocks whose records are gone while texts of theirs are still held, each with the text found
// held last time, which is likely to be so still and is looked at first.
class TLingeringBlocks {
public:
    void add(TCountedMemory memory, TTextRange texts, char *held)
    {
        std::lock_guard guard(mutex_);
        blocks_.push_back({std::move(memory), texts, held});
        count_.store(blocks_.size(), std::memory_order_relaxed);
    }

    // Gives back the blocks none of whose texts is held now.
    void sweep()
    {
        if (count_.load(std::memory_order_relaxed) == 0)
            return;
        std::vector<TCountedMemory> free;
        {
            std::lock_guard guard(mutex_);
            for (auto it = blocks_.begin(); it != blocks_.end();) {
                if (it->isHeld()) {
                    ++it;
                    continue;
                }
                free.push_back(std::move(it->memory));
                it = blocks_.erase(it);
            }
            count_.store(blocks_.size(), std::memory_order_relaxed);
        }
        // unmapped here, outside the lock
    }

    std::size_t size()
    {
        sweep();
        std::lock_guard guard(mutex_);
        return blocks_.size();
    }

private:
    struct TBlock {
        TCountedMemory memory;
        TTextRange texts;
        char *held;

        bool isHeld()
        {
            held = texts.firstHeld(held);
            if (held == texts.end)
                held = texts.firstHeld(texts.begin);
            return held != texts.end;
        }
    };

    std::mutex mutex_;
    std::vector<TBlock> blocks_;
    std::atomic<std::size_t> count_{0};
};

TLingeringBlocks &lingering()
{
    // Never destroyed: a text held by an object that the process destroys at its exit, after
    // this, still reads its block.
    static TLingeringBlocks *instance = new TLingeringBlocks;
    return *instance;
}

} // namespace

class TRecordBlock {
public:
    TRecordBlock(std::size_t records, std::size_t textBytes)
        : memory_(alignUp(records * sizeof(TMusicFileInfo), TextAlignment) + textBytes),
          records_(reinterpret_cast<TMusicFileInfo *>(memory_.data())), capacity_(records),
          limit_(memory_.data() + memory_.size())
    {
        texts_.begin = memory_.data() + alignUp(records * sizeof(TMusicFileInfo), TextAlignment);
        texts_.end = texts_.begin;
    }
    ~TRecordBlock()
    {
        for (std::size_t i = 0; i < count_; ++i)
            records_[i].~TMusicFileInfo();
        char *held = texts_.firstHeld(texts_.begin);
        if (held != texts_.end)
            lingering().add(std::move(memory_), texts_, held);
        lingering().sweep();
    }
    TRecordBlock(const TRecordBlock &) = delete;
    TRecordBlock &operator=(const TRecordBlock &) = delete;

    TMusicFileInfo *add()
    {
        if (count_ == capacity_)
            throw std::length_error("a record block is full");
        return new (&records_[count_++]) TMusicFileInfo;
    }

    // Where the characters of the next text go, behind its header; null where it has no room.
    char16_t *reserve(qsizetype length) const
    {
        if (std::size_t(limit_ - texts_.end) < blockBytesOf(length))
            return nullptr;
        return TTextData::dataStart(reinterpret_cast<QArrayData *>(texts_.end), TextAlignment);
    }

    // The texts whose characters were written where reserve said, one piece behind one header;
    // the block holds the piece for good.
    void commit(char16_t *characters, std::span<const qsizetype> lengths, std::span<QString> texts)
    {
        const qsizetype length = TTextMemory::JoinedLength(lengths);
        auto *header = new (texts_.end) QArrayData;
        header->flags = QArrayData::ArrayOptionDefault;
        header->alloc = length;
        // The block's own reference and one for each text: every text shares the header, and
        // the block's reference keeps each of them from being changed in place.
        const auto texted = std::count_if(lengths.begin(), lengths.end(), [](qsizetype part) { return part > 0; });
        header->ref_.storeRelaxed(1 + int(texted));
        qsizetype at = 0;
        for (std::size_t i = 0; i < lengths.size(); at += lengths[i] + 1, ++i) {
            characters[at + lengths[i]] = u'\0';
            if (lengths[i] > 0)
                texts[i] = QString(QString::DataPointer(static_cast<TTextData *>(header), characters + at, lengths[i]));
        }
        texts_.end += blockBytesOf(length);
    }

private:
    TCountedMemory memory_;
    TMusicFileInfo *records_;
    std::size_t capacity_;
    std::size_t count_ = 0;
    char *limit_;
    TTextRange texts_;
};

std::size_t RecordBlockTextBytes(std::span<const qsizetype> lengths)
{
    const qsizetype length = TTextMemory::JoinedLength(lengths);
    return length == 0 ? 0 : blockBytesOf(length);
}

TRecordBlockBuilder::TRecordBlockBuilder(std::size_t records, std::size_t textBytes)
    : block_(std::make_shared<TRecordBlock>(records, textBytes))
{
}

TRecordBlockBuilder::~TRecordBlockBuilder() = default;

IMusicFileInfo TRecordBlockBuilder::add()
{
    return IMusicFileInfo(block_, block_->add());
}

char16_t *TRecordBlockBuilder::reserve(qsizetype length)
{
    return block_->reserve(length);
}

void TRecordBlockBuilder::commit(char16_t *characters, std::span<const qsizetype> lengths, std::span<QString> texts)
{
    block_->commit(characters, lengths, texts);
}

std::size_t RecordBlockBytes()
{
    return gMappedBytes.load();
}

std::size_t LingeringRecordBlocks()
{
    return lingering().size();
}
