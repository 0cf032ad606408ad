/*
 * Paints two kinds of hover card: a trending repository with clone and open buttons, and a hub
 * skill with its audit verdict, install count and install button. Text and shapes are drawn by
 * hand, while the buttons are child widgets that syncActions shows, hides and places. Changes
 * signalled by the services, as well as hovering and resizing, lead back to syncActions, which
 * also asks for a repaint. The repository card keeps its drawn frame in a pixmap and reuses it
 * while its key stays equal; the skill card paints afresh each time.
 */
#include "app/views/discover/DiscoverCards.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/services/discover/DiscoverService.h"
#include "app/services/discover/RemoteImages.h"
#include "app/views/discover/DiscoverKit.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/services/discover/DiscoverPageContext.h"
#include "app/services/tools/SkillsHubService.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kavrit {

namespace Glyphs = platform::SymbolGlyphs;
using namespace ThemePalette;

// QTextLayout finds the breaks, but the last allowed line takes all the remaining text and is cut
// with an ellipsis. With maxLines 2 and text that would fill five lines, the first entry is the
// first line as broken and the second is everything after it, shortened to the width.
QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    const QFontMetricsF m(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textLength() is read, because it decides how many
        // characters the line takes and where the next createLine() starts.
        line.setLineWidth(width);
        QString piece = text.mid(line.textStart(), line.textLength());
        if (lines.size() == maxLines - 1)
            piece = m.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        lines.append(piece.trimmed());
    }
    layout.endLayout();
    return lines;
}

// Breaks text by the same rule as wrappedLines but paints it at once with the painter's current
// pen. Only maxLines limits the depth; the height of `rect` is not looked at. The returned count
// times the line spacing gives the height used.
int drawWrapped(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, int maxLines)
{
    const QFontMetricsF m(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    int drawn = 0;
    double y = rect.top();
    p.setFont(font);
    while (drawn < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        QString piece = text.mid(line.textStart(), line.textLength());
        if (drawn == maxLines - 1)
            piece = m.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, rect.width());
        // Drawing at a point places the baseline there, so the ascent is added to keep the top of
        // the line at y.
        p.drawText(QPointF(rect.left(), y + m.ascent()), piece.trimmed());
        y += m.lineSpacing();
        ++drawn;
    }
    layout.endLayout();
    return drawn;
}

namespace {

struct RepoFonts {
    QFont owner = ThemePalette::font(11.5);
    QFont name = ThemePalette::font(14.5, QFont::DemiBold);
    QFont rank = ThemePalette::font(11, QFont::Bold, Design::monospaced);
    QFont fresh = [] {
        QFont f = ThemePalette::font(9, QFont::Bold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        return f;
    }();
    QFont stars = ThemePalette::font(12.5, QFont::DemiBold);
    QFont description = ThemePalette::font(13);
    QFont language = ThemePalette::font(11.5);
    QFont topic = ThemePalette::font(10.5);
    QFont age = ThemePalette::font(11);
    QFont state = ThemePalette::font(12, QFont::Medium);
};

// The fonts are built at the first call and then shared by the cards. At namespace scope they
// would be made before the application object exists, which Qt does not allow for QFont.
const RepoFonts &fonts()
{
    static const RepoFonts f;
    return f;
}

constexpr double pad = 13;
constexpr double footerHeight = 22;
// Eight days: 8 × 86,400 seconds.
constexpr qint64 newSeconds = 691'200;

// The taller of the 26-pixel avatar and the two stacked text lines, owner above name.
double headerHeight()
{
    return std::max(26.0, QFontMetricsF(fonts().owner).height() + QFontMetricsF(fonts().name).height());
}

// Room for two lines is kept even when the description is shorter, so cards do not differ in
// height by their text.
double descriptionHeight() { return 2 * QFontMetricsF(fonts().description).lineSpacing(); }

// A capsule with centred text; returns its width.
double capsule(QPainter &p, double x, double midY, const QString &text, const QFont &f, const QColor &fg,
               const QColor &bg, double hPad, double vPad)
{
    const QFontMetricsF m(f);
    // With text 20 wide and hPad 6 the capsule is 32 wide. Callers that reserve space beforehand
    // add the same 12, so a change of padding must be made in both places.
    const QRectF r(x, midY - m.height() / 2 - vPad, m.horizontalAdvance(text) + 2 * hPad, m.height() + 2 * vPad);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(f);
    p.setPen(fg);
    p.drawText(r, Qt::AlignCenter, text);
    return r.width();
}

} // namespace

RepoCard::RepoCard(DiscoverService &discover, TrendingRepo repo, std::optional<int> rank, RemoteImages *images,
                   QWidget *parent)
    : QWidget(parent), m_discover(discover), m_images(images), m_repo(std::move(repo)), m_rank(rank), m_hover(new HoverFade(this, 130)),
      m_clone(new PillButton(L("discover.clone"), this)),
      m_open(new IconButton(QStringLiteral("arrow.up.right"), HelpKey("discover.openGitHub"), false, 20, this))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_clone, &Pressable::clicked, this, [this] { m_discover.clone(m_repo); });
    connect(m_open, &Pressable::clicked, this, [this] { DiscoverText::openWebLink(m_repo.url); });
    // A change in clone state can swap the clone button for a state text, so the buttons are
    // synced as well as the card repainted.
    connect(&m_discover, &DiscoverService::cloneStatesChanged, this, &RepoCard::syncActions);
    if (m_images)
        connect(m_images, &RemoteImages::loaded, this, [this](const QString &address) {
            // The avatar is not part of the frame key, so its arrival must clear the key or the
            // old frame with the placeholder disc would be drawn again. Images of other owners are
            // ignored.
            if (m_repo.owner && m_repo.owner->avatarURL == address) {
                m_frameKey.clear();
                update();
            }
        });
    // Translated text such as the badge for new repositories is not in the frame key either, so
    // the key is cleared by hand.
    connect(&L10n::shared(), &L10n::languageChanged, this, [this] {
        m_age.clear();
        m_frameKey.clear();
        update();
    });
    syncActions();
}

// Reuses the card for another record. Each cached piece has to be dropped here: the age text, the
// wrapped description and the frame. A width of -1 matches no real widget width, so the next paint
// wraps the description again.
void RepoCard::setRepo(const TrendingRepo &repo, std::optional<int> rank)
{
    if (repo == m_repo && rank == m_rank)
        return;
    m_repo = repo;
    m_rank = rank;
    m_age.clear();
    m_descriptionWidth = -1;
    m_frameKey.clear();
    syncActions();
    update();
}

void RepoCard::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

bool RepoCard::isHovering() const { return m_hover->on(); }
// A repository with a clone state keeps its action area without hovering, so progress and outcome
// stay readable after the pointer leaves.
bool RepoCard::showsActions() const { return isHovering() || m_discover.cloneState(m_repo.id).has_value(); }
// A repository created seven days ago gives 604,800 seconds and gets the badge; at exactly 691,200
// it no longer does.
bool RepoCard::showsNewBadge() const { return m_repo.createdAt.secsTo(QDateTime::currentDateTimeUtc()) < newSeconds; }

// Empty text means there is no clone state; paintCard relies on this to choose between drawing the
// state and leaving room for the clone button. A folder that already exists is told apart from
// other failures.
QString RepoCard::stateText() const
{
    const std::optional<CloneState> state = m_discover.cloneState(m_repo.id);
    if (!state)
        return {};
    switch (state->kind) {
    case CloneState::Kind::cloning: return L("discover.cloning");
    case CloneState::Kind::done: return L("discover.cloned");
    case CloneState::Kind::failed:
        return state->failure == CloneState::Failure::folderExists ? L("discover.cloneExists") : L("discover.cloneFailed");
    }
    return {};
}

// Adds up the same bands that paintCard draws. With a header of 36 and a description of 34 the
// height is 13 + 36 + 8 + 34 + 8 + 22 + 13 = 134. The vertical policy is fixed, so a band changed
// in the painting must change here too.
QSize RepoCard::sizeHint() const
{
    return QSize(340, int(std::ceil(pad + headerHeight() + 8 + descriptionHeight() + 8 + footerHeight + pad)));
}

// The clone button gives way as soon as a clone state exists, because the state text is drawn in
// its place. Positions are worked out from the right edge: on a card 340 wide, an open button 20
// wide sits at 307, and a clone button 60 wide at 307 - 7 - 60 = 240. paintCard reads these
// positions, so they must be current before it runs.
void RepoCard::syncActions()
{
    const bool actions = showsActions();
    const bool hasState = m_discover.cloneState(m_repo.id).has_value();
    m_clone->setVisible(actions && !hasState);
    m_open->setVisible(actions);
    m_clone->setLabel(L("discover.clone"));
    m_open->setToolTip(L("discover.openGitHub"));
    const double footerTop = height() - pad - footerHeight;
    m_open->move(int(width() - pad - m_open->width()), int(footerTop + (footerHeight - m_open->height()) / 2));
    // The label is set before this point because the button's size follows its text, and the move
    // below needs the new width.
    m_clone->resize(m_clone->sizeHint());
    m_clone->move(m_open->x() - 7 - m_clone->width(), int(footerTop + (footerHeight - m_clone->height()) / 2));
    update();
}

// The buttons hang from the bottom right corner, so a new size means new positions.
void RepoCard::resizeEvent(QResizeEvent *) { syncActions(); }

bool RepoCard::event(QEvent *event)
{
    // The push age is written anew each time the card is shown and when the language changes.
    if (event->type() == QEvent::Show || event->type() == QEvent::LanguageChange)
        m_age.clear();
    const bool handled = QWidget::event(event);
    // Runs after the base class has handled the event; these three can change whether the buttons
    // should show.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave || event->type() == QEvent::Hide)
        syncActions();
    return handled;
}

void RepoCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        DiscoverText::openWebLink(m_repo.url);
}

// Draws through a cached pixmap. While the hover fade runs, its amount changes the key and the
// frame is rebuilt at each step; at rest a repaint is a single pixmap copy. Anything new that
// paintCard shows must either join the key or clear m_frameKey when it changes.
void RepoCard::paintEvent(QPaintEvent *)
{
    // Everything the frame shows that can change without a new record or language.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                            .arg(width())
                            .arg(height())
                            .arg(m_hover->amount())
                            .arg(m_opacity)
                            .arg(showsActions())
                            .arg(stateText(), m_age)
                            .arg(devicePixelRatioF());
    if (key != m_frameKey || m_frame.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // The pixmap is sized in device pixels: a 340 by 134 card at ratio 2 needs 680 by 268.
        // Setting the ratio before the painter opens lets paintCard keep using logical
        // coordinates. A new pixmap has undefined content, hence the transparent fill.
        m_frame = QPixmap(size() * ratio);
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(Qt::transparent);
        QPainter cached(&m_frame);
        paintCard(cached);
        m_frameKey = key;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_frame);
}

// Lays out each band from its outer ends inwards: the trailing part is measured first, and names
// or topics get what is left.
void RepoCard::paintCard(QPainter &p)
{
    const RepoFonts &f = fonts();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    paintCardFrame(p, QRectF(rect()), m_hover->amount());
    const double right = width() - pad;

    // Header.
    const double hh = headerHeight();
    const double mid = pad + hh / 2;
    // A null image, whether for want of a loader, an owner or the picture itself, leads to the
    // plain disc of the same size, so the layout does not shift when the avatar arrives.
    const QImage *avatar = m_images && m_repo.owner ? m_images->image(m_repo.owner->avatarURL) : nullptr;
    if (avatar) {
        paintFilledImage(p, QRectF(pad, mid - 13, 26, 26), *avatar, 7);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.08));
        p.drawEllipse(QRectF(pad, mid - 13, 26, 26));
    }
    const QString stars = DiscoverText::starCount(m_repo.stars);
    const QFontMetricsF sm(f.stars);
    const double starsWidth = symbolPixels(9.5) + 3 + sm.horizontalAdvance(stars);
    const double starsLeft = right - starsWidth;
    Glyphs::paint(p, QRectF(starsLeft, mid - symbolPixels(9.5) / 2, symbolPixels(9.5), symbolPixels(9.5)),
                  QStringLiteral("star.fill"), amber(), symbolPixels(9.5));
    p.setFont(f.stars);
    p.setPen(amber());
    // The extra pixel of width keeps fractional text widths from cutting the last glyph; the
    // footer texts do the same.
    p.drawText(QRectF(starsLeft + symbolPixels(9.5) + 3, pad, sm.horizontalAdvance(stars) + 1, hh), Qt::AlignVCenter,
               stars);

    double x = pad + 26 + 8;
    QString rank = m_rank ? QStringLiteral("#") + QString::number(*m_rank) : QString();
    QString fresh = showsNewBadge() ? L("discover.new") : QString();
    // Room for the badges is set aside before the names are shortened. Each badge takes its text,
    // 12 for the capsule's padding and 8 for the gap, so a rank 20 wide reserves 40.
    const double badges = (rank.isEmpty() ? 0 : QFontMetricsF(f.rank).horizontalAdvance(rank) + 12 + 8) +
                          (fresh.isEmpty() ? 0 : QFontMetricsF(f.fresh).horizontalAdvance(fresh) + 12 + 8);
    // On a card 340 wide with stars 40 wide, starsLeft is 327 - 40 = 287. With badges of 40 and x
    // at 47, the names get 287 - 8 - 40 - 47 = 192. The floor of 20 keeps the width positive on
    // very narrow cards.
    const double namesWidth = std::max(20.0, starsLeft - 8 - badges - x);
    const QFontMetricsF om(f.owner), nm(f.name);
    const QString owner = om.elidedText(m_repo.ownerLogin(), Qt::ElideRight, namesWidth);
    const QString name = nm.elidedText(m_repo.name(), Qt::ElideRight, namesWidth);
    const double namesTop = mid - (om.height() + nm.height()) / 2;
    p.setFont(f.owner);
    p.setPen(textSecondary());
    p.drawText(QPointF(x, namesTop + om.ascent()), owner);
    p.setFont(f.name);
    p.setPen(textPrimary());
    p.drawText(QPointF(x, namesTop + om.height() + nm.ascent()), name);
    // The badges follow the wider of the two shortened lines rather than the reserved width, so
    // they stay next to short names.
    x += std::max(om.horizontalAdvance(owner), nm.horizontalAdvance(name)) + 8;
    if (!rank.isEmpty())
        x += capsule(p, x, mid, rank, f.rank, gold(), withOpacity(gold(), 0.14), 6, 2) + 8;
    if (!fresh.isEmpty())
        capsule(p, x, mid, fresh, f.fresh, green(), withOpacity(green(), 0.14), 6, 2.5);

    // Description.
    const double descTop = pad + hh + 8;
    // Wrapping depends only on the text and the width, so it is kept across the repaints of a
    // fade. A missing description is shown as a dash.
    if (m_descriptionWidth != width()) {
        m_descriptionWidth = width();
        m_descriptionLines = wrappedLines(m_repo.descriptionText.value_or(QStringLiteral("\u2013")), f.description,
                                          width() - 2 * pad, 2);
    }
    p.setPen(textSecondary());
    p.setFont(f.description);
    const QFontMetricsF dm(f.description);
    for (qsizetype i = 0; i < m_descriptionLines.size(); ++i)
        p.drawText(QPointF(pad, descTop + i * dm.lineSpacing() + dm.ascent()), m_descriptionLines[i]);

    // Footer.
    const double footerTop = height() - pad - footerHeight;
    const double fmid = footerTop + footerHeight / 2;
    x = pad;
    if (m_repo.language) {
        p.setPen(Qt::NoPen);
        p.setBrush(DiscoverText::languageColor(*m_repo.language));
        p.drawEllipse(QRectF(x, fmid - 3.5, 7, 7));
        x += 11;
        p.setFont(f.language);
        p.setPen(textSecondary());
        const double w = QFontMetricsF(f.language).horizontalAdvance(*m_repo.language);
        p.drawText(QRectF(x, footerTop, w + 1, footerHeight), Qt::AlignVCenter, *m_repo.language);
        x += w + 10;
    }
    // Left edge of whatever stands at the right of the footer: state text, clone button or push
    // age. The topics below must end before it.
    double trailingLeft = right;
    if (showsActions()) {
        trailingLeft = m_open->x() - 7;
        if (const QString state = stateText(); !state.isEmpty()) {
            // Non-empty state text implies a clone state, so `s` holds a value here. Cloning and
            // cloned share the green; only failure is red.
            const std::optional<CloneState> s = m_discover.cloneState(m_repo.id);
            const double w = QFontMetricsF(f.state).horizontalAdvance(state);
            p.setFont(f.state);
            p.setPen(s->kind == CloneState::Kind::failed ? red() : green());
            p.drawText(QRectF(trailingLeft - w - 1, footerTop, w + 1, footerHeight), Qt::AlignVCenter, state);
            trailingLeft -= w + 1;
        } else {
            trailingLeft = m_clone->x();
        }
    } else if (m_repo.pushedAt) {
        if (m_age.isEmpty())
            m_age = DiscoverText::relativeTimeText(*m_repo.pushedAt);
        const QString &age = m_age;
        const double w = QFontMetricsF(f.age).horizontalAdvance(age);
        p.setFont(f.age);
        p.setPen(withOpacity(textSecondary(), 0.7));
        p.drawText(QRectF(right - w - 1, footerTop, w + 1, footerHeight), Qt::AlignVCenter, age);
        trailingLeft = right - w - 1;
    }
    const QFontMetricsF tm(f.topic);
    // At most two topics are drawn, and the first that does not fit ends the row, so a shorter
    // second one is not tried. With x at 90 and a capsule 62 wide, trailingLeft must be at least
    // 158.
    for (qsizetype i = 0; i < m_repo.topics.size() && i < 2; ++i) {
        const double w = tm.horizontalAdvance(m_repo.topics[i]) + 12;
        if (x + w > trailingLeft - 6)
            break;
        x += capsule(p, x, fmid, m_repo.topics[i], f.topic, withOpacity(textSecondary(), 0.85), white(0.05), 6, 2) + 10;
    }
}

// --- skills ---------------------------------------------------------------------------------

namespace SkillInstall {

// The program and its arguments are separate list entries, not one shell line. The first -y
// belongs to npx and skips its own prompt; the flags after the package name are passed to the
// installer. Source "a/b" and slug "c" become the single argument "a/b@c".
QStringList command(const HubSkill &skill)
{
    return {QStringLiteral("npx"), QStringLiteral("-y"), installerPackage, QStringLiteral("add"),
            skill.source + QLatin1Char('@') + skill.slug, QStringLiteral("-g"), QStringLiteral("-y")};
}

QString title(const HubSkill &skill) { return QStringLiteral("Install ") + skill.name; }

} // namespace SkillInstall

namespace {

struct SkillFonts {
    QFont rank = ThemePalette::font(13, QFont::Bold);
    QFont name = ThemePalette::font(14.5, QFont::DemiBold);
    QFont source = ThemePalette::font(11.5, QFont::Normal, Design::monospaced);
    QFont installs = ThemePalette::font(14, QFont::DemiBold);
    QFont installsLabel = ThemePalette::font(10.5);
    QFont audit = ThemePalette::font(11.5, QFont::Medium);
    QFont trend = ThemePalette::font(11.5, QFont::DemiBold);
    QFont installed = ThemePalette::font(11.5, QFont::DemiBold);
};

const SkillFonts &skillFonts()
{
    static const SkillFonts f;
    return f;
}

const QColor risen = QColor::fromRgbF(0.45f, 0.85f, 0.55f);

struct VerdictLook {
    const char *symbol;
    QColor colour;
};

// A verdict of none leaves the switch and gets the faint plain shield. The symbols point to string
// literals, so returning the struct by value leaves no dangling pointer.
VerdictLook look(AuditVerdict verdict)
{
    switch (verdict) {
    case AuditVerdict::pass: return {"checkmark.shield.fill", risen};
    case AuditVerdict::warn: return {"exclamationmark.shield.fill", QColor::fromRgbF(0.95f, 0.72f, 0.35f)};
    case AuditVerdict::fail: return {"xmark.shield.fill", QColor::fromRgbF(0.95f, 0.42f, 0.42f)};
    case AuditVerdict::none: break;
    }
    return {"shield", white(0.30)};
}

double skillHeaderHeight()
{
    return std::max(26.0, QFontMetricsF(skillFonts().name).height() + QFontMetricsF(skillFonts().source).height());
}

} // namespace

SkillHubCard::SkillHubCard(SkillsHubService &hub, DiscoverPageContext *context, HubSkill skill, std::optional<int> rank,
                           QWidget *parent)
    : QWidget(parent), m_hub(hub), m_context(context), m_skill(std::move(skill)), m_rank(rank),
      m_hover(new HoverFade(this, 130)), m_install(new PillButton(L("common.install"), this)),
      m_open(new IconButton(QStringLiteral("arrow.up.right"), QString(), false, 20, this))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_install, &Pressable::clicked, this, &SkillHubCard::requestInstall);
    connect(m_open, &Pressable::clicked, this, [this] { DiscoverText::openWebLink(m_skill.url); });
    connect(&m_hub, &SkillsHubService::changed, this, &SkillHubCard::syncActions);
    syncActions();
}

void SkillHubCard::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

bool SkillHubCard::isInstalled() const { return m_hub.installedSlugs().contains(m_skill.slug); }

// No record counts as none, so a skill without an audit is treated as unverified when installing.
AuditVerdict SkillHubCard::verdict() const
{
    const std::optional<SkillAuditRecord> record = m_hub.auditRecord(m_skill);
    return record ? record->verdict : AuditVerdict::none;
}

QString SkillHubCard::auditHelp() const
{
    const std::optional<SkillAuditRecord> record = m_hub.auditRecord(m_skill);
    return record ? SkillsHubService::summary(*record) : L("skills.audit.none");
}

// Asks before anything runs. Without a context there is nowhere to run the command, and a question
// already open is not doubled, so both cases return at once. The text names the exact source@slug
// reference and the installer package.
void SkillHubCard::requestInstall()
{
    if (!m_context || m_confirm)
        return;
    const QString reference = m_skill.source + QLatin1Char('@') + m_skill.slug;
    // Only a pass gets the neutral question icon; warn, fail and none all show the warning.
    auto *box = new QMessageBox(verdict() == AuditVerdict::pass ? QMessageBox::Question : QMessageBox::Warning,
                                L10n::format(L("skills.confirm.title"), {m_skill.name}),
                                L10n::format(L("skills.confirm.body"),
                                             {reference, SkillInstall::installerPackage,
                                              SkillsHubService::label(verdict())}),
                                QMessageBox::NoButton, window());
    box->setInformativeText(auditHelp());
    QPushButton *install = box->addButton(L("common.install"), QMessageBox::AcceptRole);
    box->addButton(L("common.cancel"), QMessageBox::RejectRole);
    // The cancel button is last in the list, so pressing Enter straight away does not install.
    box->setDefaultButton(qobject_cast<QPushButton *>(box->buttons().last()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, install](QAbstractButton *clicked) {
        // The answer comes after this method has returned, since open() does not block, so the
        // context is tested again. Any button other than install, and closing the box, starts
        // nothing.
        if (clicked == install && m_context)
            m_context->runInSetupProject(SkillInstall::command(m_skill), SkillInstall::title(m_skill));
    });
    box->open();
}

// Like the repository card but without a description: a header of 36 gives 13 + 36 + 8 + 22 + 13 =
// 92. The literal 13 and 22 here, in syncActions and in auditRect must agree with the measures
// used in paintEvent.
QSize SkillHubCard::sizeHint() const { return QSize(340, int(std::ceil(13 + skillHeaderHeight() + 8 + 22 + 13))); }

void SkillHubCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Audits are asked for on showing rather than on construction, so a card that is never shown
    // requests none.
    m_hub.ensureAudit(m_skill);
}

// The install button needs both hovering and a skill not yet installed, while the open button
// needs only hovering. The final update() also redraws the verdict and the installed mark after
// the hub reports a change.
void SkillHubCard::syncActions()
{
    const bool hover = m_hover->on();
    m_install->setVisible(hover && !isInstalled());
    m_open->setVisible(hover);
    m_install->setLabel(L("common.install"));
    m_open->setToolTip(L10n::format(L("skills.openPage"), {QUrl(m_skill.url).host()}));
    const double footerTop = height() - 13 - 22;
    m_open->move(int(width() - 13 - m_open->width()), int(footerTop + (22 - m_open->height()) / 2));
    m_install->resize(m_install->sizeHint());
    m_install->move(m_open->x() - 7 - m_install->width(), int(footerTop + (22 - m_install->height()) / 2));
    update();
}

void SkillHubCard::resizeEvent(QResizeEvent *) { syncActions(); }

// Covers the shield, a gap of 4 and the verdict text as paintEvent places them, so the tooltip
// answers exactly there. With a shield of 15 and a text of 50 it is 69 wide.
QRectF SkillHubCard::auditRect() const
{
    const QString text = SkillsHubService::label(verdict());
    return QRectF(13, height() - 13 - 22,
                  symbolPixels(11) + 4 + QFontMetricsF(skillFonts().audit).horizontalAdvance(text), 22);
}

bool SkillHubCard::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (auditRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), auditHelp(), this);
        else
            QToolTip::hideText();
        // Reported as handled in both cases, so the base class does no tooltip work of its own.
        return true;
    }
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave || event->type() == QEvent::Hide)
        syncActions();
    return handled;
}

void SkillHubCard::paintEvent(QPaintEvent *)
{
    const SkillFonts &f = skillFonts();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    paintCardFrame(p, QRectF(rect()), m_hover->amount());
    const double right = width() - pad;
    const double hh = skillHeaderHeight();
    const double mid = pad + hh / 2;

    // Leading tile: the podium number or the puzzle symbol.
    const QRectF tile(pad, mid - 13, 26, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(m_rank ? white(0.06) : withOpacity(accent(), 0.12));
    p.drawRoundedRect(tile, 7, 7);
    if (m_rank) {
        p.setFont(f.rank);
        p.setPen(*m_rank == 1 ? QColor::fromRgbF(1.0f, 0.84f, 0.4f) : textSecondary());
        p.drawText(tile, Qt::AlignCenter, QString::number(*m_rank));
    } else {
        Glyphs::paint(p, tile, QStringLiteral("puzzlepiece.extension.fill"), accent(), symbolPixels(14));
    }

    // Installs at the trailing end.
    const QString count = DiscoverText::compactCount(m_skill.installs);
    const QString countLabel = L("skills.installs");
    const QFontMetricsF cm(f.installs), lm(f.installsLabel);
    // The number and its label share one right-aligned column as wide as the wider of them. The
    // names then get the rest: with a column of 50 on a 340 card, 327 - 50 - 8 - 47 = 222.
    const double countWidth = std::max(cm.horizontalAdvance(count), lm.horizontalAdvance(countLabel));
    const double countTop = mid - (cm.height() + lm.height()) / 2;
    p.setFont(f.installs);
    p.setPen(textPrimary());
    p.drawText(QRectF(right - countWidth, countTop, countWidth, cm.height()), Qt::AlignRight | Qt::AlignVCenter, count);
    p.setFont(f.installsLabel);
    p.setPen(withOpacity(textSecondary(), 0.8));
    p.drawText(QRectF(right - countWidth, countTop + cm.height(), countWidth, lm.height()), Qt::AlignRight | Qt::AlignVCenter,
               countLabel);

    const double x = pad + 26 + 8;
    const double namesWidth = std::max(20.0, right - countWidth - 8 - x);
    const QFontMetricsF nm(f.name), sm(f.source);
    const double namesTop = mid - (nm.height() + sm.height()) / 2;
    p.setFont(f.name);
    p.setPen(textPrimary());
    p.drawText(QPointF(x, namesTop + nm.ascent()), nm.elidedText(m_skill.name, Qt::ElideRight, namesWidth));
    p.setFont(f.source);
    p.setPen(textSecondary());
    p.drawText(QPointF(x, namesTop + nm.height() + sm.ascent()), sm.elidedText(m_skill.source, Qt::ElideRight, namesWidth));

    // Footer: audit, trend, installed.
    const double footerTop = height() - pad - 22;
    const double fmid = footerTop + 11;
    const AuditVerdict v = verdict();
    const VerdictLook vl = look(v);
    // Running left edge of the footer; each item moves it on by its own width plus a gap, so an
    // item that is left out leaves no hole.
    double fx = pad;
    const double side = symbolPixels(11);
    Glyphs::paint(p, QRectF(fx, fmid - side / 2, side, side), QLatin1String(vl.symbol), vl.colour, side);
    fx += side + 4;
    const QString auditText = SkillsHubService::label(v);
    p.setFont(f.audit);
    p.setPen(vl.colour);
    const double aw = QFontMetricsF(f.audit).horizontalAdvance(auditText);
    p.drawText(QRectF(fx, footerTop, aw + 1, 22), Qt::AlignVCenter, auditText);
    fx += aw + 8;
    // An unknown change and a change of zero both draw nothing. The arrow carries the sign, so -12
    // appears as a down arrow and 12.
    if (m_skill.change && *m_skill.change != 0) {
        const bool up = *m_skill.change > 0;
        const QColor c = up ? risen : textSecondary();
        const double arrow = symbolPixels(9);
        Glyphs::paint(p, QRectF(fx, fmid - arrow / 2, arrow, arrow), up ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down"),
                      c, arrow);
        fx += arrow + 3;
        const QString n = QString::number(std::llabs(*m_skill.change));
        p.setFont(f.trend);
        p.setPen(c);
        const double w = QFontMetricsF(f.trend).horizontalAdvance(n);
        p.drawText(QRectF(fx, footerTop, w + 1, 22), Qt::AlignVCenter, n);
        fx += w + 8;
    }
    if (isInstalled()) {
        const double check = symbolPixels(9);
        Glyphs::paint(p, QRectF(fx, fmid - check / 2, check, check), QStringLiteral("checkmark"), risen, check);
        fx += check + 3;
        p.setFont(f.installed);
        p.setPen(risen);
        p.drawText(QRectF(fx, footerTop, QFontMetricsF(f.installed).horizontalAdvance(L("skills.installed")) + 1, 22),
                   Qt::AlignVCenter, L("skills.installed"));
    }
}

} // namespace kavrit
