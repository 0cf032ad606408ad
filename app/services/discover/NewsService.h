#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace kavrit {

// A video of one of the followed channels.
struct AIVideo {
    QString id;  // the video service's id
    QString title;
    QString channel;
    QDateTime publishedAt;
    bool operator==(const AIVideo &) const = default;
};

// A story of the story search.
struct HNStory {
    QString id;
    QString title;
    int points = 0;
    int comments = 0;
    std::optional<QString> url;
    QDateTime createdAt;
    bool operator==(const HNStory &) const = default;
    // The host of `url` without a leading "www."; none without a parseable host.
    std::optional<QString> domain() const;
};

// The news beside the repositories: the latest videos of the followed channels and the
// day's AI stories, kept in "news-cache.json" and fetched again at most once a day unless
// the user asks.
class NewsService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    struct Channel {
        QString name;
        QString id;
    };
    static constexpr qint64 freshSeconds = 86400;
    static constexpr int requestTimeoutMs = 30000;

    // `videoBase`: the video service's feed host; `storyBase`: the story search API.
    NewsService(QNetworkAccessManager &network, QUrl videoBase, QUrl storyBase, QList<Channel> channels,
                QString cacheFile, Clock clock = {}, QObject *parent = nullptr);

    const QList<AIVideo> &videos() const { return m_videos; }
    const QList<HNStory> &stories() const { return m_stories; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QDateTime> &refreshedAt() const { return m_refreshedAt; }
    bool isEmpty() const { return m_videos.isEmpty() && m_stories.isEmpty(); }
    const QString &cacheFile() const { return m_cacheFile; }
    // Where a cache that did not parse was kept aside at start; empty when none was.
    const QString &cacheKeptAs() const { return m_cacheKeptAs; }

    // Refreshes unless news younger than a day are held.
    void loadIfNeeded();
    // Fetches videos and stories together unless a fetch runs.
    void refresh();

    // The channels the news follows.
    static QList<Channel> followedChannels();
    // Whether `id` has the form of the video service's ids.
    static bool isVideoID(const QString &id);
    // The topic filter of the stories.
    static bool isAIRelated(const HNStory &story);
    // At most 12 videos, at most 3 per channel, newest first.
    static QList<AIVideo> pickVideos(QList<AIVideo> all);
    // Most points first, each id once, at least 5 points, on topic, at most 10.
    static QList<HNStory> pickStories(const QList<HNStory> &all);

Q_SIGNALS:
    void changed();

private:
    struct Round;
    QDateTime now() const;
    void fetchStories(std::shared_ptr<Round> round, int hours);
    void finish(const std::shared_ptr<Round> &round);
    void readCache();
    void writeCache();

    QNetworkAccessManager &m_network;
    QUrl m_videoBase, m_storyBase;
    QList<Channel> m_channels;
    QString m_cacheFile;
    QString m_cacheKeptAs;
    Clock m_clock;
    QList<AIVideo> m_videos;
    QList<HNStory> m_stories;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QDateTime> m_refreshedAt;
};

} // namespace kavrit
