#pragma once
// Texts that many records hold alike (one album's artist, album, genre, year, encoder...): a
// record keeps a pointer-sized handle to one immutable copy of the text and of its linguistic
// upper case, so that a catalogue of a million tracks holds each such text once. Handles may
// pass between threads; the shared copy is never changed.

#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QSharedData>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

// Linguistic upper case in the user's locale.
QString LinguisticUpper(const QString &text);
// Appends LinguisticUpper of text to out, in out's own storage where it has room: a record
// that keeps several upper-case texts in one allocation makes them without temporaries.
void AppendLinguisticUpper(QString &out, QStringView text);

class TSharedText {
public:
    TSharedText() = default;
    // An empty text needs no shared copy.
    explicit TSharedText(const QString &text);
    // The text with its upper case, for the texts that searches read.
    static TSharedText withUpper(const QString &text);

    const QString &text() const { return d_ ? d_->text : empty(); }
    // The linguistic upper case of text, made once when the handle was made withUpper; empty
    // otherwise.
    const QString &upper() const { return d_ ? d_->upper : empty(); }
    // Equal for handles of one shared copy (and for empty texts), so that a set of shared texts
    // can be told apart without reading them.
    const void *identity() const { return d_.constData(); }

private:
    struct Data : QSharedData {
        QString text;
        QString upper;
    };
    static const QString &empty();

    QExplicitlySharedDataPointer<Data> d_;
};

// Shares equal texts read from the database: one handle per distinct text, made with its upper
// case. A text is looked up by its stored UTF-8 bytes, so a text seen before costs neither a
// conversion nor an allocation. Rows read in order mostly repeat the texts of the row before
// (the tracks of an album): a caller that names the column (slot) of a text has the slot's last
// text compared first, which spares hashing it. A pool is used by one thread at a time; pools
// made with one TTextPool::TShared hold each text once between them, so that threads that build
// records side by side still share their texts.
class TTextPool {
public:
    // The texts of the pools made with it, in parts of their own under locks of their own, so
    // that threads looking texts up seldom wait for each other.
    class TShared {
    public:
        // The text of these bytes, made with makeShared() when no pool has made it yet. The
        // bytes may change in makeShared(). The key shares the stored copy of the bytes.
        template <class MakeShared>
        void textOf(QByteArrayView utf8, MakeShared makeShared, QByteArray &key, TSharedText &text)
        {
            TPart &part = parts_[qHash(utf8) % Parts];
            {
                std::lock_guard guard(part.mutex);
                const auto it = part.texts.constFind(QByteArray::fromRawData(utf8.data(), utf8.size()));
                if (it != part.texts.constEnd()) {
                    key = it.key();
                    text = it.value();
                    return;
                }
            }
            // Made outside the lock, the dearer part of a text's first sight; a text another
            // pool made meanwhile is taken instead.
            QByteArray copy = utf8.toByteArray();
            TSharedText made = makeShared();
            std::lock_guard guard(part.mutex);
            auto it = part.texts.constFind(copy);
            if (it == part.texts.constEnd())
                it = part.texts.insert(std::move(copy), std::move(made));
            key = it.key();
            text = it.value();
        }

    private:
        static constexpr std::size_t Parts = 16;
        struct alignas(64) TPart { // a cache line of its own for each lock
            std::mutex mutex;
            QHash<QByteArray, TSharedText> texts;
        };
        std::array<TPart, Parts> parts_;
    };

    // A pool of its own texts, or of texts shared with other pools.
    explicit TTextPool(std::shared_ptr<TShared> shared = std::make_shared<TShared>()) : shared_(std::move(shared)) {}

    // The handle of the text stored as utf8 in this slot; on first sight made of makeText(),
    // which must return the text those bytes read as.
    template <class MakeText>
    TSharedText text(std::size_t slot, QByteArrayView utf8, MakeText makeText)
    {
        if (utf8.isEmpty())
            return {};
        if (slot >= lastTexts_.size())
            lastTexts_.resize(slot + 1);
        TLast &last = lastTexts_[slot];
        if (last.key != utf8)
            shared_->textOf(
                utf8, [&] { return TSharedText::withUpper(makeText()); }, last.key, last.text);
        return last.text;
    }

private:
    struct TLast {
        QByteArray key; // shares the pool's copy of the bytes
        TSharedText text;
    };

    std::shared_ptr<TShared> shared_;
    std::vector<TLast> lastTexts_;
};
