#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kavrit::sessions {

// What runs in a session, in the order and with the cases of the application's session kind.
enum class SessionKind { claude, codex, gemini, shell, service, custom };

// claude, codex, gemini and custom agents.
bool isAgent(SessionKind kind);
// claude, codex and gemini.
bool isBuiltInAgent(SessionKind kind);

// The live state of a session, shaped like the application's session status.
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

    bool operator==(const SessionStatus &other) const
    {
        return value == other.value && (value != Case::failed || exitCode == other.exitCode);
    }
};

// What an agent is doing, as its hook events or transcript tell; optional where unknown.
enum class AgentPhase { running, awaitingApproval, turnEnded };

// One-line form of a text cut to `limit` characters with "…": line feeds and tabs become
// spaces, runs of spaces collapse, a cut goes back to a space in the second half.
QString squeeze(const QString &text, int limit);

// Number of user-perceived characters.
int graphemeCount(const QString &text);
// The first `count` user-perceived characters.
QString graphemePrefix(const QString &text, int count);

} // namespace kavrit::sessions
