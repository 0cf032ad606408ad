#pragma once

#include "core/shell/SessionModels.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kavrit {

// The agent configuration service: which models each agent CLI offers. The full service
// (settings pages, CLI config files, model discovery) grows around this.
class AgentConfigService : public QObject {
    Q_OBJECT
public:
    explicit AgentConfigService(QObject *parent = nullptr);

    // The model ids offered for a kind; empty for shell, service and custom.
    QStringList models(SessionKind kind) const;
    void setInstalledModels(SessionKind kind, const QStringList &models);

    // For the claude and gemini CLIs of the map (CLI id -> executable path): when the
    // executable's fingerprint (path, size, modification time) changed, refreshes that CLI's
    // installed model list. Other entries are skipped.
    void refreshInstalledModels(const QMap<QString, QString> &binaryPaths);

Q_SIGNALS:
    void modelsChanged();

private:
    struct Fingerprint {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Fingerprint &) const = default;
    };

    QHash<QString, QStringList> m_models;   // by kind raw value
    QHash<QString, Fingerprint> m_fingerprints;
};

} // namespace kavrit
