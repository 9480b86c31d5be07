#pragma once
// Texts that many records hold alike (one album's artist, album, genre, year, encoder...): a
// record keeps a pointer-sized handle to one immutable copy of the text and of its linguistic
// upper case, so that a catalogue of a million tracks holds each such text once. Handles may
// pass between threads; the shared copy is never changed.

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QHashFunctions>
#include <QSharedData>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <memory_resource>
#include <string_view>
#include <unordered_map>
#include <vector>

// Linguistic upper case in the user's locale.
QString LinguisticUpper(const QString &text);
// Appends LinguisticUpper of text to out, in out's own storage where it has room: a record
// that keeps several upper-case texts in one allocation makes them without temporaries.
void AppendLinguisticUpper(QString &out, QStringView text);
// Whether LinguisticUpper of each text is the text with its small ASCII letters made capitals,
// as WriteAsciiUpper writes it: for ASCII texts, outside the locales that give ASCII letters
// another upper case.
bool UpperIsAsciiUpper(std::initializer_list<QAnyStringView> texts);
// Writes an ASCII text to out (text.size() characters).
void WriteAscii(QAnyStringView text, char16_t *out);
// Writes an ASCII text with its small letters made capitals to out (text.size() characters).
void WriteAsciiUpper(QAnyStringView text, char16_t *out);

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

// Memory that a pass over many rows keeps for its look-ups until it ends, in chunks of its own:
// many small keys and nodes freed one by one at the end of a load would leave holes among the
// texts made meanwhile, which the heap gives back to the system only with whole pages; whole
// chunks it can.
class TPassMemory : public std::pmr::monotonic_buffer_resource {
public:
    TPassMemory() : std::pmr::monotonic_buffer_resource(FirstChunk) {}

private:
    static constexpr std::size_t FirstChunk = 4096; // a pass over a single row takes little
};

// Shares equal texts read from the database: one handle per distinct text, made with its upper
// case. A text is looked up by its stored UTF-8 bytes, so a text seen before costs neither a
// conversion nor an allocation. Rows read in order mostly repeat the texts of the row before
// (the tracks of an album): a caller that names the column (slot) of a text has the slot's last
// text compared first, which spares hashing it.
class TTextPool {
public:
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
        const std::string_view bytes(utf8.data(), std::size_t(utf8.size()));
        if (last.key == bytes)
            return last.text;
        auto it = texts_.find(bytes);
        if (it == texts_.end()) {
            const std::string_view key = keep(bytes); // before makeText, which may invalidate the bytes
            it = texts_.emplace(key, TSharedText::withUpper(makeText())).first;
        }
        last = TLast{it->first, it->second};
        return last.text;
    }

private:
    struct TLast {
        std::string_view key; // the pool's copy of the bytes
        TSharedText text;
    };
    // Qt's hash of bytes, which the processor's own instructions compute where it has them.
    struct TBytesHash {
        std::size_t operator()(std::string_view bytes) const
        {
            return qHash(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        }
    };

    // A copy of the bytes in the pool's memory.
    std::string_view keep(std::string_view bytes)
    {
        auto *copy = static_cast<char *>(memory_.allocate(bytes.size(), 1));
        std::copy(bytes.begin(), bytes.end(), copy);
        return {copy, bytes.size()};
    }

    TPassMemory memory_; // before the texts, whose keys and nodes it holds
    std::pmr::unordered_map<std::string_view, TSharedText, TBytesHash> texts_{&memory_};
    std::vector<TLast> lastTexts_;
};
