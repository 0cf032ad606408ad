#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractScrollArea;

namespace kavrit {

// Reports whether a scroll area shows the end of its content, once at the start and then on
// every change.
class ChatScrollEdgeObserver : public QObject {
    Q_OBJECT
public:
    explicit ChatScrollEdgeObserver(QObject *parent = nullptr);
    void observe(QAbstractScrollArea *area);
    void detach();
    std::optional<bool> lastValue() const { return m_last; }
    void evaluate();

Q_SIGNALS:
    void atBottomChanged(bool atBottom);

private:
    QPointer<QAbstractScrollArea> m_area;
    QList<QMetaObject::Connection> m_connections;
    std::optional<bool> m_last;
};

} // namespace kavrit
