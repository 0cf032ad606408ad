#!/usr/bin/env python3
"""A stand-in of the model's HTTP API for tests: the streaming Messages protocol that the
pinned `claude` speaks (POST /v1/messages, server-sent events, tool calls), answering from the
prompts it receives, the same way every time. Point the CLI at it with ANTHROPIC_BASE_URL and a
placeholder ANTHROPIC_API_KEY.

Usage: model_standin.py --port-file PATH [--log PATH] [--hold TEXT]... [--dump PATH] [--no-credit]

It listens on 127.0.0.1 (a port the system picks, written to --port-file once it listens) and
answers from the whole conversation it is sent, as a model would:
- the orchestrator's planning phases: a short report, then the plan as JSON. The plan's
  blocks come from the file sections of the request (see below): all in one block, or one
  block per file once a reviewer's feedback asked for "one block per file";
- an audit or review: approval;
- a worker's block: one Write call per file section of its prompt, one Bash call that
  commits, then a short summary. A later prompt in a worker's conversation (a resumed turn,
  a nudge) carries the block on from the calls the conversation already holds;
- anything else (titles, checks the CLI makes on its own): a short plain answer.

A file section is
    <<<FILE path/of/file
    content
    FILE>>>
Files named "<stem>.py" and "test_<stem>.py" belong together: one block writes both.

--hold TEXT keeps the first worker request whose task contains TEXT open (the turn begun,
never finished, a ping a second) until its client goes away; later ones are answered.
Each request (its newest prompt and the task it answers) and each hold is one JSON line in
--log, written as it happens.

--no-credit refuses every model request as the providers refuse an account whose credit is
used up, an answer the CLIs do not retry: the Messages API's 400 billing error to `claude`,
and the Responses API's 429 insufficient_quota (POST /v1/responses, a Codex provider's
base_url pointed here) to `codex`. Each refusal is logged with its newest prompt.
"""
import argparse
import http.server
import json
import os
import re
import select
import socketserver
import sys
import threading
import time

FILE_SECTION = re.compile(r"<<<FILE (\S+)\n(.*?)\nFILE>>>", re.S)
WORKING_DIRECTORY = re.compile(r"[Ww]orking directory: (\S+)")


class Log:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, **record):
        if not self.path:
            return
        record["t"] = round(time.time(), 3)
        with self.lock, open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")


REMINDER = re.compile(r"<system-reminder>.*?</system-reminder>", re.S)
# A long prompt typed into the terminal reaches the model as pasted content, in tags.
PASTED = re.compile(r"</?pasted_content[^>]*>")


def text_of(content):
    """The plain text of a message's content: tool results and the CLI's own reminders left out."""
    if isinstance(content, str):
        parts = [content]
    else:
        parts = [part.get("text", "") for part in content if part.get("type") == "text"]
    return "\n".join(PASTED.sub("", REMINDER.sub("", part)).strip() for part in parts).strip()


def has_tool_result(content):
    return isinstance(content, list) and any(part.get("type") == "tool_result" for part in content)


def system_text(system):
    if isinstance(system, str):
        return system
    if isinstance(system, list):
        return "\n".join(part.get("text", "") for part in system if isinstance(part, dict))
    return ""


def is_prompt(message):
    return message.get("role") == "user" and not has_tool_result(message.get("content"))


class Turn:
    """The conversation as the model sees it: its prompts, the newest one, and the task the
    answer carries on (the newest prompt, or the worker's block it continues)."""

    def __init__(self, body):
        self.messages = body.get("messages", [])
        self.prompts = [text_of(m["content"]) for m in self.messages if is_prompt(m)]
        # The CLI adds reminders to the prompt's message as text parts of their own; the
        # newest user message with text is the prompt.
        self.prompt = self.prompts[-1] if self.prompts else ""
        # The CLI names its folder in the system prompt or in a system message of its own.
        self.system = "\n".join([system_text(body.get("system"))]
                                + [text_of(m["content"]) for m in self.messages if m.get("role") == "system"])
        self.tools = {tool.get("name") for tool in body.get("tools", []) if isinstance(tool, dict)}
        self.task = self.prompt
        self.kind = role_of(self.prompt)
        # A worker's conversation told to go on (its turn resumed after the program stopped, a
        # nudge) goes on with its block, as a model does: side requests of the CLI (titles,
        # summaries) quote prompts but are not the conversation, and offer no tools.
        if self.kind == "other" and self.tools:
            for prompt in reversed(self.prompts[:-1]):
                if role_of(prompt) == "worker":
                    self.task, self.kind = prompt, "worker"
                    break
        # The calls made for the task so far, in this conversation.
        begun = max((i for i, m in enumerate(self.messages) if is_prompt(m) and text_of(m["content"]) == self.task),
                    default=-1)
        self.steps = sum(1 for m in self.messages[begun + 1:] if m.get("role") == "assistant" and calls_tool(m))

    def files(self):
        """The file sections of the newest prompt that has any."""
        for prompt in reversed(self.prompts):
            found = FILE_SECTION.findall(prompt)
            if found:
                return found
        return []


def calls_tool(message):
    content = message.get("content")
    return isinstance(content, list) and any(part.get("type") == "tool_use" for part in content)


def stem(path):
    name = os.path.basename(path)
    name = name[len("test_"):] if name.startswith("test_") else name
    return os.path.splitext(name)[0]


def plan_json(turn):
    files = turn.files()
    split = any("one block per file" in prompt.lower() for prompt in turn.prompts)
    groups = {}
    for path, content in files:
        groups.setdefault(stem(path) if split else "all", []).append((path, content))
    blocks = []
    for number, (name, members) in enumerate(groups.items(), start=1):
        sections = "\n".join("<<<FILE %s\n%s\nFILE>>>" % member for member in members)
        title = ("Write " + name) if split else "Write the files"
        blocks.append({"id": "b%d" % number, "title": title,
                       "prompt": "Create these files with exactly this content, then commit.\n" + sections,
                       "tier": "quick", "files": [path for path, _ in members], "dependsOn": [],
                       "contracts": []})
    feature = "Calculator functions" if split else "Calculator"
    return json.dumps({"feature": feature, "summary": "Adds the functions the tests ask for.",
                       "blocks": blocks})


# How each of the orchestrator's prompts begins. The CLI's own side requests (titles,
# summaries) quote a prompt inside tags of theirs, so only a prompt's beginning counts.
ROLES = [
    ("You are the planning brain of Revozev", "recon"),
    ("Good. Next phase: design decisions", "design"),
    ("Good. Next phase: write the implementation plan", "planProse"),
    ("Final phase: decompose the implementation plan", "plan"),
    ("The human gate rejected your plan", "plan"),
    ("You audit an execution plan", "approve"),
    ("You are a strict code reviewer", "approve"),
    ("Two independent planning sessions", "judge"),
    ("You are the planning brain of a Revozev run", "replan"),
    ("Before the workers start on", "contracts"),
    ("A Revozev multi-agent run just ended", "lessons"),
    ("You are one agent of a Revozev run", "worker"),
]


def role_of(prompt):
    # The longest beginning that fits: the re-planner's begins like the planner's.
    found = [(len(start), kind) for start, kind in ROLES if prompt.startswith(start)]
    return max(found)[1] if found else "other"


def worker_step(turn):
    """The worker's next move: a tool call, or the closing summary."""
    files = FILE_SECTION.findall(turn.task)
    folder = WORKING_DIRECTORY.search(turn.system)
    folder = folder.group(1) if folder else "."
    if turn.steps < len(files):
        path, content = files[turn.steps]
        if "Write" in turn.tools:
            return ("tool", "Write", {"file_path": os.path.join(folder, path), "content": content + "\n"})
        return ("tool", "Bash", {"command": "mkdir -p \"$(dirname '%s')\" && cat > '%s' <<'STANDIN_EOF'\n%s\nSTANDIN_EOF"
                                            % (path, path, content), "description": "Write " + path})
    if turn.steps == len(files) and "Bash" in turn.tools:
        return ("tool", "Bash", {"command": "git add -A && git commit -q -m 'Add %s'"
                                            % ", ".join(stem(p) for p, _ in files),
                                 "description": "Commit the block"})
    return ("text", "Wrote %s and committed them." % ", ".join(p for p, _ in files))


def answer(turn):
    kind = turn.kind
    if kind == "worker":
        return kind, worker_step(turn)
    texts = {
        "recon": "RECON REPORT\n- The package lives in calc/, its tests in tests/ (unittest).",
        "design": "DECISIONS\n1. One module per function. Chosen approach: plain functions.",
        "planProse": "IMPLEMENTATION PLAN\n1. Write each module and its test.",
        "plan": plan_json(turn),
        "approve": json.dumps({"verdict": "ok"}),
        "judge": json.dumps({"winner": "A", "grafts": ""}),
        "replan": json.dumps({"blocks": []}),
        "contracts": "No contracts were needed.",
        "lessons": "- Small blocks with their own tests merge cleanly.",
        "other": "OK",
    }
    return kind, ("text", texts[kind])


def responses_prompt(body):
    """The newest user text of a Responses API request."""
    for item in reversed(body.get("input") or []):
        if isinstance(item, dict) and item.get("role") == "user":
            content = item.get("content")
            if isinstance(content, str):
                return content
            return "\n".join(part.get("text", "") for part in content or [] if isinstance(part, dict))
    return ""


# What each API answers a request from an account whose credit is used up.
NO_CREDIT = {
    "/v1/messages": (400, {"type": "error", "request_id": "req_standin",
                           "error": {"type": "invalid_request_error",
                                     "message": "Your credit balance is too low to access the Anthropic API. "
                                                "Please go to Plans & Billing to upgrade or purchase credits."}}),
    "/v1/responses": (429, {"error": {"message": "You exceeded your current quota, please check your plan and "
                                                 "billing details.",
                                      "type": "insufficient_quota", "param": None, "code": "insufficient_quota"}}),
}


class Holds:
    def __init__(self, texts):
        self.waiting = list(texts)
        self.lock = threading.Lock()

    def take(self, prompt):
        with self.lock:
            for text in self.waiting:
                if text in prompt:
                    self.waiting.remove(text)
                    return text
        return None


def sse(event, data):
    return ("event: %s\ndata: %s\n\n" % (event, json.dumps(data))).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    counter = 0
    counter_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def next_id(self):
        with Handler.counter_lock:
            Handler.counter += 1
            return Handler.counter

    def reply_json(self, status, payload):
        data = json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.server.log.write(method="GET", path=self.path)
        self.reply_json(404, {"type": "error", "error": {"type": "not_found_error", "message": "not here"}})

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        path = self.path.split("?")[0]
        try:
            body = json.loads(raw or b"{}")
        except ValueError:
            body = {}
        if path.endswith("/count_tokens"):
            self.server.log.write(method="POST", path=path)
            self.reply_json(200, {"input_tokens": 100})
            return
        refusal = next((reply for end, reply in NO_CREDIT.items() if path.endswith(end)), None)
        if self.server.no_credit and refusal:
            prompt = responses_prompt(body) if path.endswith("/v1/responses") else Turn(body).prompt
            self.server.log.write(method="POST", path=path, refused="no-credit", prompt=prompt)
            self.reply_json(*refusal)
            return
        if not path.endswith("/v1/messages"):
            self.server.log.write(method="POST", path=path)
            self.reply_json(404, {"type": "error", "error": {"type": "not_found_error", "message": "not here"}})
            return
        turn = Turn(body)
        if self.server.dump:
            self.server.dump.write(body=body)
        kind, move = answer(turn)
        # What the answer does, in a line: a failed road reads back which worker wrote what where.
        did = move[1] if move[0] == "text" else "%s %s" % (move[1], move[2].get("file_path") or move[2].get("command"))
        self.server.log.write(method="POST", path=path, role=kind, step=turn.steps, stream=bool(body.get("stream")),
                              model=body.get("model"), prompt=turn.prompt, task=turn.task, did=did[:300])
        hold = self.server.holds.take(turn.task) if kind == "worker" else None
        number = self.next_id()
        model = body.get("model") or "claude-standin"
        if not body.get("stream"):
            self.reply_json(200, self.whole_message(number, model, move))
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            self.stream(number, model, move, hold)
        except (BrokenPipeError, ConnectionResetError):
            pass

    @staticmethod
    def usage():
        return {"input_tokens": 120, "output_tokens": 30, "cache_creation_input_tokens": 0,
                "cache_read_input_tokens": 0}

    def whole_message(self, number, model, move):
        if move[0] == "tool":
            content = [{"type": "tool_use", "id": "toolu_standin_%d" % number, "name": move[1], "input": move[2]}]
            stop = "tool_use"
        else:
            content = [{"type": "text", "text": move[1]}]
            stop = "end_turn"
        return {"id": "msg_standin_%d" % number, "type": "message", "role": "assistant", "model": model,
                "content": content, "stop_reason": stop, "stop_sequence": None, "usage": self.usage()}

    def stream(self, number, model, move, hold):
        out = self.wfile
        start = self.whole_message(number, model, move)
        start.update(content=[], stop_reason=None)
        start["usage"] = dict(self.usage(), output_tokens=1)
        out.write(sse("message_start", {"type": "message_start", "message": start}))
        if hold:
            self.hold(hold)
            return
        if move[0] == "tool":
            block = {"type": "tool_use", "id": "toolu_standin_%d" % number, "name": move[1], "input": {}}
            text = json.dumps(move[2])
            delta = lambda piece: {"type": "input_json_delta", "partial_json": piece}
            stop = "tool_use"
        else:
            block = {"type": "text", "text": ""}
            text = move[1]
            delta = lambda piece: {"type": "text_delta", "text": piece}
            stop = "end_turn"
        out.write(sse("content_block_start", {"type": "content_block_start", "index": 0, "content_block": block}))
        # In a few pieces, as a model streams.
        size = max(1, len(text) // 3 + 1)
        for begin in range(0, len(text), size):
            out.write(sse("content_block_delta", {"type": "content_block_delta", "index": 0,
                                                  "delta": delta(text[begin:begin + size])}))
        out.write(sse("content_block_stop", {"type": "content_block_stop", "index": 0}))
        out.write(sse("message_delta", {"type": "message_delta", "delta": {"stop_reason": stop, "stop_sequence": None},
                                        "usage": {"output_tokens": 30}}))
        out.write(sse("message_stop", {"type": "message_stop"}))
        out.flush()

    def hold(self, text):
        out = self.wfile
        out.write(sse("content_block_start", {"type": "content_block_start", "index": 0,
                                              "content_block": {"type": "text", "text": ""}}))
        out.write(sse("content_block_delta", {"type": "content_block_delta", "index": 0,
                                              "delta": {"type": "text_delta", "text": "Working on it"}}))
        out.flush()
        self.server.log.write(event="held", text=text)
        try:
            # Until the client is gone (its end of the connection reads as closed), with a ping
            # each second it stays, as a model that is still thinking sends.
            while True:
                readable, _, _ = select.select([self.connection], [], [], 1.0)
                # The client sends nothing while its answer streams: what reads is its end.
                if readable and not self.connection.recv(4096):
                    break
                out.write(sse("ping", {"type": "ping"}))
                out.flush()
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass
        self.server.log.write(event="released", text=text)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--hold", action="append", default=[])
    parser.add_argument("--dump", help="writes every request's whole body here (to see what the CLI sends)")
    parser.add_argument("--no-credit", action="store_true", help="refuses every model request: no credit left")
    options = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.log = Log(options.log)
    server.holds = Holds(options.hold)
    server.dump = Log(options.dump) if options.dump else None
    server.no_credit = options.no_credit
    partial = options.port_file + ".partial"
    with open(partial, "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(partial, options.port_file)
    # Ends with its parent: the test's QProcess closes standard input when it goes.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
