#pragma once

#include "core/shell/HexColor.h"

#include <QWidget>

class QLineEdit;

namespace kavrit {

// The compact free-colour picker: a saturation/brightness field tinted with the hue, a hue
// bar, and a swatch with a six-digit hex field. It edits the caller's three values, signals
// every live change and every finished one (the end of a drag, an accepted hex value).
class SpectrumColorPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 116;
    static constexpr int hueHeight = 14;

    explicit SpectrumColorPicker(Hsb value = {}, QWidget *parent = nullptr);

    Hsb value() const { return m_value; }
    // The caller's change; the hex text follows unless the field has focus.
    void setValue(const Hsb &value);
    QString hexString() const;
    QString hexText() const;
    bool isDraggingField() const { return m_draggingSB; }
    bool isDraggingHue() const { return m_draggingHue; }
    QLineEdit *hexField() const { return m_hex; }
    QRect fieldRect() const;
    QRect hueRect() const;
    // Applies the hex text when it differs from the current colour and reads as one.
    void commitHex();

    QSize sizeHint() const override { return {206, fieldHeight + 10 + hueHeight + 10 + 28}; }

Q_SIGNALS:
    void changed();
    void committed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dragTo(const QPointF &point);
    void syncHexText();

    Hsb m_value;
    bool m_draggingSB = false;
    bool m_draggingHue = false;
    QLineEdit *m_hex;
};

} // namespace kavrit
