#pragma once

#include "core/shell/HexColor.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace kavrit {

// A folder the user works in.
struct Project {
    QUuid id;
    QString name;
    QString path;
    qint64 colorIndex = 0;
    std::optional<QString> customColorHex;

    // The ten project colours in order.
    static const std::array<Rgb, 10> &palette();
    // The custom colour when it parses, else the palette entry colorIndex modulo 10.
    Rgb rgb() const;

    bool operator==(const Project &) const = default;
};

size_t qHash(const Project &project, size_t seed = 0);

QJsonObject toJson(const Project &project);
std::optional<Project> projectFromJson(const QJsonObject &object);

// What runs in a session.
enum class SessionKind { claude, codex, gemini, shell, service, custom };

namespace SessionKinds {
const std::array<SessionKind, 6> &all();
QString toRaw(SessionKind kind);
std::optional<SessionKind> fromRaw(const QString &raw);  // exact, case-sensitive
bool isAgent(SessionKind kind);
bool isBuiltInAgent(SessionKind kind);
} // namespace SessionKinds

// Hashed by raw value.
size_t qHash(SessionKind kind, size_t seed = 0);

// The live state of a session; never persisted.
struct SessionStatus {
    enum class Case { failed, ready, working, waiting, idle, done };

    Case value = Case::ready;
    qint32 exitCode = 0;  // meaningful for failed only

    static SessionStatus failed(qint32 code) { return {Case::failed, code}; }
    static SessionStatus ready() { return {Case::ready, 0}; }
    static SessionStatus working() { return {Case::working, 0}; }
    static SessionStatus waiting() { return {Case::waiting, 0}; }
    static SessionStatus idle() { return {Case::idle, 0}; }
    static SessionStatus done() { return {Case::done, 0}; }

    bool isFailed() const { return value == Case::failed; }

    bool operator==(const SessionStatus &other) const
    {
        return value == other.value && (value != Case::failed || exitCode == other.exitCode);
    }
};

// Repository-search categories of the discover page.
enum class RepoCategory { trending, agents, mcp, llm, skills, devtools };

size_t qHash(RepoCategory category, size_t seed = 0);

namespace RepoCategories {
const std::array<RepoCategory, 6> &all();
QString toRaw(RepoCategory category);
std::optional<RepoCategory> fromRaw(const QString &raw);
} // namespace RepoCategories

} // namespace kavrit
