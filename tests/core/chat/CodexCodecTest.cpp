/*
 * Pins the Codex app-server protocol in both directions, along with the sandbox words, the turn
 * queue and the context window arithmetic that go with it. Incoming lines pass through one decoder
 * that yields either an event or nothing. Outgoing requests and answers are built as single JSON
 * lines, which a helper here parses back so that the tests compare objects and not key order. The
 * request ids tie the two halves together: the decoder reads a response by the id that the
 * matching request was sent with.
 */
#include "core/chat/CodexAppServer.h"
#include "core/chat/ContextWindowBudget.h"
#include "core/chat/TurnQueue.h"
#include "tests/support/FakeAgent.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kavrit::test {
namespace {

using CodexAppServer::Event;
using K = Event::Kind;

// A retry: what the row shows, and the words a turn given up ends with.
Event retrying(const QString &shown, const QString &why)
{
    Event e = Event::of(K::retrying, shown);
    // The reason is kept apart from the shown text, because the shown text may also hold the retry
    // count, as in "Reconnecting... 2/5 — reason". When the server gives only one message, both
    // hold the same words.
    e.failure = why;
    return e;
}

// Lines recorded from codex-cli 0.177.3, which writes no "jsonrpc" key, and edge lines.
TEST(CodexAppServerDecode, RecordedAndEdgeLines)
{
    const QString thread = QStringLiteral("01a2b32b-76e1-7d80-a777-d50daa98c417");
    std::vector<Event> recorded;
    // The fake server puts the request id in place of "{id}".
    const QByteArray fixture = readFile(FakeAgent::fixture("protocol/codex-interrupt.jsonl")).replace("{id}", "101");
    // Lines that decode to nothing are dropped here, so the expected list holds just the events,
    // in file order.
    for (const QByteArray &line : fixture.split('\n'))
        if (const auto e = CodexAppServer::event(QByteArrayView(line)))
            recorded.push_back(*e);
    // Notifications name their thread; responses do not.
    const auto of = [&thread](Event e) {
        e.threadID = thread;
        return e;
    };
    // The thread start appears twice: first from the response, without a thread id on the event,
    // then from the notification, which has one. The interrupted turn ends as a completed turn
    // without an error.
    const std::vector<Event> expected{
        Event::of(K::ready),
        Event::of(K::threadStarted, thread),
        of(Event::of(K::threadStarted, thread)),
        Event::of(K::turnAccepted, "01a2b32b-76f9-7702-8796-538a133f0f13"),
        of(Event::of(K::turnStarted)),
        of(retrying(QStringLiteral("Reconnecting... 2/5 — stream disconnected before completion: failed "
                                   "to lookup address information: Name does not resolve"),
                    QStringLiteral("stream disconnected before completion: failed to lookup address information: Name does "
                                   "not resolve"))),
        of(Event::turnCompleted(std::nullopt))};
    EXPECT_EQ(recorded, expected);

    // Longer than the 300 characters an activity may show. The last case expects the first 300 and
    // an ellipsis, 301 characters in all.
    const QString longCommand = QString(500, u'x');
    struct Case {
        // A QString and not a char pointer, because the last case joins its line together around
        // longCommand.
        QString line;
        std::optional<Event> expected;
    };
    // The id decides how a result is read: an empty result means ready under id 1 but nothing
    // under ids 2 and 3. The type of the id counts too, so the string "101" does not match the
    // number 101. A line that starts with a space is skipped even though its JSON is valid.
    const Case cases[] = {
        {R"( {"jsonrpc":"2.0","id":1,"result":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", Event::of(K::ready)},
        {R"({"jsonrpc":"2.0","method":"item/other","params":{}})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"account/updated","params":{"error":"x"}})", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"turn/completed","params":{"turn":{"error":{"message":""}}}})",
         Event::turnCompleted(std::nullopt)},
        {R"({"jsonrpc":"2.0","method":"turn/completed"})", Event::turnCompleted(std::nullopt)},
        {R"({"method":"turn/completed","params":{"turn":{"error":{"message":"quota"}}}})",
         Event::turnCompleted(QStringLiteral("quota"))},
        {R"({"method":"error","params":{"error":{"message":"Reconnecting... 2/5"},"willRetry":true}})",
         retrying("Reconnecting... 2/5", "Reconnecting... 2/5")},
        {R"({"method":"warning","params":{"message":"Falling back"}})", Event::of(K::warning, "Falling back")},
        {R"({"method":"warning","params":{}})", std::nullopt},
        // Requests of the server, whatever their method, are read so they get an answer.
        {R"({"id":0,"method":"item/commandExecution/requestApproval","params":{"threadId":"t"}})",
         Event::serverRequest(0, "item/commandExecution/requestApproval")},
        {R"({"id":"r-1","method":"attestation/generate","params":{}})", Event::serverRequest("r-1", "attestation/generate")},
        {R"({"method":"error","params":{"error":{"message":"gone"},"willRetry":"no"}})", Event::of(K::failed, "gone")},
        {R"({"method":"error","params":{"error":{"message":""},"willRetry":false}})", Event::of(K::failed, "")},
        {R"({"id":7,"error":{"code":1}})", Event::rejected(7, "")},
        {R"({"error":{"code":-32600,"message":"no active turn to interrupt"},"id":3})",
         Event::rejected(3, "no active turn to interrupt")},
        {R"({"id":3,"result":{}})", std::nullopt},
        {R"({"id":2,"result":{"threadId":"t-1"}})", Event::of(K::threadStarted, "t-1")},
        {R"({"id":2,"result":{}})", std::nullopt},
        {R"({"id":101,"result":{"turn":{"id":"u"}}})", Event::of(K::turnAccepted, "u")},
        {R"({"id":"101","result":{"turn":{"id":"u"}}})", std::nullopt},
        {R"({"method":"item/agentMessage/delta","params":{"delta":""}})", std::nullopt},
        {R"({"method":"item/agentMessage/delta","params":{"delta":"Hi"}})", Event::of(K::answerDelta, "Hi")},
        {R"({"method":"item/reasoning/textDelta","params":{"delta":"hm"}})", Event::of(K::reasoningDelta, "hm")},
        {R"({"method":"item/started","params":{"item":{"type":"commandExecution","command":"ls\n  -la"}}})",
         Event::of(K::activity, "ls -la")},
        {R"({"method":"item/started","params":{"item":{"type":"commandExecution","command":""}}})", std::nullopt},
        {R"({"method":"item/started","params":{"item":{"type":"fileChange","changes":[{"path":"a.c"},{"path":"b.c"}]}}})",
         Event::of(K::activity, "a.c")},
        {R"({"method":"item/started","params":{"item":{"type":"fileChange","changes":[]}}})", std::nullopt},
        {R"({"method":"item/started","params":{"item":{"type":"webSearch","query":"qt"}}})", Event::of(K::activity, "qt")},
        {R"({"method":"item/started","params":{"item":{"type":"mcpToolCall","tool":"t"}}})", Event::of(K::activity, "t")},
        {R"({"method":"item/started","params":{"item":{"type":"userMessage"}}})", std::nullopt},
        {R"({"method":"item/started","params":{"item":{"type":"commandExecution","command":")" + longCommand + R"("}}})",
         Event::of(K::activity, QString(300, u'x') + QChar(0x2026))},
    };
    // Other rules the table holds: only a willRetry of true makes an error a retry, so the string
    // "no" gives a failure; an empty error message on a completed turn counts as no error; line
    // breaks and repeated spaces in a command shrink to one space; and a file change shows just
    // its first path.
    for (const Case &c : cases)
        EXPECT_EQ(CodexAppServer::event(c.line), c.expected) << c.line.toStdString();
}

QJsonObject parsed(const std::optional<QString> &line)
{
    EXPECT_TRUE(line);
    // EXPECT_TRUE does not stop the test, so a missing line falls back to an empty string. That
    // gives an empty object, and the checks that follow fail without reading an empty optional.
    const QJsonObject o = QJsonDocument::fromJson(line.value_or(QString()).toUtf8()).object();
    // Outgoing lines carry the version key, although the decoder also accepts lines without it.
    EXPECT_EQ(o.value("jsonrpc"), "2.0");
    return o;
}

TEST(CodexAppServerEncode, EveryServerRequestIsAnsweredOrDeclined)
{
    struct Case {
        const char *method;
        QJsonObject result;   // empty: a "method not found" error
    };
    // The word for a refusal depends on the method: "decline" for the item approvals, "denied" for
    // execCommandApproval and applyPatchApproval. A question to the user gets an empty set of
    // answers, and a tool call gets a result marked as unsuccessful.
    const Case cases[] = {
        {"item/commandExecution/requestApproval", {{"decision", "decline"}}},
        {"item/fileChange/requestApproval", {{"decision", "decline"}}},
        {"execCommandApproval", {{"decision", "denied"}}},
        {"applyPatchApproval", {{"decision", "denied"}}},
        {"item/tool/requestUserInput", {{"answers", QJsonObject()}}},
        {"mcpServer/elicitation/request", {{"action", "decline"}}},
        {"item/tool/call", {{"contentItems", QJsonArray()}, {"success", false}}},
        {"account/chatgptAuthTokens/refresh", {}},
    };
    for (const Case &c : cases) {
        const QJsonObject answer = parsed(CodexAppServer::answer(QJsonValue(41), QString::fromUtf8(c.method)));
        EXPECT_EQ(answer.value("id"), 41) << c.method;
        // An empty object can stand for the error case only because each real result in the table
        // has at least one key. -32601 is the JSON-RPC code for an unknown method.
        if (c.result.isEmpty())
            EXPECT_EQ(answer.value("error").toObject().value("code"), -32601) << c.method;
        else
            EXPECT_EQ(answer.value("result").toObject(), c.result) << c.method;
    }
    // The id goes back with its own type, a string staying a string, so the server can match the
    // answer to its request. Without an id there is nothing to match, and no line is made.
    EXPECT_EQ(parsed(CodexAppServer::answer(QJsonValue("r-1"), "x")).value("id"), "r-1");
    EXPECT_FALSE(CodexAppServer::answer(QJsonValue(), "x"));
}

TEST(CodexAppServerEncode, Requests)
{
    using S = CodexStream::Sandbox;
    EXPECT_EQ(parsed(CodexAppServer::initialize("kavrit", "dev")).value("params").toObject(),
              (QJsonObject{{"clientInfo", QJsonObject{{"name", "kavrit"}, {"version", "dev"}}}}));
    // A JSON-RPC message without an id is a notification, so no response to it is expected.
    const QJsonObject initialized = parsed(CodexAppServer::initialized());
    EXPECT_FALSE(initialized.contains("id"));
    EXPECT_EQ(initialized.value("params"), QJsonObject());

    // An id with a space in it is not resumed; a new thread is started in its place. The
    // comparison covers the whole object, so it also shows that an empty model leaves the "model"
    // key out.
    const QJsonObject start = parsed(CodexAppServer::openThread(QStringLiteral("bad id"), "/p", S::readOnly, QString()));
    EXPECT_EQ(start.value("method"), "thread/start");
    EXPECT_EQ(start.value("params").toObject(),
              (QJsonObject{{"cwd", "/p"}, {"sandbox", "read-only"}, {"approvalPolicy", "never"}}));
    const QJsonObject resume = parsed(CodexAppServer::openThread(QStringLiteral("01a2-x_y.z"), "/p", S::full, "gpt-5"));
    EXPECT_EQ(resume.value("method"), "thread/resume");
    // The decoder reads the response to id 2 as the thread start, so this number must change in
    // both places or in neither.
    EXPECT_EQ(resume.value("id"), 2);
    EXPECT_EQ(resume.value("params").toObject().value("threadId"), "01a2-x_y.z");
    EXPECT_EQ(resume.value("params").toObject().value("model"), "gpt-5");

    const QJsonObject turn = parsed(CodexAppServer::startTurn(101, "t", "hi", S::workspace, QString(), "high"));
    EXPECT_EQ(turn.value("id"), 101);
    const QJsonObject params = turn.value("params").toObject();
    EXPECT_FALSE(params.contains("model"));
    EXPECT_EQ(params.value("effort"), "high");
    // A turn takes its sandbox as an object with a type, while opening a thread takes a plain word
    // such as "read-only".
    EXPECT_EQ(params.value("sandboxPolicy").toObject(), (QJsonObject{{"type", "workspaceWrite"}, {"networkAccess", true}}));
    EXPECT_EQ(params.value("input").toArray(), (QJsonArray{QJsonObject{{"type", "text"}, {"text", "hi"}}}));
    EXPECT_EQ(CodexAppServer::sandboxPolicy(S::full), (QJsonObject{{"type", "dangerFullAccess"}}));
    EXPECT_EQ(parsed(CodexAppServer::interruptTurn("t", "u")).value("params").toObject(),
              (QJsonObject{{"threadId", "t"}, {"turnId", "u"}}));
    // Letters outside ASCII are allowed, but a slash makes the whole identifier invalid; it is not
    // cut out.
    EXPECT_EQ(CodexAppServer::cleanIdentifier(QStringLiteral("gpt-5.1_é")), QStringLiteral("gpt-5.1_é"));
    EXPECT_EQ(CodexAppServer::cleanIdentifier(QStringLiteral("a/b")), std::nullopt);
}

TEST(CodexStream, SandboxWords)
{
    EXPECT_EQ(CodexStream::fromRaw("read-only"), CodexStream::Sandbox::readOnly);
    EXPECT_EQ(CodexStream::fromRaw("Read-Only"), std::nullopt);
    // Reading from the configuration falls back to the workspace sandbox for an unknown or absent
    // word, where fromRaw returns nothing and also insists on exact case.
    EXPECT_EQ(CodexStream::fromConfig(QStringLiteral("danger-full-access")), CodexStream::Sandbox::full);
    EXPECT_EQ(CodexStream::fromConfig(QStringLiteral("yolo")), CodexStream::Sandbox::workspace);
    EXPECT_EQ(CodexStream::fromConfig(std::nullopt), CodexStream::Sandbox::workspace);
}

TEST(TurnQueue, OneTurnAtATimeOldestFirst)
{
    TurnQueue q;
    // Asking an empty queue for a turn must not mark it as running, or the turns added next would
    // wait for a finish that never comes.
    EXPECT_EQ(q.startNext(), std::nullopt);
    EXPECT_FALSE(q.running);
    q.enqueue("a");
    q.enqueue("b");
    EXPECT_EQ(q.startNext(), QStringLiteral("a"));
    EXPECT_EQ(q.startNext(), std::nullopt);
    // Clearing drops the waiting "b" but not the running "a". So "c" has to wait until finish() is
    // called, even though the queue was empty when it came in.
    q.clear();
    EXPECT_TRUE(q.running);
    EXPECT_TRUE(q.isEmpty());
    q.enqueue("c");
    EXPECT_EQ(q.startNext(), std::nullopt);
    q.finish();
    EXPECT_EQ(q.startNext(), QStringLiteral("c"));
}

TEST(ContextWindowBudget, UsableShare)
{
    using namespace ContextWindowBudget;
    struct Case {
        qint64 used, window;
        Provider provider;
        double fraction;
    };
    // The Claude cases fit a usable limit of four fifths of the window: 50000 / 160000 = 0.3125.
    // The Codex cases take 12000 off both sides: (106000 - 12000) / (200000 - 12000) = 0.5.
    // Results are held between 0 and 1, and a window of zero or less gives 0.
    const Case cases[] = {{50000, 200000, Provider::claude, 0.3125}, {300000, 200000, Provider::claude, 1},
                          {5, 1, Provider::claude, 0},           {5, 0, Provider::codex, 0},
                          {5, -3, Provider::claude, 0},          {106000, 200000, Provider::codex, 0.5},
                          {12000, 200000, Provider::codex, 0},   {12001, 5000, Provider::codex, 1},
                          {-5, 100, Provider::claude, 0}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(usedFraction(c.used, c.window, c.provider), c.fraction) << c.used << " " << c.window;
    // The four fifths are rounded down: 2.4 becomes 2 and 1.6 becomes 1. A window of 1 therefore
    // has a usable limit of 0, and its fraction above is 0 and not a division by zero.
    EXPECT_EQ(usableLimit(3, Provider::claude), 2);
    EXPECT_EQ(usableLimit(2, Provider::claude), 1);
    EXPECT_EQ(usableLimit(5000, Provider::codex), 5000);
    EXPECT_EQ(usableLimit(0, Provider::codex), 0);
}

} // namespace
} // namespace kavrit::test
