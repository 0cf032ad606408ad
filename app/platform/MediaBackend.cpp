/*
 * Sets a default in the process environment; a variable already set, even empty, wins.
 */
#include "app/platform/MediaBackend.h"

#include <QByteArray>
#include <QtGlobal>

namespace kavrit::platform {

void chooseMediaBackend()
{
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", QByteArrayLiteral("ffmpeg"));
}

} // namespace kavrit::platform
