#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace kavrit {

// Knows where the agent CLIs are installed. The probing of the user's tools grows here; the
// application object creates one and hands its binary paths to the agent configuration.
class ToolsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QMap<QString, QString> binaryPaths READ binaryPaths NOTIFY binaryPathsChanged)
public:
    explicit ToolsManager(QObject *parent = nullptr);

    // Agent CLI id ("claude", "codex", "gemini") -> path of its executable.
    const QMap<QString, QString> &binaryPaths() const { return m_binaryPaths; }
    void setBinaryPaths(const QMap<QString, QString> &paths);

Q_SIGNALS:
    void binaryPathsChanged(const QMap<QString, QString> &paths);

private:
    QMap<QString, QString> m_binaryPaths;
};

} // namespace kavrit
