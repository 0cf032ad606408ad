#include "app/services/chrome/Theme.h"
#include "app/views/chat/composer/ChatPressButtonStyle.h"
#include "app/views/chat/composer/ComposerBar.h"
#include "app/views/chat/composer/ComposerParts.h"
#include "app/views/kit/ShellKit.h"
#include "core/chat/ChatPromptEnvelope.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kavrit;
using namespace kavrit::test;

namespace {

// The composer of a working Claude chat: text with an open mention list, one queued prompt,
// two attached files and a quota warning, on the dark window palette.
TEST(ComposerLook, DarkComposerWithEverythingShowing)
{
    TempHome env;
    QSettings().clear();
    const QPalette before = QApplication::palette();
    QApplication::setPalette(ThemePalette::windowPalette());
    Project project{QUuid::createUuid(), QStringLiteral("app"), QStringLiteral("/work/app"), 0, {}};

    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(760, 420);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto *bar = new ChatComposerBar({}, &window);
    layout->addWidget(bar);
    bar->setProject(project, QUuid::createUuid());
    bar->setHasSession(true);
    bar->setWorking(true);
    bar->setQueue({{QUuid::createUuid(),
                    ChatPromptEnvelope::wrap(QStringLiteral("Then run the parser tests and fix what fails"), {}),
                    std::nullopt}});
    QuotaWindow quota;
    quota.percent = 93;
    quota.resetsAt = QDateTime::currentDateTimeUtc().addSecs(3 * 3600 + 20 * 60 + 30);
    bar->setWarning({ComposerWarning::Kind::quotaCritical, quota, 0, 0});
    bar->setAttachments({QStringLiteral("/work/app/docs/screenshot-login.png"), QStringLiteral("/tmp/trace.log")});
    bar->setProjectFiles(QList<FileNode>{
        {QStringLiteral("src"), QStringLiteral("src"), true,
         {{QStringLiteral("src/parser/Lexer.cpp"), QStringLiteral("Lexer.cpp"), false, {}},
          {QStringLiteral("src/parser/Parser.cpp"), QStringLiteral("Parser.cpp"), false, {}},
          {QStringLiteral("src/parser/ParserTest.cpp"), QStringLiteral("ParserTest.cpp"), false, {}}}}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bar->focusEditor();
    QTest::keyClicks(bar->editor(), QStringLiteral("Split the tokenizer out of @Pars"));
    ASSERT_TRUE(bar->mentionQuery());
    // The focus hint has faded out, and the shorter list has been laid out all the way up.
    QTRY_VERIFY(bar->findChild<QLabel *>(QStringLiteral("hintText"))->parentWidget()->isHidden());
    QTRY_COMPARE(bar->height(), bar->heightForWidth(bar->width()));

    auto *mentions = bar->findChildren<ComposerSuggestionList *>().at(0);
    EXPECT_TRUE(mentions->isVisible());
    EXPECT_EQ(mentions->rows().size(), 2);
    EXPECT_TRUE(bar->findChild<ComposerWarningStrip *>()->isVisible());
    EXPECT_TRUE(bar->findChild<ComposerQueueSection *>()->isVisible());
    EXPECT_TRUE(bar->findChild<ComposerAttachmentRow *>()->isVisible());
    // Nothing of the bar is cut off at the bottom of the window.
    EXPECT_LE(bar->geometry().bottom(), window.rect().bottom());

    const QImage shot = window.grab().toImage();
    const QString dir = qEnvironmentVariable("KAVRIT_SCREENSHOT_DIR", QDir::currentPath() + QStringLiteral("/screenshots"));
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/composer.png")));
    QApplication::setPalette(before);
}

// Held down, a chat button shows its highlight and shrinks a little, and comes back on release;
// with reduce motion it highlights without shrinking or animating.
TEST(ChatPressButtonStyle, HighlightAndShrinkWhileHeld)
{
    for (const bool reduce : {false, true}) {
        QPushButton button(QStringLiteral("Jump to latest"));
        button.resize(120, 28);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        auto *style = ChatPressButtonStyle::apply(&button, reduce);
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::mousePress(&button, Qt::LeftButton);
        EXPECT_TRUE(style->pressed());
        EXPECT_EQ(style->animating(), !reduce);
        QTRY_COMPARE(style->progress(), 1.0);
        EXPECT_DOUBLE_EQ(style->highlightOpacity(), 0.11);
        EXPECT_DOUBLE_EQ(style->scale(), reduce ? 1.0 : 0.985);
        // The drawing goes through the style and stays the button's own size.
        EXPECT_EQ(button.grab().size(), button.size() * button.devicePixelRatio());
        QTest::mouseRelease(&button, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1);
        QTRY_COMPARE(style->progress(), 0.0);
        EXPECT_DOUBLE_EQ(style->scale(), 1.0);
    }
}

} // namespace
