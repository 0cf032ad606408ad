/*
 * Keeps favourites and visited pages as lists in memory, read once at construction, and writes a
 * changed list back whole as compact JSON. A change to the favourites is announced and its write
 * queued at once, while visits gather behind a restartable timer. The bytes are built on the
 * caller's thread before a one-thread pool writes them, so the worker never touches the lists.
 * Chrome's bookmarks and history are read by a task on the global pool and swapped in on the
 * application's thread. Suggestions draw on all four lists.
 */
#include "app/services/browser/BrowserLibraryService.h"

#include "app/base/KeepAside.h"
#include "app/services/browser/ChromeHistory.h"
#include "core/browser/ChromeLibrary.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace kavrit {

BrowserLibraryService::BrowserLibraryService(const QString &folder, const QString &home, QObject *parent)
    : QObject(parent),
      m_favoritesPath(folder + QStringLiteral("/browser-favorites.json")),
      m_historyPath(folder + QStringLiteral("/browser-history.json")),
      m_home(home)
{
    QDir().mkpath(folder);
    m_writer.setMaxThreadCount(1);
    m_historyTimer.setSingleShot(true);
    m_historyTimer.setInterval(historySaveDelayMs);
    connect(&m_historyTimer, &QTimer::timeout, this, &BrowserLibraryService::saveHistory);
    m_favorites = load<BrowserFavorite>(m_favoritesPath, browserFavoritesFromJson);
    m_history = load<BrowserVisit>(m_historyPath, browserVisitsFromJson);
}

// A history save still waiting on the timer is queued first, then the wait lets the queued writes
// finish. Without it the visits of the last two seconds would be lost.
BrowserLibraryService::~BrowserLibraryService()
{
    if (m_historyTimer.isActive())
        saveHistory();
    m_writer.waitForDone();
}

// Gives an empty list for a file that is absent, cannot be opened or does not decode. Only the
// last case moves the file aside.
template<typename T>
QList<T> BrowserLibraryService::load(const QString &path, std::optional<QList<T>> (*decode)(const QByteArray &))
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    if (const auto decoded = decode(bytes))
        return *decoded;
    // Keep what did not decode instead of overwriting it with an empty list at the next save.
    const QString kept = keepFileAside(path);
    if (!kept.isEmpty()) {
        m_keptAside.append(kept);
        // Queued because this runs inside the constructor, when nobody can have connected to the
        // signal yet. Code that connects later still finds the name in keptAside().
        QMetaObject::invokeMethod(this, [this, path, kept] { emit fileKeptAside(path, kept); }, Qt::QueuedConnection);
    }
    return {};
}

// Queues one write and reports its outcome through the event loop of this object's thread. flush()
// can therefore return with the file written but saved() not yet emitted.
void BrowserLibraryService::write(const QString &path, const QByteArray &bytes, bool history)
{
    QPointer<BrowserLibraryService> self(this);
    m_writer.start([path, bytes, history, self] {
        const platform::WriteOutcome outcome = platform::writeFileAtomically(path, bytes);
        if (self)
            QMetaObject::invokeMethod(self, [self, path, outcome, history] {
                if (!self)
                    return;
                emit self->saved(path, outcome);
                if (history)
                    emit self->historySaved();
            }, Qt::QueuedConnection);
    });
}

void BrowserLibraryService::saveFavorites()
{
    write(m_favoritesPath, QJsonDocument(toJson(m_favorites)).toJson(QJsonDocument::Compact), false);
}

void BrowserLibraryService::saveHistory()
{
    write(m_historyPath, QJsonDocument(toJson(m_history)).toJson(QJsonDocument::Compact), true);
}

// The path must match one of the two stored paths exactly, as the one sent with saved() does; any
// other text does nothing.
void BrowserLibraryService::saveAgain(const QString &path)
{
    if (path == m_favoritesPath)
        saveFavorites();
    else if (path == m_historyPath)
        saveHistory();
}

void BrowserLibraryService::flush()
{
    if (m_historyTimer.isActive()) {
        // Stopped so that the timer does not fire later and write the same list a second time.
        m_historyTimer.stop();
        saveHistory();
    }
    m_writer.waitForDone();
}

namespace {

bool isWebAddress(const QString &url)
{
    return url.startsWith(u"http://") || url.startsWith(u"https://");
}

} // namespace

void BrowserLibraryService::recordVisit(const QString &url, const std::optional<QString> &title)
{
    if (!isWebAddress(url))
        return;
    m_history = BrowserHistoryLog::recording(m_history, url, title, QDateTime::currentDateTimeUtc());
    // Each visit restarts the full delay: visits at 0, 1.5 and 3 seconds give one write at about 5
    // seconds.
    m_historyTimer.start();  // a burst of visits makes one write
}

bool BrowserLibraryService::isFavorite(const QString &url) const
{
    return std::any_of(m_favorites.begin(), m_favorites.end(), [&](const BrowserFavorite &f) { return f.url == url; });
}

// Looks for an existing entry before checking the address, so a favourite already in the list can
// be removed whatever its scheme. A refused address changes nothing and emits nothing.
void BrowserLibraryService::toggleFavorite(const QString &url, const std::optional<QString> &title)
{
    const auto it = std::find_if(m_favorites.begin(), m_favorites.end(), [&](const BrowserFavorite &f) { return f.url == url; });
    if (it != m_favorites.end()) {
        m_favorites.erase(it);
    } else {
        if (!isWebAddress(url))
            return;
        QString name = title.value_or(QString());
        if (name.isEmpty()) {
            const QUrl parsed(url);
            name = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : url;
        }
        m_favorites.append(BrowserFavorite{QUuid::createUuid(), url, name, std::nullopt, QDateTime::currentDateTimeUtc()});
    }
    emit favoritesChanged();
    saveFavorites();
}

void BrowserLibraryService::removeFavorite(const QUuid &id)
{
    m_favorites.removeIf([&](const BrowserFavorite &f) { return f.id == id; });
    emit favoritesChanged();
    saveFavorites();
}

void BrowserLibraryService::moveFavorite(const QUuid &id, const std::optional<QString> &folder)
{
    const auto it = std::find_if(m_favorites.begin(), m_favorites.end(), [&](const BrowserFavorite &f) { return f.id == id; });
    if (it == m_favorites.end())
        return;
    // An empty folder name counts as no folder, so the favourite goes back to the top level.
    it->folder = folder && !folder->isEmpty() ? folder : std::nullopt;
    emit favoritesChanged();
    saveFavorites();
}

// Folders exist only as names on favourites, so renaming "A" to an existing "B" merges the two.
void BrowserLibraryService::renameFolder(const QString &from, const QString &to)
{
    const QString name = to.trimmed();
    if (name.isEmpty() || name == from)
        return;
    for (BrowserFavorite &f : m_favorites) {
        if (f.folder == from)
            f.folder = name;
    }
    emit favoritesChanged();
    saveFavorites();
}

// The favourites of the folder are kept and only lose their folder name.
void BrowserLibraryService::deleteFolder(const QString &name)
{
    for (BrowserFavorite &f : m_favorites) {
        if (f.folder == name)
            f.folder.reset();
    }
    emit favoritesChanged();
    saveFavorites();
}

// Names are told apart by exact text but sorted without regard to case, so "Work" and "work" are
// both listed, next to each other.
QStringList BrowserLibraryService::folders() const
{
    QStringList names;
    QSet<QString> seen;
    for (const BrowserFavorite &f : m_favorites) {
        if (f.folder && !seen.contains(*f.folder)) {
            seen.insert(*f.folder);
            names.append(*f.folder);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

QList<BrowserSuggestion> BrowserLibraryService::suggestions(const QString &typed) const
{
    return BrowserSuggest::suggestions(typed, m_favorites, m_chromeBookmarks, m_history, m_chromeHistory,
                                       QDateTime::currentDateTimeUtc(), 8);
}

// Does nothing while a read is running or while the last one is under 300 seconds old: at 299
// seconds it returns, at 300 it reads again.
void BrowserLibraryService::refreshChromeIfNeeded()
{
    if (m_chromeLoading)
        return;
    if (m_chromeLoadedAt && m_chromeLoadedAt->secsTo(QDateTime::currentDateTimeUtc()) < chromeRefreshSeconds)
        return;
    // Set before the task starts, so a second call in the meantime does not start another read.
    m_chromeLoading = true;
    const QStringList profiles = ChromeLibrary::defaultProfiles(m_home);
    QPointer<BrowserLibraryService> self(this);
    QThreadPool::globalInstance()->start([self, profiles] {
        QList<ChromeBookmark> bookmarks;
        QList<BrowserVisit> history;
        // The first profile that exists is read: Chrome's, else Chromium's.
        for (const QString &profile : profiles) {
            if (!QFileInfo(profile).isDir())
                continue;
            QFile file(profile + QStringLiteral("/Bookmarks"));
            if (file.open(QIODevice::ReadOnly))
                bookmarks = ChromeLibrary::parseBookmarks(file.readAll());
            history = ChromeHistory::copyAndRead(profile + QStringLiteral("/History"), chromeHistoryLimit);
            // Stops at the first profile folder found, even if its files gave nothing, so lists of
            // two browsers are never mixed.
            break;
        }
        QMetaObject::invokeMethod(
            qApp, [self, bookmarks, history] {
                if (!self)
                    return;
                self->m_chromeBookmarks = bookmarks;
                self->m_chromeHistory = history;
                // Stamped also when no profile was found, so the search is not repeated on every
                // call.
                self->m_chromeLoadedAt = QDateTime::currentDateTimeUtc();
                self->m_chromeLoading = false;
                emit self->chromeBookmarksChanged();
            },
            Qt::QueuedConnection);
    });
}

} // namespace kavrit
