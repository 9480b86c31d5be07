#pragma once
// Texts that many records hold alike (one album's artist, album, genre, year, encoder...): a
// record keeps a pointer-sized handle to one immutable copy of the text and of its linguistic
// upper case, so that a catalogue of a million tracks holds each such text once. Handles may
// pass between threads; the shared copy is never changed.

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QSharedData>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <memory>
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

// Copies of bytes kept as long as their keeper, in chunks of its own: many small keys freed one
// by one at the end of a load would leave holes among the texts made meanwhile, which the heap
// can give back to the system only with whole pages; whole chunks it can.
class TKeptBytes {
public:
    // A copy of the bytes, shared with the keeper (a raw byte array: no allocation of its own).
    QByteArray keep(QByteArrayView bytes);

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t chunkSize_ = 0;
    std::size_t used_ = 0;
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
        return slotted(lastTexts_, slot, utf8,
                       [&] { return entry(utf8, [&] { return TSharedText::withUpper(makeText()); }); });
    }

private:
    using TTexts = QHash<QByteArray, TSharedText>;
    struct TLast {
        QByteArray key; // shares the pool's copy of the bytes
        TSharedText text;
    };

    // The entry of the bytes, made with makeShared() when missing.
    template <class MakeShared>
    TTexts::const_iterator entry(QByteArrayView utf8, MakeShared makeShared)
    {
        const auto it = texts_.constFind(QByteArray::fromRawData(utf8.data(), utf8.size()));
        if (it != texts_.constEnd())
            return it;
        QByteArray key = keys_.keep(utf8); // before makeShared, which may invalidate the bytes
        return texts_.insert(std::move(key), makeShared());
    }

    template <class FindEntry>
    static TSharedText slotted(std::vector<TLast> &lasts, std::size_t slot, QByteArrayView utf8, FindEntry findEntry)
    {
        if (utf8.isEmpty())
            return {};
        if (slot >= lasts.size())
            lasts.resize(slot + 1);
        TLast &last = lasts[slot];
        if (last.key == utf8)
            return last.text;
        const TTexts::const_iterator it = findEntry();
        last = TLast{it.key(), it.value()};
        return last.text;
    }

    TKeptBytes keys_; // before the texts, whose keys it holds
    TTexts texts_;
    std::vector<TLast> lastTexts_;
};
