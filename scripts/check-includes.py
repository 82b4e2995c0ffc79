#!/usr/bin/env python3
"""scripts/check-includes.py [ROOT]: the application's folders are floors, and
an include may only reach its own folder or a lower floor. The floors, from
the ground up, are written once here; the README draws the same house.
Folders on one floor do not include each other. Every include of the
application's own headers names its folder ("library/LibraryModel.h").

Exits 1 and prints each include that runs upward, sideways or unnamed.
With --self-test it also plants an upward include and a bare one in what it
read, and fails unless both are caught."""
import os
import re
import sys

FLOORS = [
    ['core'],                                   # shared interfaces, preferences, text helpers: no includes of ours
    ['platform'],                               # this desktop's facilities behind small interfaces
    ['media'],                                  # the audio codec module, loaded on first use
    ['design'],                                 # theme, icons, formats, list models every screen uses
    ['service'],                                # the service's client, records and errors
    ['session'],                                # the signed-in session every area reads
    ['capture', 'content', 'ask', 'account', 'team', 'library'],
    ['live', 'recorder'],
    ['meetings', 'detail'],
    ['settings'],
    ['app'],                                    # the composition root: application, shell, window
]
FLOOR = {folder: n for n, floor in enumerate(FLOORS) for folder in floor}
INCLUDE = re.compile(r'^\s*(?:#\s*include\s+"([^"]+)"|Q_MOC_INCLUDE\("([^"]+)"\))', re.M)


def read(root):
    """Every include of the application's sources: (file, line, included)."""
    found = []
    app = os.path.join(root, 'Quillet')
    for dirpath, _, files in os.walk(app):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(dirpath, name)
            text = open(path, encoding='utf-8').read()
            for m in INCLUDE.finditer(text):
                line = text.count('\n', 0, m.start()) + 1
                found.append((os.path.relpath(path, app), line, m.group(1) or m.group(2)))
    return found


def problems(root, includes):
    app = os.path.join(root, 'Quillet')
    own = {}
    for dirpath, _, files in os.walk(app):
        for name in files:
            if name.endswith('.h'):
                own.setdefault(name, os.path.relpath(os.path.join(dirpath, name), app))
    found = []
    for source, line, included in includes:
        where = f'Quillet/{source}:{line}: "{included}"'
        parts = source.split('/')
        if len(parts) < 2:
            continue                            # main.cpp and the build's settings, above and below every floor
        if '/' not in included:
            if included in own and '/' in own[included]:
                found.append(f'{where} names no folder (say "{own[included]}")')
            continue
        target = included.split('/')[0]
        if target not in FLOOR:
            continue                            # the kit's headers, moc output
        folder = parts[0]
        if folder not in FLOOR:
            found.append(f'{where}: the folder "{folder}" is on no floor')
        elif target != folder and FLOOR[target] >= FLOOR[folder]:
            way = 'sideways' if FLOOR[target] == FLOOR[folder] else 'upward'
            found.append(f'{where} runs {way}, from {folder} to {target}')
    return found


def main(argv):
    root = next((a for a in argv[1:] if not a.startswith('--')), os.path.join(os.path.dirname(__file__), '..'))
    includes = read(root)
    found = problems(root, includes)
    for line in found:
        print(line)
    if '--self-test' in argv:
        planted = includes + [('platform/Planted.h', 1, 'app/Application.h'),
                              ('library/Planted.cpp', 1, 'AppState.h')]
        caught = problems(root, planted)[len(found):]
        if len(caught) != 2:
            print('the check missed a planted include:', caught)
            return 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
