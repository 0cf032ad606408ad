/*
 * Runs a refresh as a chain of steps: prices first, then a scan of the transcripts on a pool
 * thread, then the report, the signals and the end of the refresh. Workers get copies of what they
 * need and post their results back as queued calls, so the members change on the service's own
 * thread. m_refreshing spans the whole chain, and m_pricingWaiters holds whoever waits for the
 * price table, a refresh or a request for one transcript's cost.
 */
#include "app/services/cost/CostService.h"

#include "app/base/AgentFolders.h"
#include "app/base/DataPaths.h"
#include "app/base/KeepAside.h"
#include "app/services/cost/CostScanDriver.h"
#include "core/cost/TokenScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace kavrit {

namespace {

constexpr int catalogueTimeoutMs = 60000;

// Strict UTF-8 or nothing: a transcript that does not decode costs nothing rather than a guess.
bool isUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Shortest forms only, no surrogates, nothing above U+10FFFF.
        int extra = 0;
        // These bounds apply to the second byte alone; later ones take the full 80 to BF. E0 80
        // fails because low is A0 there (an overlong form), ED A0 because high is 9F (a
        // surrogate).
        unsigned char low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        } else
            return false;
        // Tested before p[1] is read, so a sequence cut off by the end of the data is refused: for
        // E2 82 at the end, end - p is 2 and extra is 2.
        if (end - p <= extra || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xbf)
                return false;
        p += extra + 1;
    }
    return true;
}

} // namespace

CostService::CostService(QObject *parent) : CostService(Options{}, parent) {}

CostService::CostService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{
    if (m_options.dataDir.isEmpty())
        m_options.dataDir = DataPaths::dataDir();
    // The index of an older layout is not converted: the transcripts are scanned again.
    if (!m_options.dataDir.isEmpty())
        QFile::remove(QDir(m_options.dataDir).filePath(QLatin1String(CostIndex::legacyIndexFileName)));
    // What was published came from the old folders.
    connect(&folders(), &AgentFolders::changed, this, [this] {
        // The running refresh may already have taken the old roots, so another follows it. With
        // nothing published and no refresh running, the first refresh will read the new roots
        // anyway.
        if (m_refreshing)
            m_refreshDue = true;
        else if (m_published)
            refresh();
    });
}

CostService::~CostService() = default;

QString CostService::indexFile() const
{
    // An empty path stands for "no data folder": writeFile skips it, and opening it for reading
    // fails as for an absent file.
    if (m_options.dataDir.isEmpty())
        return {};
    return QDir(m_options.dataDir).filePath(QLatin1String(CostIndex::indexFileName));
}

QString CostService::pricingFile() const
{
    if (m_options.dataDir.isEmpty())
        return {};
    return QDir(m_options.dataDir).filePath(QLatin1String(CostIndex::pricingFileName));
}

QDateTime CostService::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

QTimeZone CostService::zone() const
{
    return m_options.zone ? m_options.zone() : QTimeZone::systemTimeZone();
}

const AgentFolders &CostService::folders() const
{
    return m_options.folders ? *m_options.folders : AgentFolders::shared();
}

// ---- refresh --------------------------------------------------------------------------------

void CostService::refresh()
{
    // A call during a refresh is dropped, not queued; a folder change is what sets m_refreshDue.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const bool indexing = m_index.isEmpty();
    if (indexing != m_indexing) {
        m_indexing = indexing;
        Q_EMIT indexingChanged(indexing);
    }
    // reindex() runs once the pricing step has ended, even when the download failed, so publish()
    // works with the best table there is.
    loadPricing([this] { reindex(); });
}

void CostService::reindex()
{
    // An empty index means either the first refresh of this run or an earlier scan that found
    // nothing; in both cases the saved file is tried as the starting point.
    const bool load = m_index.isEmpty();
    // Copied here because the worker must not read members while this thread may change them. The
    // cutoff is in seconds: at 1700000000 it is 1696371200, so files modified before that are left
    // out.
    const CostIndex::Index snapshot = m_index;
    const double cutoff = double(now().toMSecsSinceEpoch()) / 1000.0 - CostScanDriver::cutoffSeconds;
    const QTimeZone zone = this->zone();
    const CliFolders::Roots roots = folders().roots();
    const QString file = indexFile();
    QPointer<CostService> self(this);
    QThreadPool::globalInstance()->start([self, snapshot, cutoff, zone, roots, file, load] {
        CostIndex::Index index = snapshot;
        if (load) {
            QFile in(file);
            if (in.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = in.readAll();
                in.close();
                if (auto stored = CostIndex::decodeIndex(bytes)) {
                    index = std::move(*stored);
                } else {
                    // Kept for the user to look at; the index is rebuilt from the transcripts.
                    const QString keptAs = keepFileAside(file, false);
                    QMetaObject::invokeMethod(self, [self, file, keptAs] {
                        if (self)
                            Q_EMIT self->fileKeptAside(file, keptAs);
                    }, Qt::QueuedConnection);
                }
            }
        }
        CostIndex::Index result = CostScanDriver::scanAll(index, cutoff, zone, roots);
        // Encoded here: with the message keys of a whole profile it takes too long for the GUI thread.
        QByteArray encoded = CostIndex::encodeIndex(result);
        QMetaObject::invokeMethod(self, [self, result = std::move(result), encoded = std::move(encoded)] {
            if (self)
                self->finishReindex(result, encoded);
        }, Qt::QueuedConnection);
    });
}

void CostService::finishReindex(const CostIndex::Index &index, const QByteArray &encoded)
{
    // Set before publish(), which computes the report from m_index. A failed write is signalled
    // and does not hold up the publication.
    m_index = index;
    writeFile(indexFile(), encoded);
    publish();
    finishRefresh();
}

void CostService::publish()
{
    m_report = CostReports::publish(m_index, m_pricing, now(), zone());
    m_published = true;
    Q_EMIT changed();
}

void CostService::finishRefresh()
{
    // Cleared before the refresh() below, which would otherwise return at once. The exchange
    // resets the due flag, so several folder changes during one refresh lead to a single further
    // one.
    m_refreshing = false;
    if (m_indexing) {
        m_indexing = false;
        Q_EMIT indexingChanged(false);
    }
    if (std::exchange(m_refreshDue, false))
        refresh();
}

// ---- pricing --------------------------------------------------------------------------------

bool CostService::readPricingFile()
{
    QFile in(pricingFile());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    in.close();
    const auto cached = CostIndex::decodePricing(bytes);
    if (!cached) {
        keepAside(pricingFile());
        return false;
    }
    // Table and fetch time are set together, so the age that loadPricing checks belongs to these
    // prices. A file that does not decode leaves both as they were.
    m_pricing = cached->table;
    m_pricingFetchedAt = cached->fetchedAt;
    return true;
}

void CostService::loadPricing(std::function<void()> then)
{
    if (m_pricing.isEmpty())
        readPricingFile();
    // With a table fetched 23 hours ago (82800 s) `then` runs at once, inside this call; at 25
    // hours (90000 s) it waits for a download. Callers must cope with both.
    if (m_pricingFetchedAt && double(m_pricingFetchedAt->msecsTo(now())) / 1000.0 < pricingMaxAge) {
        setPricingMissing(m_pricing.isEmpty());
        then();
        return;
    }
    // A list that is not empty means a download is under way; finishPricing empties it, on failure
    // too, so that a later call can start the next one.
    m_pricingWaiters.push_back(std::move(then));
    if (m_pricingWaiters.size() > 1)
        return;   // the download that runs answers them all
    QUrl url = m_options.catalogueBase;
    QString base = url.path();
    // Trailing slashes go so that the join has exactly one: "/v1/" gives "/v1/api.json", and "/"
    // or an empty path gives "/api.json".
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + QStringLiteral("/api.json"));
    QNetworkRequest request(url);
    // Limits the time without any data moving, not the whole download. An expired request finishes
    // with an error, which still releases the waiters.
    request.setTransferTimeout(catalogueTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            finishPricing(std::nullopt);
            return;
        }
        // Read here since the reply is about to be deleted; the parsing goes to the pool to keep
        // this thread free.
        const QByteArray body = reply->readAll();
        QPointer<CostService> self(this);
        QThreadPool::globalInstance()->start([self, body] {
            PriceTable table = AgentCost::parsePricing(body);
            QMetaObject::invokeMethod(self, [self, table = std::move(table)] {
                if (self)
                    self->finishPricing(table);
            }, Qt::QueuedConnection);
        });
    });
}

void CostService::finishPricing(const std::optional<PriceTable> &downloaded)
{
    // A failed or empty download leaves the old table and its old time: the outdated prices stay
    // in use, and the next loadPricing tries again.
    if (downloaded && !downloaded->isEmpty()) {
        m_pricing = *downloaded;
        m_pricingFetchedAt = now();
        writeFile(pricingFile(), CostIndex::encodePricing({m_pricing, *m_pricingFetchedAt}));
    }
    setPricingMissing(m_pricing.isEmpty());
    // Taken out before the calls: a callback that asks for prices again then adds to a fresh list,
    // not to the one being walked.
    const auto waiters = std::exchange(m_pricingWaiters, {});
    for (const auto &waiter : waiters)
        waiter();
}

void CostService::setPricingMissing(bool missing)
{
    if (missing == m_pricingMissing)
        return;
    m_pricingMissing = missing;
    Q_EMIT pricingMissingChanged(missing);
}

// ---- files ----------------------------------------------------------------------------------

void CostService::writeFile(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return;   // no data folder: nothing is kept between runs
    QDir().mkpath(QFileInfo(path).absolutePath());
    const platform::WriteOutcome outcome = platform::writeFileAtomically(path, bytes);
    if (!outcome.ok())
        Q_EMIT writeFailed(path, outcome);
}

void CostService::keepAside(const QString &path)
{
    Q_EMIT fileKeptAside(path, keepFileAside(path, false));
}

// ---- one transcript -------------------------------------------------------------------------

void CostService::transcriptCost(const QString &path, const QString &kind, QObject *context,
                                 std::function<void(double, bool)> done)
{
    // Answered on the GUI thread through `context`, or through the service when none is given.
    const QPointer<QObject> guard(context ? context : this);
    auto run = [this, path, kind, guard, done = std::move(done)] {
        // Copied when `run` starts, not when it is made: after a wait for loadPricing this is the
        // loaded table, not the empty one from before.
        const PriceTable pricing = m_pricing;
        const QTimeZone zone = this->zone();
        QThreadPool::globalInstance()->start([path, kind, guard, done, pricing, zone] {
            std::pair<double, bool> result{0.0, false};
            // Read from the start and without a seed, so the result does not depend on the index
            // or its cutoff.
            if (const auto bytes = CostScanDriver::readTranscript(path, 0); bytes && isUtf8(*bytes))
                result = CostReports::usageCost(TokenScan::scanTranscript(*bytes, kind, std::nullopt, zone), pricing);
            QMetaObject::invokeMethod(guard, [guard, done, result] {
                if (guard)
                    done(result.first, result.second);
            }, Qt::QueuedConnection);
        });
    };
    // Only an empty table is worth waiting for; one older than a day is used as it is, and its
    // renewal is left to refresh().
    if (m_pricing.isEmpty())
        loadPricing(std::move(run));
    else
        run();
}

} // namespace kavrit
