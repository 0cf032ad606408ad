#pragma once

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kavrit::UsagePage {

// The frame of the usage pages: a scroll area over the window's own ground filling `page`,
// its content at most 700 pt wide, padded 28 and centred in the width. Returns the content's
// stack (spacing 22); `canvasName` names the scrolled widget.
QVBoxLayout *frame(QWidget *page, const QString &canvasName, QScrollArea **scroll = nullptr);

} // namespace kavrit::UsagePage
