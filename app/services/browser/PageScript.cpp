/*
 * Loads the page script from the Qt resources on first use and keeps that text.
 */
#include "app/services/browser/PageScript.h"

#include <QFile>

namespace kavrit {

QString PageScript::source()
{
    static const QString text = [] {
        QFile file(QStringLiteral(":/browser/page-script.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

} // namespace kavrit
