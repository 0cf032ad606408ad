/*
 * Gathers videos from channel feeds and AI stories from a story search, picks a short list of each
 * and keeps both in a JSON cache. The requests of one refresh share a Round, in which each feed
 * counts as one awaited answer and the whole story search as one more; finish publishes once none
 * is left. The story search sends one request per term and may run again over a wider window
 * before it reports. A failed request adds nothing, and a side that comes back empty leaves the
 * held list in place.
 */
#include "app/services/discover/NewsService.h"

#include "app/base/KeepAside.h"
#include "app/base/L10n.h"
#include "app/platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace kavrit {

namespace {

// Each term is a request of its own, so a story that matches several comes back several times;
// pickStories drops the copies by id.
const QStringList storyQueries{QStringLiteral("AI"),     QStringLiteral("LLM"),    QStringLiteral("GPT"),
                               QStringLiteral("Claude"), QStringLiteral("OpenAI"), QStringLiteral("Anthropic")};

// The Z is literal text, which is right only because the date is turned to UTC first. Fractions of
// a second are lost.
QString dateText(const QDateTime &d) { return d.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }
std::optional<QDateTime> parseDate(const QString &text)
{
    // An offset in the text is honoured: 12:00:00+02:00 becomes 10:00:00 UTC. Empty or malformed
    // text gives no date.
    const QDateTime d = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    return d.toUTC();
}

} // namespace

bool NewsService::isVideoID(const QString &id)
{
    // The video service's ids: eleven characters of its URL-safe alphabet.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    // Feed entries and cached videos both pass this test, so an id changed in the cache file is
    // checked like a fetched one.
    return form.match(id).hasMatch();
}

namespace {

QList<AIVideo> parseFeed(const QByteArray &xml, const QString &channel)
{
    QList<AIVideo> videos;
    QXmlStreamReader reader(xml);
    bool inEntry = false;
    QString id, title, published;
    // The reader also counts as at its end after an XML error, so a feed cut off midway still
    // gives the entries closed before that point.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The name includes its prefix, so an element such as "media:title" is not taken for
            // "title".
            const QString name = reader.qualifiedName().toString();
            if (name == QStringLiteral("entry")) {
                inEntry = true;
                // Cleared for each entry; otherwise one that lacks a field would take over the
                // value of the entry before it. The inEntry flag likewise keeps out the feed's own
                // title.
                id.clear(), title.clear(), published.clear();
            } else if (inEntry && name == QStringLiteral("yt:videoId")) {
                id = reader.readElementText();
            } else if (inEntry && name == QStringLiteral("title")) {
                title = reader.readElementText();
            } else if (inEntry && name == QStringLiteral("published")) {
                published = reader.readElementText();
            }
        } else if (reader.isEndElement() && reader.qualifiedName() == QStringLiteral("entry")) {
            inEntry = false;
            // An entry is judged at its closing tag, when its fields have been read in whatever
            // order they came. One without a usable id, title or date is left out, and the others
            // stay.
            const auto date = parseDate(published);
            // An id of another form never reaches an address.
            if (NewsService::isVideoID(id.trimmed()) && !title.trimmed().isEmpty() && date)
                videos.append({id.trimmed(), title.trimmed(), channel, *date});
        }
    }
    return videos;
}

QList<HNStory> parseStories(const QByteArray &json)
{
    // Bytes that are not JSON, or an answer without "hits", end up as an empty array and so as no
    // stories.
    const QJsonValue hits = QJsonDocument::fromJson(json).object().value(QLatin1String("hits"));
    QList<HNStory> stories;
    for (const QJsonValue &v : hits.toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QLatin1String("objectID")), created = o.value(QLatin1String("created_at_i"));
        // The answer does not decode when one hit lacks its id or time: the term gives nothing.
        if (!id.isString() || !created.isDouble())
            return {};
        const QString title = o.value(QLatin1String("title")).toString();
        // Unlike a missing id or time, a missing title costs only this one hit.
        if (title.isEmpty())
            continue;
        HNStory s{id.toString(), title, o.value(QLatin1String("points")).toInt(),
                  o.value(QLatin1String("num_comments")).toInt(), std::nullopt,
                  QDateTime::fromSecsSinceEpoch(qint64(created.toDouble()), Qt::UTC)};
        // The address stays unset when the hit has none, and domain then gives none either.
        if (o.value(QLatin1String("url")).isString())
            s.url = o.value(QLatin1String("url")).toString();
        stories.append(s);
    }
    return stories;
}

} // namespace

QList<NewsService::Channel> NewsService::followedChannels()
{
    // The name labels the videos and is what pickVideos counts by, so two channels of the same
    // name would share one limit; the id goes into the feed request.
    return {{QStringLiteral("Two Minute Papers"), QStringLiteral("UCbfYPyITQ-7l4upoX8nvctg")},
            {QStringLiteral("Yannic Kilcher"), QStringLiteral("UCZHmQk67mSJgfCCTn7xBfew")},
            {QStringLiteral("Andrej Karpathy"), QStringLiteral("UCXUPKJO5MZQN11PqgIvyuvQ")},
            {QStringLiteral("AI Explained"), QStringLiteral("UCNJ1Ymd5yFuUPtn21xtRbbw")},
            {QStringLiteral("Matthew Berman"), QStringLiteral("UCawZsQWqfGSbCI5yjkdVkTA")},
            {QStringLiteral("Fireship"), QStringLiteral("UCsBjURrPoezykLs9EqgamOA")}};
}

std::optional<QString> HNStory::domain() const
{
    if (!url)
        return std::nullopt;
    const QUrl parsed(*url, QUrl::StrictMode);
    QString host = parsed.isValid() ? parsed.host() : QString();
    if (host.isEmpty())
        return std::nullopt;
    if (host.startsWith(QStringLiteral("www.")))
        host = host.mid(4);
    return host;
}

// One refresh: the answers still awaited and what came back.
struct NewsService::Round {
    // Set by refresh to the number of channels plus one, and lowered by finish once per channel
    // and once for the stories.
    int pending = 0;
    // The window of the story search now running; its last reply reads this to tell the first pass
    // from the wider one.
    int storyHours = 24;
    QList<AIVideo> videos;
    QList<HNStory> stories;
    // The pick of the 24-hour pass, kept in case the wider pass brings no more.
    QList<HNStory> dayStories;
};

NewsService::NewsService(QNetworkAccessManager &network, QUrl videoBase, QUrl storyBase, QList<Channel> channels,
                         QString cacheFile, Clock clock, QObject *parent)
    : QObject(parent), m_network(network), m_videoBase(std::move(videoBase)), m_storyBase(std::move(storyBase)),
      m_channels(std::move(channels)), m_cacheFile(std::move(cacheFile)), m_clock(std::move(clock))
{
    QDir().mkpath(QFileInfo(m_cacheFile).absolutePath());
    readCache();
}

QDateTime NewsService::now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

void NewsService::loadIfNeeded()
{
    // News from more than a day ahead of the clock (a clock set back) counts as stale, or it
    // would stay frozen until that date.
    const qint64 age = m_refreshedAt ? m_refreshedAt->secsTo(now()) : 0;
    // News 23 hours old (82800 seconds) is kept. A date 25 hours ahead gives -90000, which is
    // below -86400, so it is fetched again. With nothing held, the age does not matter.
    if (m_refreshedAt && age < freshSeconds && age > -freshSeconds && !isEmpty())
        return;
    refresh();
}

bool NewsService::isAIRelated(const HNStory &story)
{
    // Matched as a whole word, since "ai" also sits inside words like "maintain". A host ending in
    // ".ai" matches, because the dot is a word boundary.
    static const QRegularExpression ai(QStringLiteral("\\bai\\b"));
    static const QStringList keywords{
        QStringLiteral("llm"),         QStringLiteral("gpt"),         QStringLiteral("claude"),
        QStringLiteral("openai"),      QStringLiteral("anthropic"),   QStringLiteral("deepseek"),
        QStringLiteral("mistral"),     QStringLiteral("llama"),       QStringLiteral("qwen"),
        QStringLiteral("kimi"),        QStringLiteral("grok"),        QStringLiteral("copilot"),
        QStringLiteral("chatbot"),     QStringLiteral("agent"),       QStringLiteral("transformer"),
        QStringLiteral("neural"),      QStringLiteral("diffusion"),   QStringLiteral("rlhf"),
        QStringLiteral("fine-tun"),    QStringLiteral("inference"),   QStringLiteral("hugging face"),
        QStringLiteral("machine learning"), QStringLiteral("deep learning")};
    // Put in lower case once, which is why the pattern and the keywords must be lower case too.
    const QString text = (story.title + QLatin1Char(' ') + story.domain().value_or(QString())).toLower();
    if (ai.match(text).hasMatch())
        return true;
    // Keywords match anywhere in the text: "agent" also finds "agents", and "fine-tun" finds both
    // "fine-tuned" and "fine-tuning".
    return std::any_of(keywords.begin(), keywords.end(), [&](const QString &k) { return text.contains(k); });
}

QList<AIVideo> NewsService::pickVideos(QList<AIVideo> all)
{
    std::stable_sort(all.begin(), all.end(), [](const AIVideo &a, const AIVideo &b) { return a.publishedAt > b.publishedAt; });
    QHash<QString, int> perChannel;
    QList<AIVideo> picked;
    for (const AIVideo &v : all) {
        if (picked.size() == 12)
            break;
        // A channel seen for the first time starts at 0. If one channel has the five newest
        // videos, three are taken and the remaining places go to others.
        if (perChannel[v.channel] >= 3)
            continue;
        ++perChannel[v.channel];
        picked.append(v);
    }
    return picked;
}

QList<HNStory> NewsService::pickStories(const QList<HNStory> &all)
{
    QList<HNStory> sorted = all;
    // Copies of one story may carry different points; sorting first means that the highest is the
    // one judged below.
    std::stable_sort(sorted.begin(), sorted.end(), [](const HNStory &a, const HNStory &b) { return a.points > b.points; });
    QSet<QString> seen;
    QList<HNStory> picked;
    for (const HNStory &s : sorted) {
        if (picked.size() == 10)
            break;
        if (seen.contains(s.id))
            continue;
        // Marked before the tests, so a story that fails them is not tested again when its copy
        // comes up.
        seen.insert(s.id);
        if (s.points > 4 && isAIRelated(s))
            picked.append(s);
    }
    return picked;
}

void NewsService::refresh()
{
    // Only one round runs at a time, so results of two rounds never mix; a call during a fetch
    // does nothing.
    if (m_loading)
        return;
    m_loading = true;
    m_error.reset();
    emit changed();
    // Held by the reply handlers, so it lives until the last of them is gone.
    auto round = std::make_shared<Round>();
    // Set in full before the first request goes out. Six channels give 7; with no channels it is
    // 1, and the story search still ends the round.
    round->pending = int(m_channels.size()) + 1;
    for (const Channel &channel : std::as_const(m_channels)) {
        QNetworkRequest request(QUrl(m_videoBase.toString() + QStringLiteral("/feeds/videos.xml?channel_id=") + channel.id));
        request.setTransferTimeout(requestTimeoutMs);
        QNetworkReply *reply = m_network.get(request);
        const QString name = channel.name;
        connect(reply, &QNetworkReply::finished, this, [this, reply, round, name] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError &&
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                round->videos += parseFeed(reply->readAll(), name);
            // Called after a failed feed as well; otherwise the count would not reach zero and
            // m_loading would stay set.
            finish(round);
        });
    }
    fetchStories(round, 24);
}

// The day's stories, the last three days' when the day gives fewer than five.
void NewsService::fetchStories(std::shared_ptr<Round> round, int hours)
{
    round->storyHours = hours;
    // Counts the terms of this pass only. The round's own count sees the whole search as one
    // answer.
    auto searches = std::make_shared<int>(int(storyQueries.size()));
    auto found = std::make_shared<QList<HNStory>>();
    // With the clock at 1700000000, 24 hours gives 1699913600 and 72 hours gives 1699740800.
    const qint64 since = now().toSecsSinceEpoch() - qint64(hours) * 3600;
    for (const QString &term : storyQueries) {
        QUrl url = m_storyBase;
        url.setPath(url.path() + QStringLiteral("/api/v1/search"));
        const auto item = [](const char *name, const QString &value) {
            return QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
        };
        url.setQuery(QStringList{item("query", term), item("tags", QStringLiteral("story")),
                                 item("numericFilters", QStringLiteral("created_at_i>") + QString::number(since)),
                                 item("hitsPerPage", QStringLiteral("30"))}
                         .join(QLatin1Char('&')),
                     QUrl::StrictMode);
        QNetworkRequest request(url);
        request.setTransferTimeout(requestTimeoutMs);
        QNetworkReply *reply = m_network.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, round, searches, found] {
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError &&
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                *found += parseStories(reply->readAll());
            // Only the last answer goes on, so the pick is made from the stories of all terms
            // together.
            if (--*searches > 0)
                return;
            const QList<HNStory> picked = pickStories(*found);
            if (round->storyHours == 24) {
                round->dayStories = picked;
                // The round's count is not lowered here, so the round stays open until the wider
                // pass is done. That pass has 72 hours set and cannot widen again.
                if (picked.size() < 5)
                    return fetchStories(round, 72);
                round->stories = picked;
            } else {
                // The wider pick must have more stories to win. If the day gave 3 and the wider
                // pass gives 3 or, after failed requests, fewer, the day's stories stay.
                round->stories = picked.size() > round->dayStories.size() ? picked : round->dayStories;
            }
            finish(round);
        });
    }
}

void NewsService::finish(const std::shared_ptr<Round> &round)
{
    if (--round->pending > 0)
        return;
    const QList<AIVideo> videos = pickVideos(round->videos);
    // With nothing new at all, the held news and its date stay as they are, and an error is shown
    // only if there is no news to show instead.
    if (videos.isEmpty() && round->stories.isEmpty()) {
        if (isEmpty())
            m_error = L("discover.networkError");
    } else {
        if (!videos.isEmpty())
            m_videos = videos;
        if (!round->stories.isEmpty())
            m_stories = round->stories;
        // Must be set before writeCache, which reads the date without checking that there is one.
        // It moves on even when only one of the two lists was renewed.
        m_refreshedAt = now();
        writeCache();
    }
    // Cleared before the signal, so a listener sees the fetch as over and may start another.
    m_loading = false;
    emit changed();
}

void NewsService::readCache()
{
    QFile file(m_cacheFile);
    // Without a readable file there is no date and no news, so loadIfNeeded will fetch.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    const QJsonObject root = document.object();
    // The date is required: well-formed JSON without it is put aside like a file that does not
    // parse.
    const auto refreshed = parseDate(root.value(QLatin1String("refreshedAt")).toString());
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !refreshed) {
        // Kept aside for the user to see, and the news starts empty.
        m_cacheKeptAs = keepFileAside(m_cacheFile);
        return;
    }
    for (const QJsonValue &v : root.value(QLatin1String("videos")).toArray()) {
        const QJsonObject o = v.toObject();
        const auto d = parseDate(o.value(QLatin1String("publishedAt")).toString());
        // A bad entry is skipped alone and the rest of the cache is still used.
        if (d && isVideoID(o.value(QLatin1String("id")).toString()))
            m_videos.append({o.value(QLatin1String("id")).toString(), o.value(QLatin1String("title")).toString(),
                             o.value(QLatin1String("channel")).toString(), *d});
    }
    for (const QJsonValue &v : root.value(QLatin1String("stories")).toArray()) {
        const QJsonObject o = v.toObject();
        const auto d = parseDate(o.value(QLatin1String("createdAt")).toString());
        if (!d)
            continue;
        HNStory s{o.value(QLatin1String("id")).toString(), o.value(QLatin1String("title")).toString(),
                  o.value(QLatin1String("points")).toInt(), o.value(QLatin1String("comments")).toInt(), std::nullopt, *d};
        if (o.value(QLatin1String("url")).isString())
            s.url = o.value(QLatin1String("url")).toString();
        m_stories.append(s);
    }
    // If all entries were skipped, the date is set but the news is empty, and loadIfNeeded fetches
    // in spite of it.
    m_refreshedAt = refreshed;
}

void NewsService::writeCache()
{
    QJsonArray videos, stories;
    for (const AIVideo &v : std::as_const(m_videos))
        videos.append(QJsonObject{{QStringLiteral("id"), v.id},
                                  {QStringLiteral("title"), v.title},
                                  {QStringLiteral("channel"), v.channel},
                                  {QStringLiteral("publishedAt"), dateText(v.publishedAt)}});
    for (const HNStory &s : std::as_const(m_stories)) {
        QJsonObject o{{QStringLiteral("id"), s.id},
                      {QStringLiteral("title"), s.title},
                      {QStringLiteral("points"), s.points},
                      {QStringLiteral("comments"), s.comments},
                      {QStringLiteral("createdAt"), dateText(s.createdAt)}};
        // The key is left out when there is no address, which readCache turns back into an unset
        // one.
        if (s.url)
            o.insert(QStringLiteral("url"), *s.url);
        stories.append(o);
    }
    // A cache: one that cannot be written now is written anew by the next refresh.
    platform::writeFileAtomically(m_cacheFile, QJsonDocument(QJsonObject{{QStringLiteral("videos"), videos},
                                                                         {QStringLiteral("stories"), stories},
                                                                         {QStringLiteral("refreshedAt"),
                                                                          dateText(*m_refreshedAt)}})
                                                   .toJson(QJsonDocument::Compact));
}

} // namespace kavrit
