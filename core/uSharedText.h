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
// case. A text is looked up
// by its stored UTF-8 bytes, so a text seen before costs neither a conversion nor an allocation.
class TTextPool {
public:
    // The handle of the text stored as utf8; on first sight made of makeText(), which must
    // return the text those bytes read as.
    template <class MakeText>
    TSharedText text(QByteArrayView utf8, MakeText makeText)
    {
        if (utf8.isEmpty())
            return {};
        const auto it = texts_.constFind(QByteArray::fromRawData(utf8.data(), utf8.size()));
        if (it != texts_.constEnd())
            return it.value();
        QByteArray key = utf8.toByteArray(); // before makeText, which may invalidate the bytes
        return add(std::move(key), makeText());
    }

    // The handle of the upper case alone of the text stored as utf8, as above.
    template <class MakeText>
    TSharedText upper(QByteArrayView utf8, MakeText makeText)
    {
        if (utf8.isEmpty())
            return {};
        const auto it = uppers_.constFind(QByteArray::fromRawData(utf8.data(), utf8.size()));
        if (it != uppers_.constEnd())
            return it.value();
        QByteArray key = utf8.toByteArray();
        const TSharedText shared(LinguisticUpper(makeText()));
        uppers_.insert(std::move(key), shared);
        return shared;
    }

private:
    TSharedText add(QByteArray key, const QString &text);

    QHash<QByteArray, TSharedText> texts_;
    QHash<QByteArray, TSharedText> uppers_; // apart: its handles hold the upper case as text
};
