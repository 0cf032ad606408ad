#!/usr/bin/env python3
"""Writes a home folder of agent transcripts shaped as the CLIs write them, for bench_cost_scan.

  cost-corpus.py HOME [--kind claude|codex] [--scale 0..1] [--seed N]

Claude: 1,268 files, 503 MiB, sizes log-normal through p50 105 KB and p90 654 KB, the largest
87 MB, under HOME/.claude/projects; one file in 40 a forked session that repeats the first half
of the file before it. Codex: as many files of the same sizes under
HOME/.codex/sessions/YYYY/MM/DD. Timestamps fall within the last 30 days (UTC). Each message's
token classes stay below 200,000 so no long-context price tier applies. Nothing is reused:
HOME is filled afresh.
"""
import argparse
import datetime as dt
import json
import math
import os
import random
import statistics

FILES = 1268
TOTAL = 503 * 1024 * 1024
LARGEST = 87 * 1000 * 1000
CLAUDE_MODELS = ["claude-sonnet-4-5-20250929", "claude-opus-4-5-20251101", "claude-haiku-4-5-20251001"]
CODEX_MODELS = ["gpt-5-codex", "gpt-5"]


def sizes(count):
    mu = math.log(105000.0)
    sigma = math.log(654000.0 / 105000.0) / 1.2816
    normal = statistics.NormalDist()
    out = sorted(math.exp(mu + sigma * normal.inv_cdf((i + 0.5) / count)) for i in range(count))
    out[-1] = float(LARGEST if count == FILES else LARGEST * count / FILES)
    rest = sum(out[:-1])
    scale = (TOTAL * count / FILES - out[-1]) / rest
    result = [int(max(2000.0, s * scale)) for s in out[:-1]] + [int(out[-1])]
    random.Random(7).shuffle(result)
    return result


def stamp(t):
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def line(obj):
    return (json.dumps(obj, separators=(",", ":"), ensure_ascii=False) + "\n").encode()


def claude_file(path, size, index, rnd, start, fork_of=None):
    cwd = "/work/project-%d" % (index % 40)
    session = "%08x-0000-4000-8000-%012x" % (index, index)
    model = CLAUDE_MODELS[index % len(CLAUDE_MODELS)]
    t = start
    written = 0
    n = 0
    parent = None
    with open(path, "wb") as f:
        if fork_of:
            # `--resume ID --fork-session`: the parent's turns first, under their own ids and
            # times, in a session of its own; then turns of its own.
            with open(fork_of, "rb") as p:
                head = p.read(size // 2)
            head = head[:head.rfind(b"\n") + 1]
            parent_session = json.loads(head.split(b"\n", 1)[0])["sessionId"].encode()
            f.write(head.replace(parent_session, session.encode()))
            written = len(head)
            last = json.loads(head.rsplit(b"\n", 2)[-2])
            t = dt.datetime.strptime(last["timestamp"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=dt.timezone.utc)
            parent = last["uuid"]
            n = 100000
        while written < size:
            n += 1
            t += dt.timedelta(seconds=rnd.randint(5, 400))
            common = {"cwd": cwd, "sessionId": session, "version": "2.1.358", "gitBranch": "main"}
            user = {"parentUuid": parent, "isSidechain": False, "userType": "external", **common, "type": "user",
                    "message": {"role": "user", "content": "step %d of the refactor, keep going" % n},
                    "uuid": "u%d-%d" % (index, n), "timestamp": stamp(t)}
            chunk = line(user)
            sidechain = n % 11 == 0
            msg = "msg_01%08x%06x" % (index, n)
            req = "req_011C%08x%06x" % (index, n)
            usage = {"input_tokens": rnd.randint(1, 4000), "cache_creation_input_tokens": rnd.randint(0, 30000),
                     "cache_read_input_tokens": rnd.randint(0, 180000), "output_tokens": rnd.randint(1, 3000),
                     "service_tier": "standard"}
            # One line per content block, each carrying the message's usage.
            blocks = rnd.choice([1, 1, 2, 3])
            for b in range(blocks):
                t2 = t + dt.timedelta(milliseconds=300 * (b + 1))
                u = dict(usage)
                content = [{"type": "text", "text": "Working on it."}] if b < blocks - 1 else \
                    [{"type": "tool_use", "id": "toolu_%d_%d" % (index, n), "name": "Bash",
                      "input": {"command": "make -j8 test"}}]
                chunk += line({"parentUuid": "u%d-%d" % (index, n), "isSidechain": sidechain, "userType": "external",
                               **common, "message": {"model": model, "id": msg, "type": "message", "role": "assistant",
                                                     "content": content, "stop_reason": None, "usage": u},
                               "requestId": req, "type": "assistant", "uuid": "a%d-%d-%d" % (index, n, b),
                               "timestamp": stamp(t2)})
            out = "o" * int(rnd.randint(200, 60000) * (1 if n % 7 == 0 else 0.05))
            chunk += line({"parentUuid": "a%d-%d-%d" % (index, n, blocks - 1), "isSidechain": sidechain, **common,
                           "type": "user", "message": {"role": "user", "content": [
                               {"tool_use_id": "toolu_%d_%d" % (index, n), "type": "tool_result", "content": out,
                                "is_error": False}]},
                           "uuid": "r%d-%d" % (index, n), "timestamp": stamp(t2), "toolUseResult": {"stdout": "ok"}})
            parent = "r%d-%d" % (index, n)
            f.write(chunk)
            written += len(chunk)


def codex_file(path, size, index, rnd, start):
    cwd = "/work/project-%d" % (index % 40)
    model = CODEX_MODELS[index % len(CODEX_MODELS)]
    t = start
    total = {"input_tokens": 0, "cached_input_tokens": 0, "output_tokens": 0, "reasoning_output_tokens": 0,
             "total_tokens": 0}
    with open(path, "wb") as f:
        chunk = line({"timestamp": stamp(t), "type": "session_meta",
                      "payload": {"id": "%08x-0000-7000-8000-%012x" % (index, index), "timestamp": stamp(t),
                                  "cwd": cwd, "originator": "codex_cli_rs", "cli_version": "0.77.0",
                                  "model_provider": "openai"}})
        chunk += line({"timestamp": stamp(t), "type": "turn_context",
                       "payload": {"cwd": cwd, "approval_policy": "on-request", "model": model, "effort": "medium",
                                   "summary": "auto"}})
        written = len(chunk)
        f.write(chunk)
        n = 0
        while written < size:
            n += 1
            t += dt.timedelta(seconds=rnd.randint(5, 400))
            chunk = line({"timestamp": stamp(t), "type": "response_item",
                          "payload": {"type": "message", "role": "user",
                                      "content": [{"type": "input_text", "text": "step %d, keep going" % n}]}})
            out = "o" * int(rnd.randint(200, 60000) * (1 if n % 7 == 0 else 0.05))
            chunk += line({"timestamp": stamp(t), "type": "response_item",
                           "payload": {"type": "function_call_output", "call_id": "call_%d_%d" % (index, n),
                                       "output": out}})
            cached = rnd.randint(0, 150000)
            last = {"input_tokens": cached + rnd.randint(1, 20000), "cached_input_tokens": cached,
                    "output_tokens": rnd.randint(1, 4000), "reasoning_output_tokens": 0}
            last["total_tokens"] = last["input_tokens"] + last["output_tokens"]
            for key in total:
                total[key] += last[key]
            chunk += line({"timestamp": stamp(t), "type": "event_msg",
                           "payload": {"type": "token_count",
                                       "info": {"total_token_usage": dict(total), "last_token_usage": last,
                                                "model_context_window": 272000},
                                       "rate_limits": {"primary": {"used_percent": 10.0, "window_minutes": 300}}}})
            f.write(chunk)
            written += len(chunk)


def assistant(msg, req, usage, when, model="claude-sonnet-4-5-20250929", sidechain=False):
    return line({"parentUuid": None, "isSidechain": sidechain, "cwd": "/work/x", "sessionId": "s",
                 "message": {"model": model, "id": msg, "type": "message", "role": "assistant",
                             "content": [{"type": "text", "text": "ok"}], "usage": usage},
                 "requestId": req, "type": "assistant", "uuid": msg + when, "timestamp": when})


def cases(root):
    """Small homes where ccusage's rules and ours may count apart, one case each."""
    when = "2026-12-20T10:00:00.000Z"
    small = {"input_tokens": 1000, "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0,
             "output_tokens": 100}

    def write(case, name, *lines):
        folder = os.path.join(root, case, ".claude", "projects", "-work-x")
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"".join(lines))

    # A resumed session's file starts with the turn the first file already holds.
    write("other-file", "a.jsonl", assistant("msg_A", "req_A", small, when))
    write("other-file", "b.jsonl", assistant("msg_A", "req_A", small, when),
          assistant("msg_B", "req_B", small, "2026-12-20T10:05:00.000Z"))
    # A sub-agent's transcript of its own, whose lines the main file replays.
    side = assistant("msg_S", "req_S", small, when, sidechain=True)
    write("subagent", "s.jsonl", assistant("msg_M", "req_M", small, when), side)
    write("subagent", "s/subagents/agent-1.jsonl", side)
    # One message of 300,000 input tokens: above the 200,000 of a long-context tier.
    write("tier", "t.jsonl", assistant("msg_T", "req_T", dict(small, input_tokens=300000), when))
    # A message's blocks written as it streamed, output growing from block to block.
    write("streamed", "r.jsonl", assistant("msg_R", "req_R", dict(small, output_tokens=1), when),
          assistant("msg_R", "req_R", dict(small, output_tokens=400), when))
    print("cases in %s: other-file subagent tier streamed" % root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("home")
    parser.add_argument("--cases", action="store_true", help="write the small homes of counting cases instead")
    parser.add_argument("--kind", choices=["claude", "codex"], default="claude")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--seed", type=int, default=11)
    args = parser.parse_args()
    if args.cases:
        cases(args.home)
        return
    count = max(10, round(FILES * min(1.0, max(0.001, args.scale))))
    rnd = random.Random(args.seed)
    now = dt.datetime.now(dt.timezone.utc).replace(microsecond=0)
    total = 0
    previous = None
    for i, size in enumerate(sizes(count)):
        start = now - dt.timedelta(days=30) + dt.timedelta(seconds=rnd.randint(0, 20 * 86400))
        if args.kind == "claude":
            # A fork sits beside its parent.
            folder = os.path.join(args.home, ".claude", "projects", "-work-project-%d" % ((i - (i % 40 == 39)) % 40))
            name = "%08x-0000-4000-8000-%012x.jsonl" % (i, i)
        else:
            folder = os.path.join(args.home, ".codex", "sessions", start.strftime("%Y/%m/%d"))
            name = "rollout-%s-%08x-0000-7000-8000-%012x.jsonl" % (start.strftime("%Y-%m-%dT%H-%M-%S"), i, i)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        if args.kind == "claude":
            claude_file(path, size, i, rnd, start, previous if i % 40 == 39 else None)
            previous = path
        else:
            codex_file(path, size, i, rnd, start)
        total += os.path.getsize(path)
    print("%s corpus: %d files, %.1f MiB in %s" % (args.kind, count, total / 1048576.0, args.home))


if __name__ == "__main__":
    main()
