#pragma once

#include <QObject>

namespace kavrit {

// The discover page's repository search; it grows here.
class DiscoverService : public QObject {
    Q_OBJECT
public:
    explicit DiscoverService(QObject *parent = nullptr);
};

// The news feed shown beside discover; it grows here.
class NewsService : public QObject {
    Q_OBJECT
public:
    explicit NewsService(QObject *parent = nullptr);
};

} // namespace kavrit
