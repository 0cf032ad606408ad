/*
 * Polls process groups from a timer until they are gone or the deadline passes. start notes the
 * groups and schedules step, which re-arms itself while something lives; past the deadline it
 * calls killRemaining and ends one interval later. The entries and the running flag are reset
 * before finished is emitted, so a slot may start a new drain.
 */
#include "app/store/QuitDrain.h"

#include "app/services/chat/ChatTransport.h"
#include "app/services/sessions/SessionController.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace kavrit {

QuitDrain::QuitDrain(QObject *parent) : QObject(parent) {}

bool QuitDrain::isGroupAlive(qint64 group)
{
    // Ids up to 1 must not reach kill(): negated, 1 would address every process the caller may
    // signal, and 0 the caller's own group.
    if (group <= 1)
        return false;
    return ::kill(static_cast<pid_t>(-group), 0) == 0 || errno == EPERM;
}

void QuitDrain::noteGroups(Entry &entry) const
{
    if (!entry.session)
        return;
    for (qint64 group : entry.session->terminatingProcessGroups())
        if (group > 1)
            entry.groups.insert(group);
}

void QuitDrain::start(const QList<SessionController *> &sessions, const QDateTime &deadline)
{
    for (SessionController *s : sessions) {
        Entry entry{s, {}};
        noteGroups(entry);
        m_entries.push_back(std::move(entry));
    }
    // The earlier deadline wins: with 5 s left, a call asking for 3 s shortens the wait, one
    // asking for 8 s does not.
    if (!m_running || deadline < m_deadline)
        m_deadline = deadline;
    if (m_running)
        return;
    m_running = true;
    // The timer's context is the drain: no step runs once it is gone.
    QTimer::singleShot(0, this, &QuitDrain::step);
}

void QuitDrain::step()
{
    const bool anyAlive = std::any_of(m_entries.begin(), m_entries.end(), [](const Entry &e) {
        return std::any_of(e.groups.begin(), e.groups.end(), &QuitDrain::isGroupAlive)
               || (e.session && e.session->hasLiveProcessGroup());
    });
    if (!anyAlive) {
        m_running = false;
        m_entries.clear();
        emit finished(false);
        return;
    }
    if (QDateTime::currentDateTimeUtc() < m_deadline) {
        QTimer::singleShot(stepMs, this, &QuitDrain::step);
        return;
    }
    killRemaining();
    QTimer::singleShot(stepMs, this, [this] {
        m_running = false;
        m_entries.clear();
        emit finished(true);
    });
}

void QuitDrain::killRemaining()
{
    // The application's own group is spared below, or it would kill itself.
    const pid_t own = ::getpgrp();
    for (Entry &entry : m_entries) {
        if (SessionController *s = entry.session) {
            if (ChatTransport *transport = s->transport()) {
                transport->stop();
                continue;
            }
            if (s->isChat())
                continue;
            // Recorded on the session before noteGroups reads its groups back into the entry.
            if (const auto group = s->childProcessGroup(); group && *group > 1)
                s->addProcessGroup(*group);
            if (const auto group = s->foregroundProcessGroup(); group && *group > 1)
                s->addProcessGroup(*group);
            noteGroups(entry);
        }
        for (qint64 group : std::as_const(entry.groups))
            if (group > 1 && group != own)
                ::kill(static_cast<pid_t>(-group), SIGKILL);
    }
}

} // namespace kavrit
