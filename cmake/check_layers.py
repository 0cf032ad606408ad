#!/usr/bin/env python3
"""Fails when a source file includes from a layer above its own, or when source folders
include each other (directly or round a loop). The layers are listed in cmake/layers.txt.

usage: check_layers.py <source root> [layer table]"""
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:app|core)/[^"]+)"')


def read_table(path):
    order, folders, whole = [], {}, []
    for raw in open(path, encoding='utf-8'):
        line = raw.split('#', 1)[0].split()
        if not line:
            continue
        if line[0] == 'order':
            order = line[1:]
        elif line[0] == 'whole' and len(line) == 2:
            whole.append(line[1])
        elif len(line) == 2:
            folders[line[0]] = line[1]
        else:
            sys.exit(f'{path}: cannot read "{raw.strip()}"')
    for folder, layer in folders.items():
        if layer not in order:
            sys.exit(f'{path}: {folder} names the unknown layer "{layer}"')
    return order, folders, whole


def layer_of(path, folders):
    """The layer of a file or folder path: its longest listed prefix."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return folders[best] if best else None


def folder_of(path, whole=()):
    """The folder loops are counted between: the file's own folder (app/services/chat and
    app/services/chat/surface are two), or the "whole" folder it lies in."""
    for folder in whole:
        if path.startswith(folder + '/'):
            return folder
    return os.path.dirname(path) or path


def cycles(graph):
    index, low, on, stack, found, counter = {}, {}, set(), [], [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    table = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, 'cmake', 'layers.txt')
    order, folders, whole = read_table(table)
    rank = {layer: i for i, layer in enumerate(order)}
    problems = []
    graph = collections.defaultdict(set)
    for top in ('core', 'app'):
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp', '.hpp')):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, '/')
                own = layer_of(path, folders)
                with open(os.path.join(directory, name), encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        theirs = layer_of(target, folders)
                        if own and theirs and rank[theirs] > rank[own]:
                            problems.append(f'{path}:{number}: includes {target}, '
                                            f'a {theirs} file, from the {own} layer')
                        if folder_of(target, whole) != folder_of(path, whole):
                            graph[folder_of(path, whole)].add(folder_of(target, whole))
    for group in cycles(graph):
        problems.append('folders include each other: ' + ' '.join(group))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
