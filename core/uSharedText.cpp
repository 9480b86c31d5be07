#include "core/uSharedText.h"

#include <QLocale>

namespace {

// The upper case of an ASCII text; false for any other text. A text without small letters is
// shared, not copied.
bool asciiUpper(const QString &text, QString &upper)
{
    const QChar *p = text.constData();
    const qsizetype n = text.size();
    qsizetype firstSmall = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i].unicode() >= 0x80)
            return false;
        if (firstSmall < 0 && p[i] >= QLatin1Char('a') && p[i] <= QLatin1Char('z'))
            firstSmall = i;
    }
    upper = text;
    if (firstSmall < 0)
        return true;
    QChar *q = upper.data();
    for (qsizetype i = firstSmall; i < n; ++i)
        if (q[i] >= QLatin1Char('a') && q[i] <= QLatin1Char('z'))
            q[i] = QChar(q[i].unicode() - ('a' - 'A'));
    return true;
}

} // namespace

QString LinguisticUpper(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QLocale locale = QLocale::system();
    // Only Turkish and Azerbaijani give ASCII letters a non-ASCII upper case (dotted I);
    // elsewhere an ASCII text needs no call into the locale's case tables, which is the
    // dearest step of loading a catalogue.
    const QLocale::Language language = locale.language();
    QString upper;
    if (language != QLocale::Turkish && language != QLocale::Azerbaijani && asciiUpper(text, upper))
        return upper;
    return locale.toUpper(text);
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

TSharedText TTextPool::add(QByteArray key, const QString &text)
{
    const TSharedText shared = TSharedText::withUpper(text);
    texts_.insert(std::move(key), shared);
    return shared;
}
