#include "ui/uNameList.h"

#include "core/ResStrings.h"

namespace {

// Up to this many names are all listed; a longer list shows one less and the rest's count.
constexpr qsizetype kAllListedUpTo = 9;

} // namespace

QString FormatNameList(const QStringList &names)
{
    const qsizetype listed = names.size() <= kAllListedUpTo ? names.size() : kAllListedUpTo - 1;
    QString list;
    for (qsizetype i = 0; i < listed; ++i)
        list += names[i] + QStringLiteral("\r\n");
    if (listed < names.size())
        list += FormatText(TResourceManager::LoadString(QStringLiteral("MSG_FAILED_TO_DELETE_MORE")),
                           {double(names.size() - listed)});
    return list;
}
