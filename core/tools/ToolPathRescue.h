#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kavrit {

// Finding the folders that hold agent CLIs installed outside the system PATH (node version
// managers, per-user package managers) and putting them onto a PATH. Pure: the folder
// listing and the executable test are handed in.
namespace ToolPathRescue {

using Lister = std::function<QStringList(const QString &folder)>;
using HostTest = std::function<bool(const QString &folder, const QString &executable)>;

// Candidate folders, most likely first: every installed node version of nvm and fnm (newest
// version first), then the fixed per-user and system folders.
QStringList candidates(const QString &home, const Lister &versions);

// The executables looked for, in order: "claude", "codex", "gemini".
const QStringList &binaries();

// The candidates, in order and without repeats, for which `hosts` is true for at least one
// of the binaries.
QStringList hosting(const QStringList &candidates, const HostTest &hosts);

// The folders not among the components of a PATH value (empty components ignored).
QStringList missing(const QStringList &folders, const QString &path);

// The environment (KEY=VALUE entries) with the folders added to the end of its PATH; a
// missing PATH entry is appended with the standard system folders in front.
QStringList appending(const QStringList &folders, const QStringList &environment);

// Shell text (sh, bash, zsh) that appends each folder to PATH unless it is already there,
// ending in "export PATH; " so a command can follow. Folders are single-quoted.
QString shellPrelude(const QStringList &folders);

// Compares two texts with runs of digits taken as numbers ("9" < "10" < "v22.1.0").
// Negative, zero or positive.
int numericCompare(const QString &a, const QString &b);

} // namespace ToolPathRescue
} // namespace kavrit
