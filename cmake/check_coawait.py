#!/usr/bin/env python3
"""Fails when a co_await expression builds a temporary that g++ 12 destroys twice: a
conditional (a ? b : c), a braced list (T{...} or {...}) or a lambda that captures by value.
Each destroy of a copy that shares its data (a QString, a QList) frees that data while its
owner still holds it, and the heap is corrupted silently. Name such values before the wait.

usage: check_coawait.py <source root>"""
import os
import re
import sys

STRINGS = re.compile(r'R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
COMMENTS = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
# A lambda's introducer right before its parameters or body; captures of `this` and by
# reference destroy nothing.
LAMBDA = re.compile(r'\[([^\[\]]*)\]\s*(?:\([^()]*\))?\s*(?:mutable\s*)?(?:->\s*[\w:<>]+\s*)?\{')
BRACED = re.compile(r'(?:\w|>|[(,])\s*\{')


def blank(match):
    # Keeps the line count, drops what could look like code.
    return re.sub(r'[^\n]', ' ', match.group(0))


def expression(text, start):
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth < 0:
                break
        elif c == ';' and depth <= 0:
            break
        i += 1
    return text[start:i]


def faults(text):
    for match in re.finditer(r'\bco_await\b', text):
        awaited = expression(text, match.end())
        line = text.count('\n', 0, match.start()) + 1
        plain = awaited.replace('::', '')
        if '?' in plain:
            yield line, 'a conditional'
        for lambda_ in LAMBDA.finditer(awaited):
            captures = [c.strip() for c in lambda_.group(1).split(',') if c.strip()]
            if any(c != 'this' and not c.startswith('&') for c in captures):
                yield line, 'a lambda that captures by value'
        without = LAMBDA.sub('', awaited)
        if BRACED.search(without):
            yield line, 'a braced list'


def main():
    root = sys.argv[1]
    found = []
    for folder in ('core', 'app'):
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(base, name)
                text = open(path, encoding='utf-8').read()
                text = STRINGS.sub(blank, COMMENTS.sub(blank, text))
                for line, what in faults(text):
                    found.append(f'{os.path.relpath(path, root)}:{line}: {what} inside a co_await expression')
    for fault in found:
        print(fault)
    if found:
        print('g++ 12 destroys such a temporary twice: name the value before the co_await.')
        sys.exit(1)


if __name__ == '__main__':
    main()
