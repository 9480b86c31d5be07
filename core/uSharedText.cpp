/*
 * Upper-cases text by the system locale's rules, with a short cut that shifts ASCII letters
 * directly where the locale allows it. Callers that write into their own buffers ask
 * UpperIsAsciiUpper first and then use the two Write functions. TSharedText keeps a text, and on
 * request its upper case, in one data block.
 */
#include "core/uSharedText.h"

#include <QLocale>

#include <algorithm>

namespace {

// The code of a character of any of QAnyStringView's encodings, a byte for UTF-8.
char16_t asciiCode(QChar c)
{
    return c.unicode();
}
char16_t asciiCode(char c)
{
    // Without the unsigned step, a byte such as 0xC3 would become 0xFFC3 where char is signed.
    return char16_t(static_cast<unsigned char>(c));
}

bool isAscii(QAnyStringView text)
{
    return text.visit(
        [](auto view) { return std::all_of(view.begin(), view.end(), [](auto c) { return asciiCode(c) < 0x80; }); });
}

QChar asciiUpper(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - ('a' - 'A')) : c;
}

// Only Turkish and Azerbaijani give ASCII letters a non-ASCII upper case (dotted I); elsewhere an
// ASCII text needs no call into the locale's case tables, which is the dearest step of loading a
// catalogue.
bool asciiUpperIsLinguistic(const QLocale &locale)
{
    const QLocale::Language language = locale.language();
    return language != QLocale::Turkish && language != QLocale::Azerbaijani;
}

} // namespace

QString LinguisticUpper(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QLocale locale = QLocale::system();
    if (!asciiUpperIsLinguistic(locale) || !isAscii(text))
        return locale.toUpper(text);
    // Looking for the first small letter avoids a copy when there is none. In "AB cd" it is at
    // index 3, and only the rest is rewritten.
    const auto firstSmall = std::find_if(text.begin(), text.end(), [](QChar c) { return asciiUpper(c) != c; });
    if (firstSmall == text.end())
        return text; // shared, not copied
    QString upper = text;
    std::transform(upper.begin() + (firstSmall - text.begin()), upper.end(),
                   upper.begin() + (firstSmall - text.begin()), asciiUpper);
    return upper;
}

void AppendLinguisticUpper(QString &out, QStringView text)
{
    if (text.isEmpty())
        return;
    const QLocale locale = QLocale::system();
    if (!asciiUpperIsLinguistic(locale) || !isAscii(text)) {
        out.append(locale.toUpper(text.toString()));
        return;
    }
    // Grows out once and fills the new end in place. The text must not be a view into out, because
    // resizing may move its buffer.
    const qsizetype start = out.size();
    out.resize(start + text.size());
    std::transform(text.begin(), text.end(), out.begin() + start, asciiUpper);
}

bool UpperIsAsciiUpper(std::initializer_list<QAnyStringView> texts)
{
    // When true, WriteAsciiUpper gives the same result as LinguisticUpper for each of the texts;
    // an empty text passes.
    return std::all_of(texts.begin(), texts.end(), [](QAnyStringView text) { return isAscii(text); })
           && asciiUpperIsLinguistic(QLocale::system());
}

void WriteAscii(QAnyStringView text, char16_t *out)
{
    // The buffer needs room for one unit per element of the view, and no terminator is written.
    // The text must be ASCII, or a UTF-8 character of several bytes would become several units.
    text.visit([&](auto view) {
        std::transform(view.begin(), view.end(), out, [](auto c) { return char16_t(asciiCode(c)); });
    });
}

void WriteAsciiUpper(QAnyStringView text, char16_t *out)
{
    text.visit([&](auto view) {
        std::transform(view.begin(), view.end(), out, [](auto c) { return asciiUpper(QChar(asciiCode(c))).unicode(); });
    });
}

TSharedText::TSharedText(const QString &text)
{
    // An empty text allocates nothing, so d_ has to be tested before use, as withUpper does.
    if (text.isEmpty())
        return;
    d_ = new Data;
    d_->text = text;
}

TSharedText TSharedText::withUpper(const QString &text)
{
    TSharedText shared(text);
    if (shared.d_)
        shared.d_->upper = LinguisticUpper(text);
    return shared;
}

const QString &TSharedText::empty()
{
    // Built at the first call and kept to the program's end, so the returned reference does not
    // dangle.
    static const QString none;
    return none;
}
