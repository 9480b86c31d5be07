#include "core/uRecordBlock.h"

#include "platform/base/uProcessMemory.h"

#include <QArrayData>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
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

private:
    TMappedMemory memory_;
};

// The bytes a text takes in a block: Qt's header, the characters and a closing zero.
std::size_t blockBytesOf(qsizetype length)
{
    return alignUp(sizeof(QArrayData), TextAlignment)
           + alignUp(std::size_t(length + 1) * sizeof(char16_t), TextAlignment);
}

std::size_t blockBytesOf(const QString &text)
{
    return text.isEmpty() ? 0 : blockBytesOf(text.size());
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

class TRecordBlock {
public:
    TRecordBlock(std::size_t records, std::size_t textBytes)
        : memory_(alignUp(records * sizeof(TMusicFileInfo), TextAlignment) + textBytes),
          records_(reinterpret_cast<TMusicFileInfo *>(memory_.data()))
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

    TMusicFileInfo *add(TMusicFileInfo &&record) { return new (&records_[count_++]) TMusicFileInfo(std::move(record)); }

    // An equal text whose characters lie in the block, which holds them for good.
    QString keep(const QString &text)
    {
        if (text.isEmpty())
            return text;
        auto *header = new (texts_.end) QArrayData;
        header->ref_.storeRelaxed(2); // the block's own reference and the returned text's
        header->flags = QArrayData::ArrayOptionDefault;
        header->alloc = text.size();
        char16_t *characters = TTextData::dataStart(header, TextAlignment);
        const auto *source = reinterpret_cast<const char16_t *>(text.constData());
        std::copy(source, source + text.size(), characters);
        characters[text.size()] = u'\0';
        texts_.end += blockBytesOf(text.size());
        return QString(QString::DataPointer(static_cast<TTextData *>(header), characters, text.size()));
    }

private:
    TCountedMemory memory_;
    TMusicFileInfo *records_;
    std::size_t count_ = 0;
    TTextRange texts_;
};

} // namespace

TMusicFileList MoveIntoRecordBlock(TMusicFileList records)
{
    const auto movable = [](const IMusicFileInfo &record) { return record && record.use_count() == 1; };
    std::size_t count = 0;
    std::size_t textBytes = 0;
    for (const IMusicFileInfo &record : records) {
        if (!movable(record))
            continue;
        ++count;
        record->visitOwnTexts([&](const QString &text) { textBytes += blockBytesOf(text); });
    }
    if (count == 0)
        return records;
    const auto block = std::make_shared<TRecordBlock>(count, textBytes);
    for (IMusicFileInfo &record : records) {
        if (!movable(record))
            continue;
        TMusicFileInfo *moved = block->add(std::move(*record));
        record = IMusicFileInfo(block, moved);
        moved->replaceOwnTexts([&](const QString &text) { return block->keep(text); });
    }
    return records;
}

std::size_t RecordBlockBytes()
{
    return gMappedBytes.load();
}

std::size_t LingeringRecordBlocks()
{
    return lingering().size();
}
