#pragma once

#include <QString>
#include <QStringList>

namespace kavrit::platform {

// The folders that hold the program's own files (the data folder, the settings folder, the
// caches, the runtime folder). What is in them is the user's alone, whatever the umask:
// files the checked writer makes or replaces there are 0600 (an owner's execute bit kept),
// and the folders it writes into, up to the one named here, 0700.
namespace OwnFolders {

// Adds a folder (an absolute path); adding it again changes nothing. Any thread.
void add(const QString &folder);
// Whether `path` lies inside one of the folders, and which (empty when none).
QString holding(const QString &path);
// The folders from the file's up to the own folder that holds it lose group and other access
// (one made since the start with the umask's modes). Nothing for a file outside them.
void narrowFoldersOf(const QString &file);

// Takes group and other access away from the folder and everything below it, never through a
// link (a link's target may be anyone's). Answers how many entries were narrowed.
int narrow(const QString &folder);

// The first entry below the folder, at any depth, that belongs to another user: a link
// included, never followed. Empty when every entry is the user's.
QString othersEntry(const QString &folder);

// The file system's clock now, in nanoseconds since 1970: a file made from now on is stamped
// no earlier.
qint64 fileClockNow();

// Removes what saves cut short left below the folder: "<name>.<ext>.XXXXXX", the checked
// writer's temporary files, last changed before `madeBefore` (`fileClockNow` as the run
// began): a save of this run still under way is never one of them, so the sweep may run on
// any thread while the program writes.
int removeCutShortSaves(const QString &folder, qint64 madeBefore);

} // namespace OwnFolders
} // namespace kavrit::platform
