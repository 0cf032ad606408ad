#pragma once

#include "app/platform/AtomicFile.h"
#include "core/browser/BrowserLibrary.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <optional>

namespace kavrit {

// The browser's favourites and own history, kept in "browser-favorites.json" and
// "browser-history.json" of the data folder, and the Chrome lists read in the background.
class BrowserLibraryService : public QObject {
    Q_OBJECT
public:
    // `folder` holds the two files; `home` is where the Chrome profiles are looked for.
    BrowserLibraryService(const QString &folder, const QString &home, QObject *parent = nullptr);
    ~BrowserLibraryService() override;

    static constexpr int historySaveDelayMs = 2000;
    static constexpr int chromeRefreshSeconds = 300;
    static constexpr int chromeHistoryLimit = 500;

    const QList<BrowserFavorite> &favorites() const { return m_favorites; }
    const QList<ChromeBookmark> &chromeBookmarks() const { return m_chromeBookmarks; }
    const QList<BrowserVisit> &history() const { return m_history; }
    const QList<BrowserVisit> &chromeHistory() const { return m_chromeHistory; }
    QString favoritesPath() const { return m_favoritesPath; }
    QString historyPath() const { return m_historyPath; }
    // Files that did not decode at start, each kept aside under this name.
    QStringList keptAside() const { return m_keptAside; }

    void recordVisit(const QString &url, const std::optional<QString> &title);
    bool isFavorite(const QString &url) const;
    void toggleFavorite(const QString &url, const std::optional<QString> &title);
    void removeFavorite(const QUuid &id);
    void moveFavorite(const QUuid &id, const std::optional<QString> &folder);
    void renameFolder(const QString &from, const QString &to);
    void deleteFolder(const QString &name);
    QStringList folders() const;
    QList<BrowserSuggestion> suggestions(const QString &typed) const;
    void refreshChromeIfNeeded();
    bool chromeLoading() const { return m_chromeLoading; }

    // Waits for the queued writes (tests, quitting).
    void flush();
    // Writes one of the two files again as the lists are now (after a save that failed).
    void saveAgain(const QString &path);

signals:
    void favoritesChanged();
    void chromeBookmarksChanged();
    // A file that did not decode was moved aside to `keptPath`; the lists start empty.
    void fileKeptAside(const QString &path, const QString &keptPath);
    void historySaved();
    // How a write of one of the two files ended; after a failure the lists stay in memory.
    void saved(const QString &path, const platform::WriteOutcome &outcome);

private:
    template<typename T>
    QList<T> load(const QString &path, std::optional<QList<T>> (*decode)(const QByteArray &));
    void saveFavorites();
    void saveHistory();
    void write(const QString &path, const QByteArray &bytes, bool history);

    QString m_favoritesPath;
    QString m_historyPath;
    QString m_home;
    QList<BrowserFavorite> m_favorites;
    QList<ChromeBookmark> m_chromeBookmarks;
    QList<BrowserVisit> m_history;
    QList<BrowserVisit> m_chromeHistory;
    QStringList m_keptAside;
    std::optional<QDateTime> m_chromeLoadedAt;
    bool m_chromeLoading = false;
    QTimer m_historyTimer;
    QThreadPool m_writer;  // one thread: saves land in the order of the changes
};

} // namespace kavrit
