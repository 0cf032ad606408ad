#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::RevozevEnvironment {

// The environment of the agent CLIs a run starts: the captured login-shell environment alone
// when there is one, else the program's own, each a list of KEY=VALUE entries (entries
// without "=" are skipped, a later entry wins); then colour and git prompts are switched off
// so worker output stays plain and git never waits for a password.
QMap<QString, QString> worker(const std::optional<QStringList> &captured, const QStringList &own);

} // namespace kavrit::RevozevEnvironment
