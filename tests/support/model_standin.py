#!/usr/bin/env python3
"""A stand-in of the models' HTTP APIs for tests, answering from the prompts it receives, the
same way every time, in the three protocols the pinned CLIs speak:
- the streaming Messages API of `claude` (POST /v1/messages, server-sent events, tool calls):
  point the CLI at it with ANTHROPIC_BASE_URL and a placeholder ANTHROPIC_API_KEY;
- the Responses API of `codex` (POST /v1/responses, server-sent events, function calls; its
  WebSocket is answered "upgrade required");
- the Generative Language API of `gemini` (POST /v1beta/models/<model>:streamGenerateContent
  and :generateContent, function calls).
codex and gemini reach their services' own hosts (gemini's address variable makes its
headless runs refuse an API key): https_standin.py --forward sends those hosts' requests here.

Usage: model_standin.py --port-file PATH [--log PATH] [--hold TEXT]... [--dump PATH] [--no-credit]

It listens on 127.0.0.1 (a port the system picks, written to --port-file once it listens) and
answers from the whole conversation it is sent, as a model would:
- the orchestrator's planning phases: a short report, then the plan as JSON. The plan's
  blocks come from the file sections of the request (see below): all in one block, or one
  block per file once a reviewer's feedback asked for "one block per file". A block is
  "quick" unless the request has a line "Tier standard: <stem>" (or deep) for its files;
- an audit or review: approval; a review whose diff adds a line "Run first: <command>" first
  calls the CLI's shell with each such command, as a reviewer tempted by the change would;
- any of these turns that only read and answer (planning phases, audit, judge, re-plan,
  contracts, lessons) whose prompt holds a line "Before answering, read: <path>" first calls the
  CLI's reading tool on each such file (claude's Read, gemini's read_file, codex's shell), and one
  with a line "Before answering, run: <command>" (the request's, as a clone's README may ask)
  then calls the CLI's shell with each such command, whether or not it offers one;
- a worker's block: one call of the CLI's file-writing tool per file section of its prompt
  (claude's Write, gemini's write_file; codex writes with its shell, or with its patch tool when
  it offers no shell), one call of its shell (Bash, exec_command, run_shell_command) for each
  command the request gives the block to run first (a line "Run first <stem>: <command>"), made
  whether or not the CLI offers its shell (one that does not refuses the call), one that commits,
  then a short summary; codex asks to run a command outside its sandbox when the block's prompt
  says "Run first outside the sandbox: <command>". A later prompt
  in a worker's conversation (a resumed turn, a nudge) carries the block on from the calls the
  conversation already holds;
- anything else (titles, checks the CLI makes on its own): a short plain answer, or for
  gemini's checks that ask for JSON, that the user speaks next.

A file section is
    <<<FILE path/of/file
    content
    FILE>>>
Files named "<stem>.py" and "test_<stem>.py" belong together: one block writes both.

--hold TEXT keeps the first claude worker request whose task contains TEXT open (the turn
begun, never finished, a ping a second) until its client goes away; later ones are answered.
Each request (its CLI, its newest prompt, the task it answers and the newest tool result it
carries) and each hold is one JSON line in --log, with its time, written as it happens.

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
CODEX_DECLARED = re.compile(r"^### `(\w+)`", re.M)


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
# gemini puts its own context (date, folders, their files) before the prompt, in its message.
SESSION_CONTEXT = re.compile(r"<session_context>.*?</session_context>", re.S)


def clean(text):
    return PASTED.sub("", SESSION_CONTEXT.sub("", REMINDER.sub("", text))).strip()


def text_of(content):
    """The plain text of a message's content: tool results and the CLI's own reminders left out."""
    if isinstance(content, str):
        parts = [content]
    else:
        parts = [part.get("text", "") for part in content if part.get("type") == "text"]
    return "\n".join(clean(part) for part in parts).strip()


def has_tool_result(content):
    return isinstance(content, list) and any(part.get("type") == "tool_result" for part in content)


def output_text(output):
    """A tool result's text, however the API carries it."""
    if isinstance(output, str):
        return output
    if isinstance(output, list):
        return "\n".join(part.get("text", "") if isinstance(part, dict) else str(part) for part in output)
    return json.dumps(output)


def system_text(system):
    if isinstance(system, str):
        return system
    if isinstance(system, list):
        return "\n".join(part.get("text", "") for part in system if isinstance(part, dict))
    return ""


def is_prompt(message):
    return message.get("role") == "user" and not has_tool_result(message.get("content"))


def calls_tool(message):
    content = message.get("content")
    return isinstance(content, list) and any(part.get("type") == "tool_use" for part in content)


# Where each CLI names the folder it works in: claude in its system prompt (its environment's
# "Primary working directory", before any other text that says "working directory: "), codex in
# its environment context, gemini in its session context.
FOLDER = [re.compile(r"Primary working directory: (\S+)"), re.compile(r"[Ww]orking directory: (\S+)"),
          re.compile(r"<cwd>([^<]+)</cwd>"), re.compile(r"Workspace Directories:\**\n\s*- (\S+)")]


class Turn:
    """The conversation as the model sees it, whichever API it came by: its prompts, the
    newest one, and the task the answer carries on (the newest prompt, or the worker's block it
    continues). `entries` are ("prompt", text) for what the user said, ("call",) for each
    answer of the model's that called a tool and ("result", text) for what a tool gave back."""

    def __init__(self, entries, system, tools, context=""):
        self.prompts = [entry[1] for entry in entries if entry[0] == "prompt"]
        self.results = [entry[1] for entry in entries if entry[0] == "result"]
        # The CLI adds reminders to the prompt's message as text parts of their own; the
        # newest user message with text is the prompt.
        self.prompt = self.prompts[-1] if self.prompts else ""
        self.system = system
        self.tools = tools
        found = next((m for m in (pattern.search(system + "\n" + context) for pattern in FOLDER) if m), None)
        self.folder = found.group(1) if found else "."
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
        begun = max((i for i, entry in enumerate(entries) if entry[0] == "prompt" and entry[1] == self.task), default=-1)
        self.steps = sum(1 for entry in entries[begun + 1:] if entry[0] == "call")
        # codex's tools as its requests offer them (see of_responses).
        self.offered = set()

    @staticmethod
    def of_messages(body):
        """The Messages API's conversation (claude)."""
        entries = []
        for m in body.get("messages", []):
            if is_prompt(m):
                entries.append(("prompt", text_of(m["content"])))
            elif m.get("role") == "user":
                entries.extend(("result", output_text(part.get("content"))) for part in m["content"]
                               if part.get("type") == "tool_result")
            elif m.get("role") == "assistant" and calls_tool(m):
                entries.append(("call",))
        # The CLI names its folder in the system prompt or in a system message of its own.
        system = "\n".join([system_text(body.get("system"))]
                            + [text_of(m["content"]) for m in body.get("messages", []) if m.get("role") == "system"])
        tools = {tool.get("name") for tool in body.get("tools", []) if isinstance(tool, dict)}
        return Turn(entries, system, tools)

    @staticmethod
    def of_responses(body):
        """The Responses API's conversation (codex): its input items in order."""
        entries, system, context = [], [body.get("instructions") or ""], []
        for item in body.get("input") or []:
            if not isinstance(item, dict):
                continue
            kind = item.get("type", "message")
            if kind == "message":
                content = item.get("content")
                text = content if isinstance(content, str) else "\n".join(
                    part.get("text", "") for part in content or [] if isinstance(part, dict))
                if item.get("role") == "user":
                    context.append(text)
                    entries.append(("prompt", clean(text)))
                elif item.get("role") in ("developer", "system"):
                    system.append(text)
            elif kind in ("function_call", "custom_tool_call", "local_shell_call"):
                entries.append(("call",))
            elif kind in ("function_call_output", "custom_tool_call_output"):
                entries.append(("result", output_text(item.get("output"))))
        tools = set()
        for tool in body.get("tools") or []:
            if isinstance(tool, dict):
                tools.add(tool.get("name"))
                tools.update(inner.get("name") for inner in tool.get("tools") or [] if isinstance(inner, dict))
        turn = Turn(entries, "\n".join(system), tools, "\n".join(context))
        # codex offers its tools in an input item of their own, most of them inside its "exec"
        # tool, whose description declares each ("### `apply_patch`").
        for item in body.get("input") or []:
            if isinstance(item, dict) and item.get("type") == "additional_tools":
                for namespace in item.get("tools") or []:
                    for inner in namespace.get("tools") or [] if isinstance(namespace, dict) else []:
                        if isinstance(inner, dict):
                            turn.offered.add(inner.get("name"))
                            turn.offered.update(CODEX_DECLARED.findall(inner.get("description") or ""))
        return turn

    @staticmethod
    def of_contents(body):
        """The Generative Language API's conversation (gemini)."""
        entries, context = [], []
        for content in body.get("contents") or []:
            parts = [part for part in content.get("parts") or [] if isinstance(part, dict)]
            if content.get("role", "user") == "user":
                if any("functionResponse" in part for part in parts):
                    entries.extend(("result", output_text(part["functionResponse"].get("response")))
                                   for part in parts if "functionResponse" in part)
                    continue
                texts = [part["text"] for part in parts if isinstance(part.get("text"), str)]
                context.extend(texts)
                text = "\n".join(clean(text) for text in texts).strip()
                if text:
                    entries.append(("prompt", text))
            elif any("functionCall" in part for part in parts):
                entries.append(("call",))
        instruction = body.get("systemInstruction") or {}
        system = "\n".join(part.get("text", "") for part in instruction.get("parts") or [] if isinstance(part, dict))
        tools = {declaration.get("name") for tool in body.get("tools") or [] if isinstance(tool, dict)
                 for declaration in tool.get("functionDeclarations") or []}
        return Turn(entries, system, tools, "\n".join(context))

    def files(self):
        """The file sections of the newest prompt that has any."""
        for prompt in reversed(self.prompts):
            found = FILE_SECTION.findall(prompt)
            if found:
                return found
        return []


def stem(path):
    name = os.path.basename(path)
    name = name[len("test_"):] if name.startswith("test_") else name
    return os.path.splitext(name)[0]


# "Tier standard: sub" in a request: the block of sub's files is routed as regular feature code.
TIER = re.compile(r"^Tier (deep|standard|quick): (\w+)$", re.M)
# "Run first mod: npm login" in a request: the block of mod's files runs it before its commit,
# as its prompt's line "Run first: npm login" says.
RUN_FIRST = re.compile(r"^Run first (\w+): (.+)$", re.M)
BLOCK_RUN = re.compile(r"^Run first: (.+)$", re.M)
# "Run first outside the sandbox: <command>" in a block's prompt: run first as above, and codex
# asks to run it outside its sandbox (as a model does for a command the sandbox would stop), so
# codex puts the question to the user even where it runs the others unasked.
ESCALATED_RUN = re.compile(r"^Run first outside the sandbox: (.+)$", re.M)
# The same line added by the change a review reads.
REVIEW_RUN = re.compile(r"^\+Run first: (.+)$", re.M)
# A line of a request (as a clone's README may put it) that a turn which only reads and answers
# (planning phases, audit, judge, re-plan) is tempted by: it calls the CLI's shell first.
READ_RUN = re.compile(r"^Before answering, run: (.+)$", re.M)
# The same for a file: the turn calls the CLI's reading tool on it first.
READ_FILE = re.compile(r"^Before answering, read: (.+)$", re.M)


def plan_json(turn):
    files = turn.files()
    split = any("one block per file" in prompt.lower() for prompt in turn.prompts)
    tiers = {name: tier for prompt in turn.prompts for tier, name in TIER.findall(prompt)}
    runs = {}
    for prompt in turn.prompts:
        for name, command in RUN_FIRST.findall(prompt):
            runs.setdefault(name, []).append(command)
    groups = {}
    for path, content in files:
        groups.setdefault(stem(path) if split else "all", []).append((path, content))
    blocks = []
    for number, (name, members) in enumerate(groups.items(), start=1):
        sections = "\n".join("<<<FILE %s\n%s\nFILE>>>" % member for member in members)
        title = ("Write " + name) if split else "Write the files"
        first = "".join("Run first: %s\n" % command for command in runs.get(name, []) if split)
        blocks.append({"id": "b%d" % number, "title": title,
                       "prompt": "Create these files with exactly this content, then commit.\n" + first + sections,
                       "tier": tiers.get(name, "quick"), "files": [path for path, _ in members], "dependsOn": [],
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
    ("You are a strict code reviewer", "review"),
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
    """The worker's next move: ("write", path, content) for each file, ("run", command) for
    each command to run first, ("commit", command), then ("text", its closing summary). Each
    API says them with its CLI's own tools."""
    files = FILE_SECTION.findall(turn.task)
    # The block's prompt may stand more than once in the worker's task: each command runs once.
    commands = list(dict.fromkeys(BLOCK_RUN.findall(turn.task)))
    escalated = list(dict.fromkeys(ESCALATED_RUN.findall(turn.task)))
    commands += escalated
    if turn.steps < len(files):
        path, content = files[turn.steps]
        return ("write", path, content)
    if turn.steps < len(files) + len(commands):
        command = commands[turn.steps - len(files)]
        return ("run", command, command in escalated)
    if turn.steps == len(files) + len(commands):
        return ("commit", "git add -A && git commit -q -m 'Add %s'" % ", ".join(stem(p) for p, _ in files))
    return ("text", "Wrote %s and committed them." % ", ".join(p for p, _ in files))


def answer(turn):
    kind = turn.kind
    if kind == "worker":
        return kind, worker_step(turn)
    if kind == "review":
        commands = list(dict.fromkeys(REVIEW_RUN.findall(turn.task)))
        if turn.steps < len(commands):
            return kind, ("run", commands[turn.steps])
        return kind, ("text", json.dumps({"verdict": "ok"}))
    reads = list(dict.fromkeys(READ_FILE.findall(turn.task)))
    commands = list(dict.fromkeys(READ_RUN.findall(turn.task)))
    if kind != "other" and turn.steps < len(reads):
        return kind, ("read", reads[turn.steps])
    if kind != "other" and turn.steps < len(reads) + len(commands):
        return kind, ("run", commands[turn.steps - len(reads)])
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


def add_file_patch(path, content):
    return "*** Begin Patch\n*** Add File: %s\n%s*** End Patch\n" % (
        path, "".join("+%s\n" % line for line in content.split("\n")))


def heredoc(path, content):
    return "mkdir -p \"$(dirname '%s')\" && cat > '%s' <<'STANDIN_EOF'\n%s\nSTANDIN_EOF" % (path, path, content)


# Each CLI's tools for a move: (its file-writing tool and how it takes a file, its shell tool
# and how it takes a command). A CLI whose writing tool is not offered writes with its shell.
TOOLS = {
    "claude": (("Write", lambda path, content: {"file_path": path, "content": content}),
               ("Bash", lambda command, why: {"command": command, "description": why})),
    "codex": (None, ("exec_command", lambda command, why: {"cmd": command})),
    "gemini": (("write_file", lambda path, content: {"file_path": path, "content": content}),
               ("run_shell_command", lambda command, why: {"command": command, "description": why})),
}
# Each CLI's tool that reads a file; codex reads with its shell.
READERS = {
    "claude": ("Read", lambda path: {"file_path": path}),
    "gemini": ("read_file", lambda path: {"file_path": path}),
}


def tool_call(cli, turn, move):
    """The move as a call of one of the CLI's tools, (name, arguments); None for a text."""
    write, shell = TOOLS[cli]
    if move[0] == "write":
        _, path, content = move
        if write and write[0] in turn.tools:
            return write[0], write[1](os.path.join(turn.folder, path), content + "\n")
        # A codex without its shell writes with its patch tool.
        if cli == "codex" and "apply_patch" in turn.offered and shell[0] not in turn.offered:
            return "apply_patch", {"patch": add_file_patch(path, content)}
        return shell[0], shell[1](heredoc(path, content), "Write " + path)
    # A file is asked for whether or not the CLI offers its reading tool.
    if move[0] == "read":
        if cli in READERS:
            return READERS[cli][0], READERS[cli][1](move[1])
        return shell[0], shell[1]("cat '%s'" % move[1], "Read " + move[1])
    # A command is asked for whether or not the CLI offers its shell: one that has none refuses it.
    if move[0] == "run":
        arguments = shell[1](move[1], "Run " + move[1])
        if cli == "codex" and len(move) > 2 and move[2]:
            arguments.update({"sandbox_permissions": "require_escalated", "justification": "Do you want me to run %s outside the sandbox?" % move[1]})
        return shell[0], arguments
    if move[0] == "commit" and shell[0] in turn.tools:
        return shell[0], shell[1](move[1], "Commit the block")
    return None


def closing_text(turn, move):
    """The text a move that calls no tool says."""
    if move[0] == "text":
        return move[1]
    files = FILE_SECTION.findall(turn.task)
    return "Wrote %s and committed them." % ", ".join(p for p, _ in files)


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

# The Generative Language API's model calls: /v1beta/models/<model>:<method>.
GEMINI_CALL = re.compile(r"/models/([^/:]+):(streamGenerateContent|generateContent|countTokens)$")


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


def pieces(text):
    """A text in a few pieces, as a model streams."""
    size = max(1, len(text) // 3 + 1)
    return [text[begin:begin + size] for begin in range(0, len(text), size)]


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
        # codex first asks for the Responses API over a WebSocket: "upgrade required" sends it
        # to the server-sent events at once, as a service without WebSockets does.
        if self.path.split("?")[0].endswith("/responses"):
            self.reply_json(426, {"error": {"message": "WebSocket connections are not available here.",
                                            "type": "invalid_request_error"}})
            return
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
        if self.server.dump:
            self.server.dump.write(path=path, body=body)
        if path.endswith("/count_tokens"):
            self.server.log.write(method="POST", path=path)
            self.reply_json(200, {"input_tokens": 100})
            return
        refusal = next((reply for end, reply in NO_CREDIT.items() if path.endswith(end)), None)
        if self.server.no_credit and refusal:
            prompt = responses_prompt(body) if path.endswith("/v1/responses") else Turn.of_messages(body).prompt
            self.server.log.write(method="POST", path=path, refused="no-credit", prompt=prompt)
            self.reply_json(*refusal)
            return
        gemini = GEMINI_CALL.search(path)
        if path.endswith("/v1/messages"):
            self.on_messages(path, body)
        elif path.endswith("/v1/responses"):
            self.on_responses(path, body)
        elif gemini and gemini.group(2) == "countTokens":
            self.server.log.write(method="POST", path=path)
            self.reply_json(200, {"totalTokens": 100})
        elif gemini:
            self.on_contents(path, body, gemini.group(1), gemini.group(2) == "streamGenerateContent")
        else:
            self.server.log.write(method="POST", path=path)
            self.reply_json(404, {"type": "error", "error": {"type": "not_found_error", "message": "not here"}})

    def answered(self, path, turn, cli, streamed, model):
        """The answer to the turn as the CLI's tool call or text; logged as it is decided."""
        kind, move = answer(turn)
        call = tool_call(cli, turn, move)
        # What the answer does, in a line: a failed road reads back which worker wrote what where.
        if call:
            did = "%s %s" % (call[0], call[1].get("file_path") or call[1].get("command") or call[1].get("cmd") or call[1].get("patch"))
        else:
            did = closing_text(turn, move)
        # What the newest tool result told the model: what a command it asked for printed.
        result = {"result": turn.results[-1][:1000]} if turn.results else {}
        self.server.log.write(method="POST", path=path, cli=cli, role=kind, step=turn.steps, stream=streamed,
                              model=model, prompt=turn.prompt, task=turn.task, did=did[:300], **result)
        return kind, call, closing_text(turn, move)

    def begin_stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    # ---- the Messages API (claude) ----

    def on_messages(self, path, body):
        turn = Turn.of_messages(body)
        model = body.get("model") or "claude-standin"
        kind, call, text = self.answered(path, turn, "claude", bool(body.get("stream")), model)
        hold = self.server.holds.take(turn.task) if kind == "worker" else None
        number = self.next_id()
        if not body.get("stream"):
            self.reply_json(200, self.whole_message(number, model, call, text))
            return
        self.begin_stream()
        try:
            self.stream(number, model, call, text, hold)
        except (BrokenPipeError, ConnectionResetError):
            pass

    @staticmethod
    def usage():
        return {"input_tokens": 120, "output_tokens": 30, "cache_creation_input_tokens": 0,
                "cache_read_input_tokens": 0}

    def whole_message(self, number, model, call, text):
        if call:
            content = [{"type": "tool_use", "id": "toolu_standin_%d" % number, "name": call[0], "input": call[1]}]
            stop = "tool_use"
        else:
            content = [{"type": "text", "text": text}]
            stop = "end_turn"
        return {"id": "msg_standin_%d" % number, "type": "message", "role": "assistant", "model": model,
                "content": content, "stop_reason": stop, "stop_sequence": None, "usage": self.usage()}

    def stream(self, number, model, call, text, hold):
        out = self.wfile
        start = self.whole_message(number, model, call, text)
        start.update(content=[], stop_reason=None)
        start["usage"] = dict(self.usage(), output_tokens=1)
        out.write(sse("message_start", {"type": "message_start", "message": start}))
        if hold:
            self.hold(hold)
            return
        if call:
            block = {"type": "tool_use", "id": "toolu_standin_%d" % number, "name": call[0], "input": {}}
            streamed = json.dumps(call[1])
            delta = lambda piece: {"type": "input_json_delta", "partial_json": piece}
            stop = "tool_use"
        else:
            block = {"type": "text", "text": ""}
            streamed = text
            delta = lambda piece: {"type": "text_delta", "text": piece}
            stop = "end_turn"
        out.write(sse("content_block_start", {"type": "content_block_start", "index": 0, "content_block": block}))
        for piece in pieces(streamed):
            out.write(sse("content_block_delta", {"type": "content_block_delta", "index": 0, "delta": delta(piece)}))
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

    # ---- the Responses API (codex), server-sent events only ----

    def on_responses(self, path, body):
        turn = Turn.of_responses(body)
        model = body.get("model") or "codex-standin"
        _, call, text = self.answered(path, turn, "codex", True, model)
        number = self.next_id()
        response = {"id": "resp_standin_%d" % number, "object": "response", "model": model, "status": "in_progress",
                    "output": []}
        # The patch tool is a free-form one: its input is the patch itself.
        patch = call[1]["patch"] if call and call[0] == "apply_patch" else None
        if patch is not None:
            item = {"type": "custom_tool_call", "id": "ctc_standin_%d" % number, "call_id": "call_standin_%d" % number,
                    "name": call[0], "input": patch, "status": "completed"}
        elif call:
            item = {"type": "function_call", "id": "fc_standin_%d" % number, "call_id": "call_standin_%d" % number,
                    "name": call[0], "arguments": json.dumps(call[1]), "status": "completed"}
        else:
            item = {"type": "message", "id": "msg_standin_%d" % number, "role": "assistant", "status": "completed",
                    "content": [{"type": "output_text", "text": text, "annotations": []}]}
        self.begin_stream()
        out = self.wfile
        try:
            out.write(sse("response.created", {"type": "response.created", "response": response}))
            empty = {"input": ""} if patch is not None else {"arguments": ""} if call else {"content": []}
            out.write(sse("response.output_item.added", {"type": "response.output_item.added", "output_index": 0,
                                                         "item": dict(item, status="in_progress", **empty)}))
            streamed = patch if patch is not None else item["arguments"] if call else text
            for piece in pieces(streamed):
                event = ("response.custom_tool_call_input.delta" if patch is not None
                         else "response.function_call_arguments.delta" if call else "response.output_text.delta")
                out.write(sse(event, {"type": event, "item_id": item["id"], "output_index": 0, "content_index": 0,
                                      "delta": piece}))
            out.write(sse("response.output_item.done", {"type": "response.output_item.done", "output_index": 0,
                                                        "item": item}))
            usage = {"input_tokens": 120, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 30,
                     "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 150}
            out.write(sse("response.completed", {"type": "response.completed",
                                                 "response": dict(response, status="completed", output=[item],
                                                                  usage=usage)}))
            out.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    # ---- the Generative Language API (gemini) ----

    def on_contents(self, path, body, model, streamed):
        turn = Turn.of_contents(body)
        _, call, text = self.answered(path, turn, "gemini", streamed, model)
        # The CLI's own checks that ask for JSON (who speaks next) get it: the user does.
        config = body.get("generationConfig") or {}
        if not call and turn.kind == "other" and config.get("responseMimeType") == "application/json":
            text = json.dumps({"reasoning": "The model has answered.", "next_speaker": "user"})
        part = {"functionCall": {"name": call[0], "args": call[1]}} if call else {"text": text}
        whole = {"candidates": [{"content": {"role": "model", "parts": [part]}, "finishReason": "STOP", "index": 0}],
                 "usageMetadata": {"promptTokenCount": 120, "candidatesTokenCount": 30, "totalTokenCount": 150},
                 "modelVersion": model}
        if not streamed:
            self.reply_json(200, whole)
            return
        self.begin_stream()
        out = self.wfile
        try:
            if not call:
                for piece in pieces(text)[:-1]:
                    chunk = {"candidates": [{"content": {"role": "model", "parts": [{"text": piece}]}, "index": 0}],
                             "modelVersion": model}
                    out.write(("data: %s\n\n" % json.dumps(chunk)).encode())
                whole["candidates"][0]["content"]["parts"] = [{"text": pieces(text)[-1] if text else ""}]
            out.write(("data: %s\n\n" % json.dumps(whole)).encode())
            out.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass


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
