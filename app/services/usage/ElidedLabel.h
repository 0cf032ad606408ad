#pragma once

#include <QLabel>

namespace kavrit {

// A one-line label that shortens its text to the width it gets, in the given place, and
// shows the whole text as its tooltip while it is shortened (or always, when asked).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // The tooltip: the full text whenever it is set this way, shortened or not.
    void setFixedToolTip(const QString &tip);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    QString m_full;
    Qt::TextElideMode m_mode;
    bool m_fixedTip = false;
};

} // namespace kavrit
