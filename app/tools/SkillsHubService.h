#pragma once

#include <QObject>

namespace kavrit {

// The catalogue of agent skills the user can browse and install; it grows here.
class SkillsHubService : public QObject {
    Q_OBJECT
public:
    explicit SkillsHubService(QObject *parent = nullptr);
};

} // namespace kavrit
