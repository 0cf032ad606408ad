/*
 * Checks how the transcript files of three command line agents become a corpus of prompts, and how
 * that corpus is kept up to date. The helpers build single JSON lines in each agent's form, the
 * fixture writes them into a temporary home, and HabitScanner::refresh turns the last corpus and a
 * list of files into the next one. Many tests pass refresh its own result again, since the size,
 * time and offset stored in an entry decide whether a file is skipped, read on or read anew.
 * Others compare the two readers of a Claude line, run the jobs in odd orders, or send the corpus
 * through JSON.
 */
#include "core/habits/HabitCorpus.h"
#include "core/habits/HabitMiner.h"
#include "core/history/HabitLines.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kavrit;
using kavrit::SessionHistory::Provider;
using kavrit::test::TempHomeTest;

namespace {

// The text goes into the JSON unescaped, so a caller that wants a quote or a line break in it has
// to pass the JSON escape. The closing newline matters as well: a line without one counts as
// unfinished.
QByteArray claudeUser(const QString &text, const char *cwd = "/home/u/app", const char *time = "2026-03-01T10:00:00.000Z")
{
    return QByteArray(R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":")") + cwd
        + R"(","sessionId":"s1","type":"user","message":{"role":"user","content":")" + text.toUtf8()
        + R"("},"uuid":"u1","timestamp":")" + time + "\"}\n";
}

QByteArray codexMeta(const char *cwd)
{
    return QByteArray(R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"session_meta","payload":{"id":"c1","cwd":")") + cwd
        + R"(","originator":"codex_cli_rs"}})" + "\n";
}

QByteArray codexEvent(const char *text, const char *time = "2026-03-01T10:00:00.000Z")
{
    return QByteArray(R"({"timestamp":")") + time + R"(","type":"event_msg","payload":{"type":"user_message","message":")"
        + text + R"(","images":[]}})" + "\n";
}

// The same user message in the second form of a Codex file. One prompt may be there both as event
// and as item, and the scan has to count it once.
QByteArray codexItem(const char *text, const char *time = "2026-03-01T10:00:00.000Z")
{
    return QByteArray(R"({"timestamp":")") + time
        + R"(","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")"
        + text + R"("}]}})" + "\n";
}

QByteArray geminiUser(const char *text)
{
    return QByteArray(R"({"id":"g1","timestamp":"2026-03-01T10:00:00.000Z","type":"user","content":[{"text":")") + text
        + "\"}]}\n";
}

// A failed ASSERT leaves this helper but not the test that called it, which goes on with the
// failure recorded. It also needs a void function, as GoogleTest returns from it without a value.
void append(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void setTime(const QString &path, double seconds)
{
    // Whole seconds and the rest in nanoseconds, for access and modification time alike:
    // 1772359200.25 becomes 1772359200 and 250000000.
    const struct timespec times[2] = {{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)},
                                      {time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QStringList texts(const HabitCorpus::Entry &entry)
{
    QStringList out;
    for (const HabitPrompt &p : entry.prompts)
        out << p.text;
    return out;
}

class HabitScannerTest : public TempHomeTest {
protected:
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = env.path(name);
        EXPECT_TRUE(kavrit::test::writeFile(path, content));
        return path;
    }
};

} // namespace

TEST_F(HabitScannerTest, ClaudeFileGrowsEndsInHalfALineAndShrinks)
{
    // The second prompt holds two spaces and an escaped line break, and each run of white space
    // comes out as one space.
    const QByteArray first = claudeUser(QStringLiteral("fix the failing tests")) + claudeUser(QStringLiteral("deploy  the\\napp"));
    const QString path = file(QStringLiteral("c/one.jsonl"), first);
    const std::vector<HabitScanner::File> files{{path, Provider::claude, std::nullopt}};

    std::vector<std::pair<int, int>> calls;
    HabitCorpus corpus = HabitScanner::refresh({}, files, [&](int d, int t) { calls.emplace_back(d, t); });
    ASSERT_EQ(corpus.entries.size(), 1u);
    // Has to be taken again after each refresh, because assigning to corpus replaces the entries
    // this points into.
    const HabitCorpus::Entry *entry = &corpus.entries.at(path);
    EXPECT_EQ(texts(*entry), (QStringList{QStringLiteral("fix the failing tests"), QStringLiteral("deploy the app")}));
    EXPECT_EQ(entry->prompts[0].at, 1772359200.0);
    EXPECT_EQ(entry->projectPath, QStringLiteral("/home/u/app"));
    // The offset is the end of the last whole line, byteSize the size seen. They are equal here
    // and part once the file ends in half a line, where the size is 40 bytes ahead.
    EXPECT_EQ(entry->offset, first.size());
    EXPECT_EQ(entry->byteSize, first.size());
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}}));

    // Half a line: nothing taken, the offset stops before it.
    const QByteArray whole = claudeUser(QStringLiteral("write the release notes"));
    append(path, whole.left(40));
    corpus = HabitScanner::refresh(corpus, files);
    entry = &corpus.entries.at(path);
    EXPECT_EQ(entry->prompts.size(), 2u);
    EXPECT_EQ(entry->offset, first.size());
    EXPECT_EQ(entry->byteSize, first.size() + 40);

    // The rest of it and a line repeating the last prompt, then one repeating an older one.
    const QByteArray more = whole.mid(40) + claudeUser(QStringLiteral("write the release notes"))
        + claudeUser(QStringLiteral("fix the failing tests"));
    append(path, more);
    corpus = HabitScanner::refresh(corpus, files);
    entry = &corpus.entries.at(path);
    // Within one read a repeated text is stored once, so the release notes appear a single time.
    // Of the earlier reads just the last prompt is compared, so fix the failing tests comes in
    // again.
    EXPECT_EQ(texts(*entry), (QStringList{QStringLiteral("fix the failing tests"), QStringLiteral("deploy the app"),
                                          QStringLiteral("write the release notes"), QStringLiteral("fix the failing tests")}));
    EXPECT_EQ(entry->offset, first.size() + 40 + more.size());

    // A new line that repeats the file's last stored prompt is not stored again.
    append(path, claudeUser(QStringLiteral("fix the failing tests")));
    // The last stored prompt is carried over into the next read, so this line is dropped although
    // it is the first one that read sees.
    corpus = HabitScanner::refresh(corpus, files);
    EXPECT_EQ(corpus.entries.at(path).prompts.size(), 4u);

    // Cut below the stored offset: read again from the start, the old prompts replaced.
    ASSERT_TRUE(kavrit::test::writeFile(path, claudeUser(QStringLiteral("rename the module"), "/home/u/other")));
    corpus = HabitScanner::refresh(corpus, files);
    entry = &corpus.entries.at(path);
    EXPECT_EQ(texts(*entry), QStringList{QStringLiteral("rename the module")});
    EXPECT_EQ(entry->projectPath, QStringLiteral("/home/u/other"));
}

TEST_F(HabitScannerTest, UnchangedFileIsNotOpened)
{
    // The words aaaa and bbbb are equally long, so the size stays the same and the time alone
    // decides.
    const QString path = file(QStringLiteral("c/a.jsonl"), claudeUser(QStringLiteral("aaaa the thing")));
    setTime(path, 1772359200.25);
    const std::vector<HabitScanner::File> files{{path, Provider::claude, std::nullopt}};
    const HabitCorpus corpus = HabitScanner::refresh({}, files);

    // Same size, other words, a time 0.5 ms later: still the old entry.
    ASSERT_TRUE(kavrit::test::writeFile(path, claudeUser(QStringLiteral("bbbb the thing"))));
    setTime(path, 1772359200.2505);
    int calls = 0;
    // Equal to the old corpus although the words on disk differ, so the old entry was used as it
    // stood. Progress still counts the file.
    EXPECT_EQ(HabitScanner::refresh(corpus, files, [&](int, int) { ++calls; }), corpus);
    EXPECT_EQ(calls, 1);

    // A second later it counts as changed, and is read on from its offset.
    setTime(path, 1772359201.0);
    // The offset is already at the end, so reading on finds no new bytes: the time moves on and
    // the old prompt stays. For a Claude file the stored prompts are replaced when it shrinks or
    // the version differs, not when it is rewritten at the same size.
    const HabitCorpus later = HabitScanner::refresh(corpus, files);
    EXPECT_EQ(later.entries.at(path).mtime, 1772359201.0);
    EXPECT_EQ(texts(later.entries.at(path)), QStringList{QStringLiteral("aaaa the thing")});
}

// Files read side by side on many threads are reported one at a time, each report one more
// than the last, so what a scan shows of its progress only goes forward.
TEST_F(HabitScannerTest, ProgressFromManyThreadsGoesForwardOneByOne)
{
    std::vector<HabitScanner::File> files;
    for (int i = 0; i < 600; ++i)
        files.push_back({file(QStringLiteral("c/f%1.jsonl").arg(i), claudeUser(QStringLiteral("prompt %1").arg(i))),
                         Provider::claude, std::nullopt});
    // A runner has to call job once for each index below count and return after the last call is
    // done. The shared counter hands each index to one thread, and the joins hold the return back
    // until all are through, which also keeps the captured references valid.
    const HabitScanner::JobRunner threads = [](size_t count, const std::function<void(size_t)> &job) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < 32; ++t)
            pool.emplace_back([&] {
                for (size_t i = next++; i < count; i = next++)
                    job(i);
            });
        for (std::thread &thread : pool)
            thread.join();
    };
    std::mutex lock;
    std::vector<int> reported;
    int inside = 0;
    bool overlapped = false;
    // inside counts the calls under way. The lock is let go between the two blocks, because
    // holding it throughout would make the calls wait for each other here and hide an overlap; the
    // yield gives other threads a chance to come in. A wrong total sets the same flag.
    const HabitScanner::ProgressCallback progress = [&](int done, int total) {
        {
            std::lock_guard guard(lock);
            overlapped = overlapped || ++inside > 1 || total != 600;
        }
        std::this_thread::yield();
        std::lock_guard guard(lock);
        --inside;
        reported.push_back(done);
    };
    HabitScanner::refresh({}, files, progress, threads);
    std::vector<int> expected(600);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(reported, expected);
    EXPECT_FALSE(overlapped);
}

TEST_F(HabitScannerTest, ListDecidesTheEntriesAndVersion)
{
    const QString a = file(QStringLiteral("c/a.jsonl"), claudeUser(QStringLiteral("first prompt here")));
    const QString b = file(QStringLiteral("c/b.jsonl"), claudeUser(QStringLiteral("second prompt here")));
    std::vector<HabitScanner::File> files{{a, Provider::claude, std::nullopt}, {b, Provider::claude, std::nullopt}};
    HabitCorpus corpus = HabitScanner::refresh({}, files);
    ASSERT_EQ(corpus.entries.size(), 2u);

    int calls = 0;
    // With no files listed the entries go and no progress is reported, but the version is still
    // set.
    const HabitCorpus empty = HabitScanner::refresh(corpus, {}, [&](int, int) { ++calls; });
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.version, HabitCorpus::currentVersion);
    EXPECT_EQ(calls, 0);

    // A file left out of the list loses its entry even though it is still on disk.
    EXPECT_EQ(HabitScanner::refresh(corpus, {files[1]}).entries.count(a), 0u);

    // Another version (an older cache, which knew nothing of the orchestrator's sessions):
    // every entry read again from its first byte.
    HabitCorpus other = corpus;
    other.version = 1;
    // Size and time still match the file, so without a look at the version this entry would be
    // kept as it is. With its prompts cleared, the comparison with corpus below fails unless the
    // file was read again.
    other.entries.at(a).prompts.clear();
    const HabitCorpus again = HabitScanner::refresh(other, files);
    EXPECT_EQ(again.version, HabitCorpus::currentVersion);
    EXPECT_EQ(again, corpus);
}

TEST_F(HabitScannerTest, FileThatCannotBeRead)
{
    // A folder under a transcript's name: its attributes read, its bytes do not.
    const QString path = env.path(QStringLiteral("c/odd.jsonl"));
    ASSERT_TRUE(QDir().mkpath(path));
    const std::vector<HabitScanner::File> files{{path, Provider::claude, std::nullopt}};
    const HabitCorpus corpus = HabitScanner::refresh({}, files);
    const HabitCorpus::Entry &entry = corpus.entries.at(path);
    EXPECT_TRUE(entry.prompts.empty());
    EXPECT_EQ(entry.offset, 0);
    // Size and time are stored even though no line could be read, and a second refresh gives an
    // equal corpus.
    EXPECT_EQ(entry.byteSize, QFileInfo(path).size());
    EXPECT_EQ(HabitScanner::refresh(corpus, files), corpus);

    const QString gone = env.path(QStringLiteral("c/gone.jsonl"));
    // A file that is gone still gets an entry, marked with unknownTime, and a second refresh
    // leaves it as it is.
    const HabitCorpus missing = HabitScanner::refresh({}, {{gone, Provider::claude, std::nullopt}});
    EXPECT_EQ(missing.entries.at(gone).mtime, HabitScanner::unknownTime);
    EXPECT_EQ(HabitScanner::refresh(missing, {{gone, Provider::claude, std::nullopt}}), missing);
}

TEST_F(HabitScannerTest, ClaudeLinesThatGiveNoPrompt)
{
    // The four characters at the end make 600 and 601 in all. The limit is 600, so the first text
    // is kept and the second dropped.
    const QString long600 = QString(596, u'x') + QStringLiteral(" end");
    const QString long601 = QString(597, u'y') + QStringLiteral(" end");
    QByteArray far = claudeUser(QStringLiteral("far away prompt"));
    // Pushes the type more than 1100 bytes into the line, past the point up to which the scan
    // looks for it, so the line gives no prompt although its JSON is valid.
    far.replace(R"("type":"user")", R"("pad":")" + QByteArray(1100, 'p') + R"(","type":"user")");
    const QByteArray content
        // A tool answer names the folder but is no prompt.
        = R"({"type":"user","cwd":"/from/tool","toolUseResult":{"stdout":""},"message":{"role":"user","content":"not a prompt"}})" "\n"
        R"({"type":"user","isSidechain":true,"cwd":"/from/side","message":{"role":"user","content":"side prompt"}})" "\n"
        + QByteArray(" ") + claudeUser(QStringLiteral("leading space prompt")) + far
        + claudeUser(QStringLiteral("<command-name>/clear</command-name>")) + claudeUser(long600) + claudeUser(long601)
        + R"({"type":"user","isMeta":true,"message":{"role":"user","content":"meta words"}})" "\n"
        + "not json at all\n";
    const QString path = file(QStringLiteral("c/x.jsonl"), content);
    const HabitCorpus corpus = HabitScanner::refresh({}, {{path, Provider::claude, std::nullopt}});
    const HabitCorpus::Entry &entry = corpus.entries.at(path);
    // A space before the brace, the command tag, the meta mark and the sidechain mark each cost a
    // line its prompt. The offset checked below still covers these lines: one that gives nothing
    // is used up all the same and not read again.
    EXPECT_EQ(texts(entry), QStringList{long600});
    // The first folder named wins. The tool answer comes before the lines with /home/u/app, and
    // the sidechain line gives no folder at all.
    EXPECT_EQ(entry.projectPath, QStringLiteral("/from/tool"));
    EXPECT_EQ(entry.offset, content.size());

    EXPECT_EQ(SessionHistory::claudeHabitLine(QString::fromUtf8(content.left(content.indexOf('\n')))),
              (SessionHistory::HabitLine{std::nullopt, std::nullopt, QStringLiteral("/from/tool")}));
    EXPECT_EQ(SessionHistory::claudeHabitLine(
                  QStringLiteral(R"({"type":"user","isSidechain":true,"cwd":"/s","message":{"content":"x"}})")),
              std::nullopt);
}

// The fast reader of a Claude line's bytes reads what the text reader reads, including the
// lines it hands back to it.
TEST_F(HabitScannerTest, ClaudeBytesReadAsText)
{
    // Both readers run on each line and their results are compared, so no expected value is
    // written down. The odd lines have mixed content parts, fields of the wrong type, bytes that
    // are not UTF-8, half a surrogate pair, or JSON that breaks off.
    const QByteArray lines[] = {
        claudeUser(QStringLiteral("plain prompt")),
        claudeUser(QStringLiteral("caf\u00e9 \u00fcber \\\"quoted\\\" \\u00e9")),
        claudeUser(QStringLiteral("no time"), "/a", "not a time"),
        R"({"type":"user","cwd":"/p","timestamp":"2026-03-01T10:00:00Z","message":{"content":[{"type":"image"},{"type":"text","text":"from parts"}]}})",
        R"({"type":"user","cwd":"/p","message":{"content":[{"type":"text","text":7},{"type":"text","text":"later"}]}})",
        R"({"type":"user","cwd":"/p","message":{"content":[{"type":"text","text":"x"},"stray"]}})",
        R"({"type":"user","cwd":"/p","message":{"content":[{"type":1},{"type":"text","text":"typed"}]}})",
        R"({"type":"user","cwd":"/p","isCompactSummary":true,"message":{"content":"summary"}})",
        R"({"type":"user","cwd":"/p","toolUseResult":null,"message":{"content":"tool"}})",
        R"({"type":"user","cwd":7,"isMeta":"yes","message":{"content":"odd fields"}})",
        R"({"type":"user","message":"flat"})",
        "{\"type\":\"user\",\"cwd\":\"/bad\xff\",\"message\":{\"content\":\"bad \xfe bytes\"}}",
        R"({"type":"user","cwd":"/p","message":{"content":"lone \ud800 half"}})",
        R"({"type":"user","cwd":"/p","message":{"content":"cut)",
        "[1,2]",
    };
    for (QByteArray line : lines) {
        line = line.trimmed();
        SCOPED_TRACE(line.toStdString());
        // fromUtf8 puts U+FFFD in place of bad bytes, so the byte reader has to arrive at the same
        // text. The view borrows the bytes of line, which must stay unchanged during the call.
        EXPECT_EQ(SessionHistory::claudeHabitBytes(std::string_view(line.constData(), size_t(line.size()))),
                  SessionHistory::claudeHabitLine(QString::fromUtf8(line), true));
    }
}

TEST_F(HabitScannerTest, CodexHeadersAndDoublePrompts)
{
    // The linter prompt comes as an event and then as an item with another time. One is kept, with
    // the time of the first, five seconds past ten: 1772359205. The environment block and the
    // assistant's answer give no prompt.
    const QByteArray content = codexMeta("/work/proj") + codexEvent("run the linter", "2026-03-01T10:00:05.000Z")
        + codexItem("run the linter") + codexItem("<environment_context>x</environment_context>")
        + R"({"timestamp":"2026-03-01T10:01:00.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"done"}]}})" "\n"
        + codexEvent("update the changelog");
    const QString path = file(QStringLiteral("x/rollout.jsonl"), content);
    HabitCorpus corpus = HabitScanner::refresh({}, {{path, Provider::codex, std::nullopt}});
    const HabitCorpus::Entry &entry = corpus.entries.at(path);
    EXPECT_EQ(texts(entry), (QStringList{QStringLiteral("run the linter"), QStringLiteral("update the changelog")}));
    EXPECT_EQ(entry.prompts[0].at, 1772359205.0);
    EXPECT_EQ(entry.projectPath, QStringLiteral("/work/proj"));
    EXPECT_EQ(entry.provider, Provider::codex);

    // A hint wins over the header.
    corpus = HabitScanner::refresh({}, {{path, Provider::codex, QStringLiteral("/hinted")}});
    EXPECT_EQ(corpus.entries.at(path).projectPath, QStringLiteral("/hinted"));

    // A header that does not parse still gives the folder of its raw text.
    const QString broken = file(QStringLiteral("x/broken.jsonl"),
                                R"({"type":"session_meta","payload":{"cwd":"/raw/cwd", oops})" "\n" + codexEvent("summarise the logs"));
    EXPECT_EQ(HabitScanner::refresh({}, {{broken, Provider::codex, std::nullopt}}).entries.at(broken).projectPath,
              QStringLiteral("/raw/cwd"));
}

TEST_F(HabitScannerTest, GeminiFilesAreReadWhole)
{
    const QString path = file(QStringLiteral("g/session-1.jsonl"),
                              R"({"sessionId":"abc","projectHash":"h","startTime":"2026-03-01T09:00:00.000Z"})" "\n"
                                  + geminiUser("translate the readme") + geminiUser("/help"));
    const std::vector<HabitScanner::File> files{{path, Provider::gemini, QStringLiteral("/gem/root")}};
    HabitCorpus corpus = HabitScanner::refresh({}, files);
    EXPECT_EQ(texts(corpus.entries.at(path)), QStringList{QStringLiteral("translate the readme")});
    EXPECT_EQ(corpus.entries.at(path).projectPath, QStringLiteral("/gem/root"));

    append(path, geminiUser("bump the version"));
    // After a whole read the new prompts replace the stored ones; adding them would list translate
    // the readme twice.
    corpus = HabitScanner::refresh(corpus, files);
    EXPECT_EQ(texts(corpus.entries.at(path)),
              (QStringList{QStringLiteral("translate the readme"), QStringLiteral("bump the version")}));

    // A whole-document chat, pretty-printed, has no line of its own per record.
    const QString pretty = file(QStringLiteral("g/session-2.json"),
                                "{\n  \"messages\": [\n    {\"type\": \"user\", \"content\": \"hello there you\"}\n  ]\n}\n");
    EXPECT_TRUE(HabitScanner::refresh({}, {{pretty, Provider::gemini, std::nullopt}}).entries.at(pretty).prompts.empty());
}

TEST(HabitCorpusJson, RoundTripAndStrictRead)
{
    HabitCorpus corpus;
    corpus.entries[QStringLiteral("/t/a.jsonl")] = {Provider::codex, QStringLiteral("/p"), 1772359200.5, 120, 100,
                                                    {{QStringLiteral("one"), 1772359200.0}, {QStringLiteral("two"), std::nullopt}}};
    const QByteArray json = encodeCorpus(corpus);
    // A missing time, as in the second prompt, is left out of the JSON and not written as null.
    EXPECT_FALSE(json.contains("null"));
    EXPECT_EQ(habitCorpusFromJson(json), corpus);
    EXPECT_EQ(corpus.promptCount(), 2);

    // One fault refuses the whole text: a missing version, entries as a list, an unknown provider,
    // a size of 1.5, an entry without projectPath, a time given as text. Bad entries are not
    // skipped, so the caller gets a full corpus or nullopt.
    const std::vector<QByteArray> bad = {
        R"({"entries":{}})",
        R"({"version":1,"entries":[]})",
        R"({"version":1,"entries":{"/a":{"provider":"cursor","projectPath":"","mtime":1,"byteSize":1,"offset":1,"prompts":[]}}})",
        R"({"version":1,"entries":{"/a":{"provider":"claude","projectPath":"","mtime":1,"byteSize":1.5,"offset":1,"prompts":[]}}})",
        R"({"version":1,"entries":{"/a":{"provider":"claude","mtime":1,"byteSize":1,"offset":1,"prompts":[]}}})",
        R"({"version":1,"entries":{"/a":{"provider":"claude","projectPath":"","mtime":1,"byteSize":1,"offset":1,"prompts":[{"text":"x","at":"now"}]}}})",
        "not json",
    };
    for (const QByteArray &b : bad)
        EXPECT_EQ(habitCorpusFromJson(b), std::nullopt) << b.toStdString();
}

TEST_F(HabitScannerTest, LinesAcrossReadChunks)
{
    // A long assistant line pushes the prompts past the first and second 1 MiB reads.
    const QByteArray filler = R"({"type":"assistant","message":{"content":")" + QByteArray(HabitScanner::readChunk + 300, 'z')
        + "\"}}\n";
    // Each filler is over 300 bytes longer than a chunk, so it crosses a chunk's end wherever it
    // starts. Its parts have to be joined before the line of the next prompt can be told from it.
    const QByteArray content = claudeUser(QStringLiteral("first of the prompts")) + filler
        + claudeUser(QStringLiteral("second of the prompts")) + filler + claudeUser(QStringLiteral("third of the prompts"));
    const QString path = file(QStringLiteral("c/long.jsonl"), content);
    const HabitCorpus corpus = HabitScanner::refresh({}, {{path, Provider::claude, std::nullopt}});
    EXPECT_EQ(texts(corpus.entries.at(path)),
              (QStringList{QStringLiteral("first of the prompts"), QStringLiteral("second of the prompts"),
                           QStringLiteral("third of the prompts")}));
    EXPECT_EQ(corpus.entries.at(path).offset, content.size());
}

TEST_F(HabitScannerTest, LongFilesReadInSpansGiveWhatOneReadGives)
{
    // Spans of a long file may be read in any order: they must give the prompts, their
    // order, the working folder and the offset of one read from the start, also where a
    // prompt repeats across spans, a line crosses a span's end and the file ends in half a
    // line.
    const QByteArray filler = R"({"type":"assistant","message":{"content":")" + QByteArray(200'000, 'z') + "\"}}\n";
    // Longer than a span by its JSON wrapping, so it crosses a span's end wherever it starts.
    const QByteArray crossing = R"({"type":"assistant","message":{"content":")"
        + QByteArray(qsizetype(HabitScanner::spanBytes), 'y') + "\"}}\n";
    QByteArray claude = filler;
    QByteArray codex;
    for (int i = 0; i < 160; ++i) {
        // Forty texts come round four times, and the first 30 lines carry an empty folder. Repeats
        // thus lie millions of bytes apart, and the folder is first named far from the start.
        claude += claudeUser(QStringLiteral("prompt %1").arg(i % 40), i < 30 ? "" : "/home/u/late") + filler;
        codex += codexEvent(QStringLiteral("codex prompt %1").arg(i % 25).toUtf8().constData()) + filler;
        if (i == 70) {
            claude += crossing;
            codex += codexMeta("/home/u/codex") + crossing;
        }
    }
    claude += R"({"type":"user","message":{"content":"half a li)";
    const QString claudePath = file(QStringLiteral("c/long.jsonl"), claude);
    const QString codexPath = file(QStringLiteral("x/long.jsonl"), codex);
    ASSERT_GT(claude.size(), 4 * HabitScanner::spanBytes);
    const std::vector<HabitScanner::File> files{{claudePath, Provider::claude, std::nullopt},
                                                {codexPath, Provider::codex, std::nullopt}};
    // Runs the jobs from last to first, so results joined in the order they finish would come out
    // reversed.
    const HabitScanner::JobRunner backwards = [](size_t count, const std::function<void(size_t)> &job) {
        for (size_t i = count; i > 0; --i)
            job(i - 1);
    };
    const auto expectOneRead = [&](const HabitCorpus &corpus) {
        for (const HabitScanner::File &f : files) {
            SCOPED_TRACE(f.path.toStdString());
            std::optional<QString> last;
            // One scan from byte 0 with no last prompt is the measure for what the spans give
            // together.
            const HabitScanner::Outcome whole = HabitScanner::scan(f.path, f.provider, 0, false, last);
            const HabitCorpus::Entry &entry = corpus.entries.at(f.path);
            EXPECT_EQ(entry.prompts, whole.prompts);
            EXPECT_EQ(entry.offset, whole.offset);
            EXPECT_EQ(entry.projectPath, whole.projectPath.value_or(QString()));
        }
    };
    const HabitCorpus first = HabitScanner::refresh({}, files, {}, backwards);
    expectOneRead(first);
    // The 160 prompt lines hold 40 texts, and one read stores a text once, however many spans it
    // appears in.
    EXPECT_EQ(first.entries.at(claudePath).prompts.size(), 40u);
    // An empty folder does not count as found, so the first real one, on the 31st prompt line, is
    // taken.
    EXPECT_EQ(first.entries.at(claudePath).projectPath, QStringLiteral("/home/u/late"));
    EXPECT_EQ(first.entries.at(codexPath).projectPath, QStringLiteral("/home/u/codex"));
    EXPECT_EQ(first, HabitScanner::refresh({}, files));

    // The half line completed and more appended: read on from the offset, again in spans.
    QByteArray more = "ne\"}}\n";
    for (int i = 0; i < 40; ++i)
        more += claudeUser(QStringLiteral("prompt %1").arg(i % 50 + 30)) + filler;
    append(claudePath, more);
    const HabitCorpus grown = HabitScanner::refresh(first, files, {}, backwards);
    EXPECT_EQ(grown, HabitScanner::refresh(first, files));
    const HabitCorpus::Entry &before = first.entries.at(claudePath);
    std::optional<QString> last = before.prompts.back().text;
    // Starts where the first read stopped, in front of the half line, and hands on the last stored
    // prompt, the one earlier text that the rest is compared with.
    const HabitScanner::Outcome rest = HabitScanner::scan(claudePath, Provider::claude, before.offset, true, last);
    std::vector<HabitPrompt> expected = before.prompts;
    expected.insert(expected.end(), rest.prompts.begin(), rest.prompts.end());
    // The rest is added behind the old prompts and not merged with them: prompt 30, stored by the
    // first read, is stored again.
    EXPECT_EQ(grown.entries.at(claudePath).prompts, expected);
    EXPECT_TRUE(texts(grown.entries.at(claudePath)).contains(QStringLiteral("half a line")));
    EXPECT_EQ(grown.entries.at(claudePath).offset, claude.size() + more.size());
}

// The orchestrator's planner and workers are no habits of the user's: their sessions, told by
// a first prompt however long, count in neither the sessions nor the prompts read, nor the mining.
TEST_F(HabitScannerTest, TheOrchestratorsOwnSessionsAreNoHabits)
{
    // The 700 letters take it past the 600 characters a prompt may have, so it is not stored
    // itself. The session still has to be told by its opening words.
    const QString worker = QStringLiteral("You are one agent of a Revozev run building the feature \\\"Search\\\".\\n")
        + QString(700, u'x');
    const QByteArray followUp = claudeUser(QStringLiteral("rename the config loader and update its callers"));
    std::vector<HabitScanner::File> files;
    for (int n = 0; n < 3; ++n) {
        const QString path = file(QStringLiteral("c/worker-%1.jsonl").arg(n), claudeUser(worker) + followUp);
        files.push_back({path, Provider::claude, std::nullopt});
    }
    const QString own = file(QStringLiteral("c/own.jsonl"), claudeUser(QStringLiteral("fix the failing tests")));
    files.push_back({own, Provider::claude, std::nullopt});
    const HabitCorpus corpus = HabitScanner::refresh({}, files);
    ASSERT_EQ(corpus.entries.size(), 4u);
    EXPECT_TRUE(corpus.entries.at(files[0].path).orchestrated);
    EXPECT_FALSE(corpus.entries.at(own).orchestrated);
    // Marked entries stay in the corpus but leave both counts, so just own.jsonl with its one
    // prompt remains.
    EXPECT_EQ(corpus.sessionCount(), 1);
    EXPECT_EQ(corpus.promptCount(), 1);
    // Three sessions with the same request would be a habit; these are not the user's.
    EXPECT_TRUE(HabitMiner::mine(corpus, {}, 1.8e9).empty());
    // With the marks cleared, the same corpus gives a habit from the three follow-up prompts, so
    // the mark alone kept them out above.
    HabitCorpus asIfTheirs = corpus;
    for (auto &[path, entry] : asIfTheirs.entries)
        entry.orchestrated = false;
    EXPECT_FALSE(HabitMiner::mine(asIfTheirs, {}, 1.8e9).empty());
    // The mark has to survive the JSON, or these sessions would count as the user's own after a
    // reload.
    EXPECT_EQ(habitCorpusFromJson(encodeCorpus(corpus)), corpus);
}
