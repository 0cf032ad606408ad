#pragma once

#include "app/services/discover/NewsService.h"
#include "app/views/kit/Pressable.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace kavrit {

class ErrorStrip;
class RemoteImages;
class HoverFade;
class Pulse;

namespace NewsLinks {
QString watchPage(const AIVideo &video);
QString thumbnail(const AIVideo &video);
QString discussionPage(const HNStory &story);
// The story's own link, else its discussion page.
QString storyLink(const HNStory &story);
// The detail of a story's tile: its domain, else the aggregator's host.
QString storyDetail(const HNStory &story);
} // namespace NewsLinks

// A small upper-cased section title with its symbol.
class NewsSectionHeader : public QWidget {
    Q_OBJECT
public:
    NewsSectionHeader(const QString &title, const QString &icon, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title, m_icon;
};

// One video: the thumbnail box, two lines of title, channel and age; opens its watch page.
class VideoCard : public QWidget {
    Q_OBJECT
public:
    VideoCard(AIVideo video, RemoteImages *images, QWidget *parent = nullptr);
    const AIVideo &video() const { return m_video; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AIVideo m_video;
    RemoteImages *m_images;
    HoverFade *m_hover;
};

// One story: points, title, domain and age, and the comment count that opens its discussion.
class HNStoryRow : public QWidget {
    Q_OBJECT
public:
    explicit HNStoryRow(HNStory story, QWidget *parent = nullptr);
    const HNStory &story() const { return m_story; }
    QRectF commentRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    HNStory m_story;
    HoverFade *m_hover;
};

// The pulsing placeholder of a video card.
class VideoSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit VideoSkeleton(QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pulse *m_pulse;
};

// One tile of the teaser: a thumbnail or the points, a title and a detail line.
class TeaserTile : public QWidget {
    Q_OBJECT
public:
    TeaserTile(QString title, QString detail, QString url, std::optional<QString> thumbnailURL,
               std::optional<int> points, RemoteImages *images, QWidget *parent = nullptr);
    QString url() const { return m_url; }
    QSize sizeHint() const override { return {240, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_title, m_detail, m_url;
    std::optional<QString> m_thumbnail;
    std::optional<int> m_points;
    RemoteImages *m_images;
    HoverFade *m_hover;
};

// The whole news tab: skeletons while the first fetch runs, the error with its retry, the
// empty note, or the videos and the stories (dimmed while they refresh).
class NewsContent : public QWidget {
    Q_OBJECT
public:
    NewsContent(NewsService &news, RemoteImages *images, QWidget *parent = nullptr);
    enum class State { loading, error, empty, content };
    State state() const { return m_state; }
    bool isDimmed() const;
    ErrorStrip *errorStrip() const { return m_error; }
    QList<VideoCard *> videoCards() const;
    QList<HNStoryRow *> storyRows() const;

private:
    void sync();

    NewsService &m_news;
    RemoteImages *m_images;
    State m_state = State::empty;
    QWidget *m_skeletons;
    ErrorStrip *m_error;
    QLabel *m_empty;
    QWidget *m_content;
    QList<AIVideo> m_shownVideos;
    QList<HNStory> m_shownStories;
};

// "See all" and a chevron.
class SeeAllButton : public Pressable {
    Q_OBJECT
public:
    explicit SeeAllButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// At most four tiles of the latest news above the repositories, with "See all"; nothing at
// all while the service holds no news.
class NewsTeaser : public QWidget {
    Q_OBJECT
public:
    NewsTeaser(NewsService &news, RemoteImages *images, QWidget *parent = nullptr);
    QList<TeaserTile *> tiles() const;

Q_SIGNALS:
    void switchToNews();

private:
    void sync();

    NewsService &m_news;
    RemoteImages *m_images;
    QWidget *m_grid;
    NewsSectionHeader *m_header;
    SeeAllButton *m_seeAll;
    QList<AIVideo> m_shownVideos;
    QList<HNStory> m_shownStories;
};

} // namespace kavrit
