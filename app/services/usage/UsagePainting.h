#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPainter;
class QRectF;

// Small drawing helpers shared by the trace panel and the cost page.
namespace kavrit::UsagePainting {

// A label in a font and a text colour.
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// Sets the font and the text colour of a label of any kind.
void style(QLabel *label, const QFont &font, const QColor &color);
// A rounded rectangle filled, and outlined one point wide when `stroke` is valid.
void roundedPanel(QPainter &painter, const QRectF &rect, double radius, const QColor &fill, const QColor &stroke = {});

} // namespace kavrit::UsagePainting
