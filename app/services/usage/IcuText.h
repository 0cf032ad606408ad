#pragma once

#include <QLocale>
#include <QString>

#include <unicode/locid.h>
#include <unicode/unistr.h>

// Between Qt's strings and locales and ICU's, for the usage pages' number and date texts.
namespace kavrit::IcuText {

inline icu::Locale locale(const QLocale &locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

inline icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

inline QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace kavrit::IcuText
