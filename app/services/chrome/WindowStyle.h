#pragma once

#include <QProxyStyle>

namespace kavrit {

// Fusion, whose icons for the tool and menu bars' overflow buttons are read only when one
// is first drawn. Fusion reads them as PNG files when the menu bar is made, and Qt's image
// reader then loads every image-format plugin on the system to ask which reads PNG: a
// dozen milliseconds of start-up for a button that shows only when the menus overflow.
// Disabled text is not etched: the etch's light copy would stand out brighter on the dark
// ground than the enabled text beside it. A menu's separator is drawn in the text's colour,
// faint: Fusion darkens the ground for it, which on a near-black menu leaves no line at all.
class WindowStyle : public QProxyStyle {
public:
    WindowStyle();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};

} // namespace kavrit
