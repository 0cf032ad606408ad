/*
 * Checks how source text is split into coloured tokens, how a path selects a language, and how a
 * file's name and size decide the way it is opened. The tokenizer cases all pass through one
 * helper that turns tokens into readable strings and also verifies that they cover the input
 * without gaps. The remaining tests are tables of inputs and expected results, with sizes placed
 * on both sides of each limit.
 */
#include "core/docs/CodeHighlight.h"
#include "core/docs/FileOpening.h"

#include "tests/core/git/StringList.h"

#include <gtest/gtest.h>

using namespace kavrit;
using kavrit::test::strings;
using K = TokenKind;

namespace {

// Tokens written as "kind:text" so a failing case prints readably.
QStringList describe(const QString &text, CodeLanguage language)
{
    // Indexed by the numeric value of the token kind, so the order must match the TokenKind
    // enumerators; a kind added there needs a name here, or the lookup reads past the array.
    static const char *const names[] = {"plain", "keyword", "string", "number", "comment",
                                        "type",  "call",    "prop",   "punct"};
    QStringList out;
    qsizetype covered = 0;
    for (const Token &t : CodeHighlight::tokenize(text, language)) {
        // Compares addresses, not characters: each token has to be a view into text that starts
        // exactly where the previous one ended. A gap, an overlap or a copied string all fail.
        EXPECT_EQ(t.text.data(), text.constData() + covered) << "tokens must cover the text in order";
        covered += t.text.size();
        out << QString::fromLatin1(names[int(t.kind)]) + u':' + t.text.toString();
    }
    // The check inside the loop cannot notice text left over after the last token; this one does.
    EXPECT_EQ(covered, text.size());
    return out;
}

} // namespace

// Extensions match in any case and only the last one counts, so "a.tar.gz" is judged by "gz".
// Makefile and Dockerfile are recognised by their whole name, in any directory.
TEST(CodeHighlight, LanguageFromPath)
{
    struct Case {
        const char *path;
        CodeLanguage language;
    };
    const Case cases[] = {
        {"src/App.SWIFT", CodeLanguage::swift}, {"Makefile", CodeLanguage::shell},
        {"build/Dockerfile", CodeLanguage::shell}, {".zshrc", CodeLanguage::other},
        {"a.tar.gz", CodeLanguage::other},      {"README", CodeLanguage::other},
        {"x.patch", CodeLanguage::diff},        {"web/app.tsx", CodeLanguage::typescript},
        {"dir/", CodeLanguage::other},          {"conf.yml", CodeLanguage::yaml},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodeHighlight::language(QString::fromUtf8(c.path)), c.language) << c.path;
    EXPECT_EQ(codeLanguageFromRaw(QStringLiteral("diff")), CodeLanguage::diff);
    // Raw names are matched exactly, unlike extensions, which ignore case.
    EXPECT_EQ(codeLanguageFromRaw(QStringLiteral("Diff")), std::nullopt);
    // Adding a language changes this count.
    EXPECT_EQ(allCodeLanguages().size(), 15);
}

TEST(CodeHighlight, TokenizesLinesPerLanguage)
{
    struct Case {
        CodeLanguage language;
        const char *text;
        QStringList tokens;
    };
    // A name directly before "(" is a call, even after a dot; otherwise a name after a dot is a
    // prop. Numbers take one decimal point and only if a digit follows, and exponents are not
    // read: "3." leaves the dot as punct, "1e5" splits into 1 and e5, and "1.2.3" gives 1.2, a dot
    // and 3. Unclosed strings and comments run to the end of the text. Neighbouring punctuation
    // forms one token, as in "+=" or "()". Text in other and markdown stays a single plain token.
    const Case cases[] = {
        {CodeLanguage::swift, "let x = foo(1) // hi",
         strings({"keyword:let", "plain: ", "plain:x", "plain: ", "punct:=", "plain: ", "call:foo", "punct:(", "number:1",
               "punct:)", "plain: ", "comment:// hi"})},
        {CodeLanguage::swift, "a.b", strings({"plain:a", "punct:.", "prop:b"})},
        {CodeLanguage::swift, "a.b(", strings({"plain:a", "punct:.", "call:b", "punct:("})},
        {CodeLanguage::swift, "String self", strings({"type:String", "plain: ", "keyword:self"})},
        {CodeLanguage::swift, ".b", strings({"punct:.", "prop:b"})},
        {CodeLanguage::swift, "x / y += z", strings({"plain:x", "plain: ", "punct:/", "plain: ", "plain:y", "plain: ",
                                                  "punct:+=", "plain: ", "plain:z"})},
        {CodeLanguage::swift, "a/*b*/c", strings({"plain:a", "comment:/*b*/", "plain:c"})},
        {CodeLanguage::swift, "/* open", strings({"comment:/* open"})},
        {CodeLanguage::javascript, R"('it\'s' "abc)", strings({R"(string:'it\'s')", "plain: ", R"(string:"abc)"})},
        {CodeLanguage::javascript, "`t` \"a'b\"", strings({"string:`t`", "plain: ", "string:\"a'b\""})},
        {CodeLanguage::javascript, "@dec", strings({"punct:@", "plain:dec"})},
        {CodeLanguage::python, "x = 'a' # note None",
         strings({"plain:x", "plain: ", "punct:=", "plain: ", "string:'a'", "plain: ", "comment:# note None"})},
        {CodeLanguage::python, "None", strings({"keyword:None"})},
        {CodeLanguage::swift, "0x1F_FF 0x 1_000.5 3. 1e5 1.2.3",
         strings({"number:0x1F_FF", "plain: ", "number:0x", "plain: ", "number:1_000.5", "plain: ", "number:3", "punct:.",
               "plain: ", "number:1", "plain:e5", "plain: ", "number:1.2", "punct:.", "number:3"})},
        {CodeLanguage::css, "@media screen @foo", strings({"keyword:@media", "plain: ", "plain:screen", "plain: ", "plain:@foo"})},
        {CodeLanguage::css, "@font-face{", strings({"keyword:@font-face", "punct:{"})},
        {CodeLanguage::html, "<!-- c -->x <div>", strings({"comment:<!-- c -->", "plain:x", "plain: ", "punct:<",
                                                       "plain:div", "punct:>"})},
        {CodeLanguage::diff, "+let x", strings({"punct:+", "plain:let", "plain: ", "plain:x"})},
        {CodeLanguage::other, "let x = 1", strings({"plain:let x = 1"})},
        {CodeLanguage::markdown, "# t", strings({"plain:# t"})},
        {CodeLanguage::swift, "", {}},
        // A combining accent stays inside its letter; a flag emoji is one punctuation character.
        {CodeLanguage::swift, "cafe\u0301() \U0001F1EB\U0001F1F7", strings({"call:cafe\u0301", "punct:()",
                                                                            "plain: ", "punct:\U0001F1EB\U0001F1F7"})},
        {CodeLanguage::rust, "Éa", strings({"type:Éa"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(QString::fromUtf8(c.text), c.language), c.tokens) << c.text;
}

TEST(FileOpening, ModesBySizeAndExtension)
{
    using M = FileOpenMode;
    struct Case {
        const char *path;
        qint64 bytes;
        FileOpenMode mode;
    };
    // Both limits are inclusive: 262,144 bytes (256 KiB) is still editable, and one byte more
    // turns plain text into read-only source. Beyond 4,194,304 bytes (4 MiB) text and markdown
    // become tooLarge, but an SVG keeps its mode with the flag off. Media and archives ignore
    // size, so the 2 GB movie still opens as video. In ".png" the leading dot starts a hidden
    // name, not an extension, and a dot in a directory name does not count for the file inside it.
    const Case cases[] = {
        {"Image.PNG", 10, M::mediaFile(FileMediaKind::image)},
        {"clip.MOV", 10, M::mediaFile(FileMediaKind::video)},
        {"doc.Pdf", 10, M::mediaFile(FileMediaKind::pdf)},
        {"movie.mkv", 2'000'000'000, M::mediaFile(FileMediaKind::video)},
        {"drawing.svg", 4'194'304, M::svg(true)},
        {"drawing.svg", 4'194'305, M::svg(false)},
        {"notes.md", 262'144, M::markdown(true)},
        {"notes.md", 262'145, M::markdown(false)},
        {"notes.md", 4'194'305, M::tooLarge(4'194'305)},
        {"data.txt", 262'144, M::editableText()},
        {"data.txt", 262'145, M::source(CodeLanguage::other)},
        {"data.txt", 4'194'305, M::tooLarge(4'194'305)},
        {"main.swift", 10, M::source(CodeLanguage::swift)},
        {"bundle.zip", 100'000'000, M::binary()},
        {".png", 100, M::editableText()},
        {"folder.d/README", 10, M::editableText()},
        {"Makefile", 10, M::source(CodeLanguage::shell)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileOpening::mode(QString::fromUtf8(c.path), c.bytes), c.mode) << c.path << " " << c.bytes;
    // A trailing slash is ignored, so the last component is "photos.d".
    EXPECT_EQ(FileOpening::pathExtension(QStringLiteral("x/photos.d/")), QStringLiteral("d"));
    // SVG has a mode of its own, so it must count neither as media nor, below, as binary.
    EXPECT_EQ(FileOpening::mediaKind(QStringLiteral("a.svg")), std::nullopt);
    EXPECT_EQ(FileOpening::mediaKind(QStringLiteral("a.opus")), FileMediaKind::audio);
    EXPECT_FALSE(FileOpening::isBinary(QStringLiteral("a.svg")));
    EXPECT_FALSE(FileOpening::isBinary(QStringLiteral("a.txt")));
    // Media files count as binary too, although mode gives them a media mode.
    EXPECT_TRUE(FileOpening::isBinary(QStringLiteral("a.mp3")));
    EXPECT_TRUE(FileOpening::isBinary(QStringLiteral("a.db")));
}
