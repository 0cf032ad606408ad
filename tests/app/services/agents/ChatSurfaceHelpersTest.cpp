#include "app/services/chat/surface/AttachmentThumbnails.h"
#include "app/services/chat/surface/ChatLabels.h"
#include "app/services/chat/surface/ChoicePopover.h"
#include "app/services/chat/surface/ComposerBridges.h"
#include "app/services/chat/surface/SessionActions.h"
#include "app/views/chat/composer/ComposerBridges.h"
#include "app/views/chat/composer/PastedImages.h"
#include "core/chatsurface/ChatRules.h"
#include "tests/app/services/agents/SignalWait.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

QByteArray imageBytes(const char *format)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool sendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    return press.isAccepted();
}

// Records the calls the session actions make.
class FakeSession : public QObject {
public:
    QStringList calls;
    void answerChatToolApproval(const QString &id, bool allow, bool remember, const std::optional<QString> &message,
                                const std::optional<QString> &edited)
    {
        calls << QStringLiteral("answer %1 %2 %3 %4 %5").arg(id).arg(allow).arg(remember).arg(message.has_value()).arg(edited.has_value());
    }
    void retryFailedPrompt(const QString &text) { calls << QStringLiteral("retry ") + text; }
    void deliverPrompt(const QString &text) { calls << QStringLiteral("deliver ") + text; }
    void setPermissionMode(const QString &mode) { calls << QStringLiteral("mode ") + mode; }
    void setEffort(const QString &level) { calls << QStringLiteral("effort ") + level; }
};

} // namespace

TEST(ChatLabels, TextsSymbolsAndTints)
{
    EXPECT_EQ(chatModeLabel(ChatMode::plan), (ModeLabel{"Plan", "Prepares, touches nothing, submits its plan.", "list.bullet.rectangle"}));
    EXPECT_EQ(effortLevelLabel(QStringLiteral("ultra")), effortLevelLabel(QStringLiteral("max")));
    EXPECT_EQ(effortLevelLabel(QStringLiteral(" high")), (EffortLabel{" high", std::nullopt}));
    EXPECT_EQ(approvalModeLabel(QStringLiteral("default")).title, QStringLiteral("Manual"));
    EXPECT_EQ(approvalModeLabel(QString()), (ApprovalLabel{QString(), std::nullopt, "shield"}));
    EXPECT_EQ(permissionModeTint(QStringLiteral("danger-full-access")), QColor::fromRgbF(1.0f, 0.73f, 0.28f));
    EXPECT_EQ(permissionModeTint(QStringLiteral("plan")), QColor::fromRgbF(0.82f, 0.996f, 0.09f));
    EXPECT_EQ(permissionModeTint(QStringLiteral("Plan")), QColor::fromRgbF(0.94f, 0.945f, 0.96f));
    EXPECT_EQ(chatNoticeText(QStringLiteral("turn_aborted: timeout")), QStringLiteral("Turn interrupted: timeout"));
    EXPECT_EQ(chatNoticeText(QStringLiteral("turn_aborted: interrupted")), QStringLiteral("Turn interrupted"));
    EXPECT_EQ(chatNoticeText(QStringLiteral("turn_aborted: ")), QStringLiteral("Turn interrupted: "));
    EXPECT_EQ(chatNoticeText(QStringLiteral("something_else")), QStringLiteral("something_else"));
}

TEST(PastedImages, PrivateFolderOwnedByTheChatAndCleanedUp)
{
    TempHome env;
    PastedImageStore store(env.path(QStringLiteral("runtime/attachments")));
    const QUuid chat = QUuid::createUuid();
    QStringList attachments;
    ASSERT_TRUE(savePastedImage(store, imageBytes("BMP"), chat, attachments));
    ASSERT_TRUE(savePastedImage(store, imageBytes("BMP"), chat, attachments));
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_NE(attachments[0], attachments[1]);
    EXPECT_TRUE(QFileInfo(attachments[0]).fileName().contains(QRegularExpression("^image-[0-9A-F]{8}\\.png$")));
    EXPECT_EQ(QFileInfo(store.folder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_EQ(QFileInfo(attachments[0]).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_FALSE(QImage(attachments[0]).isNull());

    EXPECT_FALSE(savePastedImage(store, "not an image", chat, attachments));
    EXPECT_EQ(attachments.size(), 2);
    EXPECT_EQ(QDir(store.folder()).entryList(QDir::Files).size(), 2);

    const QUuid other = QUuid::createUuid();
    const auto kept = store.save(imageBytes("PNG"), other);
    ASSERT_TRUE(kept);
    store.releaseSurface(chat);
    EXPECT_FALSE(QFileInfo::exists(attachments[0]));
    EXPECT_TRUE(QFileInfo::exists(*kept));
    PastedImageStore nextRun(store.folder());
    nextRun.removeLeftovers();
    EXPECT_FALSE(QFileInfo::exists(*kept));
}

TEST(ComposerBridges, KeyCatcherTakesOnlyItsKeysWhileEnabled)
{
    QPlainTextEdit editor;
    QPlainTextEdit otherWindow;
    ComposerKeyCatcher catcher(&editor);
    QList<ChatRules::ComposerKey> seen;
    bool handled = true;
    catcher.setHandler([&](ChatRules::ComposerKey key) {
        seen << key;
        return handled;
    });
    sendKey(&editor, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(seen.isEmpty());  // disabled until set
    catcher.setEnabled(true);
    sendKey(&editor, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(seen, QList<ChatRules::ComposerKey>{ChatRules::ComposerKey::ret});
    EXPECT_EQ(editor.toPlainText().size(), 1);  // only the press made while disabled went in
    sendKey(&editor, Qt::Key_Return, Qt::ShiftModifier, "\r");
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(editor.toPlainText().size(), 2);
    sendKey(&otherWindow, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(seen.size(), 1);
    handled = false;
    sendKey(&editor, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(editor.toPlainText().size(), 3);
    catcher.dismantle();
    sendKey(&editor, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(seen.size(), 2);
}

TEST(ComposerBridges, SlashCommandIsLimeAndTheRestPrimary)
{
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("/review now"));
    SlashCommandHighlighter highlighter(editor.document());
    highlighter.setCommandLength(7);
    const auto formats = editor.document()->firstBlock().layout()->formats();
    ASSERT_GE(formats.size(), 2);
    const auto colourAt = [&](int position) {
        QColor colour;
        for (const QTextLayout::FormatRange &r : formats) {
            if (position >= r.start && position < r.start + r.length)
                colour = r.format.foreground().color();
        }
        return colour;
    };
    EXPECT_EQ(colourAt(0), permissionModeTint(QStringLiteral("plan")));
    EXPECT_EQ(colourAt(6), permissionModeTint(QStringLiteral("plan")));
    EXPECT_EQ(colourAt(8), permissionModeTint(QString()));
    highlighter.setCommandLength(100);
    EXPECT_EQ(colourAt(0), permissionModeTint(QStringLiteral("plan")));
    suppressEditorDrops(&editor);
    EXPECT_FALSE(editor.viewport()->acceptDrops());
}

TEST(ComposerBridges, ScrollEdgeReportsChangesOnly)
{
    QScrollArea area;
    auto *content = new QWidget;
    content->setFixedSize(200, 1000);
    area.setWidget(content);
    area.resize(240, 300);
    area.show();
    QCoreApplication::processEvents();
    ChatScrollEdgeObserver observer;
    SignalCount reports(&observer, &ChatScrollEdgeObserver::atBottomChanged);
    observer.observe(&area);
    ASSERT_EQ(reports.count(), 1);
    EXPECT_FALSE(reports.last().first().toBool());
    QScrollBar *bar = area.verticalScrollBar();
    bar->setValue(bar->maximum() - 49);
    EXPECT_EQ(reports.count(), 1);
    bar->setValue(bar->maximum() - 48);
    EXPECT_EQ(reports.count(), 2);
    bar->setValue(bar->maximum());
    EXPECT_EQ(reports.count(), 2);
    observer.detach();
    bar->setValue(0);
    EXPECT_EQ(reports.count(), 2);
}

TEST(AttachmentThumbnails, OneGenerationPerKeyAndNoCacheForFailures)
{
    TempHome env;
    const QString file = env.path(QStringLiteral("shot.png"));
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(file));
    AttachmentThumbnailCache cache;
    SignalCount ready(&cache, &AttachmentThumbnailCache::ready);
    QString key;
    EXPECT_FALSE(cache.image(file, {64, 64}, 2, ChatRules::previewRepresentations, &key));
    EXPECT_FALSE(cache.image(file, {63.2, 64}, 1.6, ChatRules::previewRepresentations));
    EXPECT_EQ(cache.generations(), 1);
    ASSERT_TRUE(ready.wait());
    EXPECT_EQ(ready.last().first().toString(), key);
    const auto hit = cache.image(file, {64, 64}, 2, ChatRules::previewRepresentations);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->width(), 128);
    EXPECT_FALSE(cache.image(file, {64, 64}, 2, ChatRules::allRepresentations));
    EXPECT_EQ(cache.generations(), 2);
    ASSERT_TRUE(ready.wait());

    QString missingKey;
    EXPECT_FALSE(cache.image(env.path(QStringLiteral("gone.png")), {64, 64}, 1, 6, &missingKey));
    ASSERT_TRUE(ready.wait());
    EXPECT_TRUE(ready.last().at(1).value<QImage>().isNull());
    EXPECT_FALSE(cache.cached(missingKey));
    EXPECT_FALSE(cache.loading(missingKey));
}

TEST(AttachmentThumbnails, PdfFirstPageAndTheLeastRecentlyUsedGoesBeyondThirtyTwo)
{
    TempHome env;
    const QString pdf = env.path(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::red);
    }
    AttachmentThumbnailCache cache;
    SignalCount ready(&cache, &AttachmentThumbnailCache::ready);
    EXPECT_FALSE(cache.image(pdf, {40, 40}, 1, ChatRules::previewRepresentations));
    ASSERT_TRUE(ready.wait());
    const QImage page = ready.last().at(1).value<QImage>();
    ASSERT_FALSE(page.isNull());
    const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);

    const QString png = env.path(QStringLiteral("shot.png"));
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(png));
    QStringList keys;
    const auto load = [&](int width) {
        QString key;
        const int before = ready.count();
        EXPECT_FALSE(cache.image(png, {double(width), 8}, 1, ChatRules::previewRepresentations, &key));
        while (ready.count() == before)
            if (!ready.wait())
                break;
        keys << key;
    };
    for (int width = 1; width <= 31; ++width)
        load(width);
    EXPECT_EQ(cache.count(), 32);
    // The PDF's page is the oldest, yet used again it outlives the first picture.
    EXPECT_TRUE(cache.image(pdf, {40, 40}, 1, ChatRules::previewRepresentations));
    load(32);
    EXPECT_EQ(cache.count(), 32);
    EXPECT_TRUE(cache.image(pdf, {40, 40}, 1, ChatRules::previewRepresentations));
    EXPECT_FALSE(cache.cached(keys.front()));
    EXPECT_TRUE(cache.cached(keys.back()));
}

TEST(ChoicePopover, FiltersByTitleAndKeyboardStaysInside)
{
    QStringList ran;
    std::vector<ChoiceOption> options;
    for (const char *title : {"Manual", "Semi-auto", "No approval"}) {
        options.push_back({QString::fromUtf8(title), QStringLiteral("shield"), QString::fromUtf8(title),
                           QStringLiteral("a subtitle with approval"), false, [&ran, title] { ran << title; }});
    }
    ChoicePopover popover(options, QStringLiteral("Search"), 268);
    SignalCount dismissed(&popover, &ChoicePopover::dismissed);
    popover.show();
    EXPECT_EQ(popover.filtered().size(), 3u);
    popover.moveHighlight(1);
    popover.moveHighlight(1);
    popover.moveHighlight(1);
    EXPECT_EQ(popover.highlighted(), 2);
    popover.setQuery(QStringLiteral("AUTO"));
    EXPECT_EQ(popover.highlighted(), 0);
    EXPECT_EQ(popover.filtered(), std::vector<int>{1});
    popover.setQuery(QStringLiteral("subtitle"));
    EXPECT_TRUE(popover.filtered().empty());
    popover.submit();
    popover.moveHighlight(1);
    EXPECT_EQ(popover.highlighted(), 0);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(dismissed.count(), 0);
    popover.setQuery(QStringLiteral("no "));
    popover.submit();
    EXPECT_EQ(ran, QStringList{"No approval"});
    EXPECT_EQ(dismissed.count(), 1);
}

TEST(SessionActions, EachMakesItsOneCall)
{
    auto *session = new FakeSession;
    const auto allow = SessionActions::answerApproval(session, QStringLiteral("req-1"), true);
    const auto deny = SessionActions::answerApproval(session, QStringLiteral("req-2"), false);
    allow();
    deny();
    SessionActions::retryFailedPrompt(session, QStringLiteral("<wrapped>hi"))();
    SessionActions::deliverPrompt(session, QStringLiteral("again"))();
    SessionActions::setPermissionMode(session, QStringLiteral("plan"))();
    SessionActions::setPermissionMode(session, QStringLiteral("plan"))();
    SessionActions::setEffort(session, QStringLiteral("high"))();
    EXPECT_EQ(session->calls, (QStringList{"answer req-1 1 0 0 0", "answer req-2 0 0 0 0", "retry <wrapped>hi",
                                           "deliver again", "mode plan", "mode plan", "effort high"}));
    delete session;
    allow();  // the session has gone: nothing happens
}
