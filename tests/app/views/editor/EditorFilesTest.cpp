/*
 * Checks how EditorFiles reads a file into an open mode and writes text back, using real files in
 * a temporary folder for each test. Reading picks the mode from name, size and contents, and marks
 * as read-only what an edit could not give back faithfully. Writing takes the bytes the caller
 * last saw and refuses if the disk now holds something else; passing no expectation skips that
 * comparison.
 */
#include "app/views/editor/EditorFiles.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::readFile;
using kavrit::test::writeFile;

namespace {

// One row of the table below: a file to create and what reading it should give. With textRead
// false the text must come back empty.
struct Opening {
    const char *name;
    qint64 size;
    FileOpenMode mode;
    bool textRead;
};

} // namespace

// The opening rule on real files at the limits, and which modes read the contents at all.
TEST(EditorFiles, OpensByKindAndSizeAtTheLimits)
{
    QTemporaryDir dir;
    // The rows come in pairs around two limits. A text of 262,144 bytes is still editable and one
    // byte more makes it read-only; 4,194,304 bytes are still shown and one byte more is not read.
    // An SVG past the upper limit keeps its own mode but loses its text, while media and archives
    // are not read even at 100 bytes.
    const std::vector<Opening> cases = {
        {"notes.md", 262'144, FileOpenMode::markdown(true), true},
        {"notes.md", 262'145, FileOpenMode::markdown(false), true},
        {"plain.txt", 262'144, FileOpenMode::editableText(), true},
        {"plain.txt", 262'145, FileOpenMode::source(CodeLanguage::other), true},
        {"big.txt", 4'194'304, FileOpenMode::source(CodeLanguage::other), true},
        {"big.txt", 4'194'305, FileOpenMode::tooLarge(4'194'305), false},
        {"art.svg", 4'194'305, FileOpenMode::svg(false), false},
        {"art.svg", 100, FileOpenMode::svg(true), true},
        {"song.mp3", 100, FileOpenMode::mediaFile(FileMediaKind::audio), false},
        {"pack.zip", 100, FileOpenMode::binary(), false},
    };
    for (const Opening &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // Filling with one ASCII letter makes characters equal bytes, so text size can be compared
        // with file size. It also means the SVG, audio and zip rows are recognised by name, as
        // their contents are not of that kind. Rows with the same name overwrite each other's
        // file.
        ASSERT_TRUE(writeFile(path, QByteArray(c.size, 'a')));
        const auto read = EditorFiles::read(path, QString::fromLatin1(c.name));
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->mode, c.mode) << c.name << " " << c.size;
        // The size is reported even when the contents were not read.
        EXPECT_EQ(read->byteCount, c.size) << c.name;
        EXPECT_EQ(read->text.size(), c.textRead ? c.size : 0) << c.name << " " << c.size;
    }
    // A missing file and a folder both give an empty result instead of a mode.
    EXPECT_FALSE(EditorFiles::read(dir.filePath("gone.txt"), "gone.txt"));
    EXPECT_FALSE(EditorFiles::read(dir.path(), "folder")) << "a folder is not a file";
}

// Text that is not UTF-8 shows read-only, so a save cannot replace what was never shown; a byte
// order mark stays in the text and so survives a save.
TEST(EditorFiles, NonUtf8OpensReadOnlyAndTheByteOrderMarkStays)
{
    QTemporaryDir dir;
    // In UTF-8 the byte E9 must be followed by two continuation bytes; here a space follows, so
    // decoding fails.
    const QByteArray latin1 = "caf\xe9 au lait\n";
    for (const char *name : {"latin.txt", "latin.md"}) {
        ASSERT_TRUE(writeFile(dir.filePath(name), latin1));
        const auto read = EditorFiles::read(dir.filePath(name), name);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->readOnly);
        // The text file falls back to the plain source view and the Markdown file to its
        // non-editable mode.
        EXPECT_TRUE(read->mode == FileOpenMode::source(CodeLanguage::other) || read->mode == FileOpenMode::markdown(false))
            << name;
        EXPECT_TRUE(read->text.startsWith(QStringLiteral("caf"))) << "shown as far as it reads";
    }
    // Line endings the editor would even out are not editable either.
    for (const QByteArray &mixed : {QByteArray("a\r\nb\n"), QByteArray("a\rb"), QByteArray("a\xe2\x80\xa9" "b")}) {
        // The cases are CRLF mixed with LF, a lone CR, and U+2029, the paragraph separator. That
        // last literal is split because "b" would otherwise be taken as part of the hex escape.
        ASSERT_TRUE(writeFile(dir.filePath("mixed.txt"), mixed));
        const auto read = EditorFiles::read(dir.filePath("mixed.txt"), "mixed.txt");
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->readOnly) << mixed.toStdString();
    }
    const QByteArray bom = "\xef\xbb\xbfhello";
    ASSERT_TRUE(writeFile(dir.filePath("bom.txt"), bom));
    const auto read = EditorFiles::read(dir.filePath("bom.txt"), "bom.txt");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->readOnly);
    EXPECT_EQ(read->mode, FileOpenMode::editableText());
    // Encoding the text again must give all 8 bytes, the 3 of the mark and the 5 of "hello".
    EXPECT_EQ(read->text.toUtf8(), bom);
}

TEST(EditorFiles, SavesAtomicallyKeepingModeAndLink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("script.sh");
    ASSERT_TRUE(writeFile(target, "old\r\n"));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup);
    // Read back instead of reusing the flags above, since on Unix Qt also reports the current
    // user's permissions.
    const auto mode = QFileInfo(target).permissions();
    const QString link = dir.filePath("link.sh");
    ASSERT_TRUE(QFile::link(target, link));

    // The save goes through the link, and the expected bytes match the target, so it is allowed.
    // The new text mixes in a CRLF and has no final line feed, which would expose any tidying up.
    const auto result = EditorFiles::write(QStringLiteral("new\r\nno final line feed"), link, QByteArray("old\r\n"));
    ASSERT_EQ(result.status, EditorFiles::Write::Status::written) << result.error.toStdString();
    EXPECT_EQ(readFile(target), QByteArray("new\r\nno final line feed")) << "byte for byte, nothing added";
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    EXPECT_EQ(QFileInfo(target).permissions(), mode) << "the mode is kept";
    // The two entries are the script and its link; hidden files are counted so that a leftover
    // with a leading dot would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
}

TEST(EditorFiles, AChangeOnDiskOrAReadOnlyFileIsNotOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    ASSERT_TRUE(writeFile(path, "theirs"));
    const auto changed = EditorFiles::write(QStringLiteral("mine"), path, QByteArray("what I read"));
    EXPECT_EQ(changed.status, EditorFiles::Write::Status::changedOnDisk);
    EXPECT_EQ(readFile(path), QByteArray("theirs"));
    EXPECT_EQ(EditorFiles::write(QStringLiteral("mine"), path, std::nullopt).status, EditorFiles::Write::Status::written)
        << "without an expectation the user's choice stands";
    EXPECT_EQ(readFile(path), QByteArray("mine"));
    // A longer file that starts with what was read has still changed.
    ASSERT_TRUE(writeFile(path, "mine and more"));
    // The first 4 bytes match "mine", so a comparison limited to the expected length would miss
    // the added text.
    EXPECT_EQ(EditorFiles::write(QStringLiteral("x"), path, QByteArray("mine")).status,
              EditorFiles::Write::Status::changedOnDisk);

    const QString locked = dir.filePath("locked.txt");
    ASSERT_TRUE(writeFile(locked, "keep"));
    QFile::setPermissions(locked, QFileDevice::ReadOwner);
    // The expectation matches the disk, which leaves the missing write permission as the reason to
    // fail. On Unix, renaming a new file over this one would need write permission on the folder
    // alone, so the file's own permission has to be respected separately.
    const auto refused = EditorFiles::write(QStringLiteral("lost"), locked, QByteArray("keep"));
    EXPECT_EQ(refused.status, EditorFiles::Write::Status::failed);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(readFile(locked), QByteArray("keep"));
}
