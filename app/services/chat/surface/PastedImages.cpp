/*
 * Sends text to the application's clipboard, skipping empty text and a null clipboard object.
 */
#include "app/services/chat/surface/PastedImages.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kavrit {

void copyToPasteboard(const QString &text)
{
    if (text.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace kavrit
