#pragma once

#include "core/chat/InstalledModels.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// Scans the installed Claude and Gemini CLIs for model slugs off the GUI thread, again only
// when a file's fingerprint (path after links, size, modification time) changed.
class InstalledModelsScanner : public QObject {
    Q_OBJECT
public:
    enum class Agent { claude, gemini };
    Q_ENUM(Agent)

    static constexpr int claudeMinimumOccurrences = 3;

    explicit InstalledModelsScanner(QObject *parent = nullptr);

    // The fingerprints of the last scans, for the caller to keep across runs.
    void setKnown(Agent agent, const std::optional<InstalledModels::Fingerprint> &fingerprint);
    std::optional<InstalledModels::Fingerprint> known(Agent agent) const;

    // `path` is the CLI's executable (Claude) or its entry file (Gemini: the folder holding it is
    // scanned). Answers whether a scan was started; `scanned` follows when it finishes.
    bool refresh(Agent agent, const QString &path);

Q_SIGNALS:
    void scanned(kavrit::InstalledModelsScanner::Agent agent, const kavrit::InstalledModels::Fingerprint &fingerprint,
                 const QStringList &slugs);

private:
    std::optional<InstalledModels::Fingerprint> m_known[2];
};

} // namespace kavrit

Q_DECLARE_METATYPE(kavrit::InstalledModels::Fingerprint)
