#include "core/uSharedText.h"

#include <QLocale>

#include <algorithm>

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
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
    const qsizetype start = out.size();
    out.resize(start + text.size());
    std::transform(text.begin(), text.end(), out.begin() + start, asciiUpper);
}

bool UpperIsAsciiUpper(std::initializer_list<QStringView> texts)
{
    return std::all_of(texts.begin(), texts.end(), [](QStringView text) { return isAscii(text); })
           && asciiUpperIsLinguistic(QLocale::system());
}

void WriteAsciiUpper(QStringView text, char16_t *out)
{
    std::transform(text.begin(), text.end(), out, [](QChar c) { return asciiUpper(c).unicode(); });
}

TSharedText::TSharedText(const QString &text)
{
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
    static const QString none;
    return none;
}
