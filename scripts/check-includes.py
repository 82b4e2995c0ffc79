#!/usr/bin/env python3
"""scripts/check-includes.py [ROOT]: the application's folders are floors, and
an include may only reach its own folder or a lower floor. The floors, from
the ground up, are written once here; the README draws the same house.
Folders on one floor do not include each other. Every include of the
application's own headers names its folder ("library/LibraryModel.h").

The QML screens keep the same house: a .qml file may use a type of the
Quillet module (another .qml file, by its base name, or a C++ class
registered with QML_ELEMENT, QML_NAMED_ELEMENT or QML_SINGLETON) only when
that type lives in its own folder or on a lower floor.

Exits 1 and prints each include or QML type use that runs upward, sideways
or unnamed. With --self-test it also plants an upward include, a bare one
and an upward QML type use in what it read, and fails unless all are caught."""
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
# A class or struct being defined (not merely declared), and the macros that
# give it, or a name of its own, to QML.
CLASS = re.compile(r'\b(?:class|struct)\s+(?:\w+\s+)*?(\w+)(?:\s+final)?\s*(?::[^;{]*)?\{')
REGISTRATION = re.compile(r'\bQML_(?:NAMED_ELEMENT\s*\(\s*(\w+)\s*\)|ELEMENT\b|SINGLETON\b)')
# In QML: comments, then string literals, are blanked before names are read.
QML_NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|`(?:\\.|[^`\\])*`', re.S)
QML_NAME = re.compile(r'(?<![\w.])([A-Z]\w*)')
INLINE_COMPONENT = re.compile(r'\bcomponent\s+(\w+)\s*:')


def blank(match):
    """The matched text with everything but its line breaks taken out."""
    return re.sub(r'[^\n]', ' ', match.group(0))


def qml_types(root):
    """Every type of the Quillet module, by the name QML uses: {name: folder}."""
    app = os.path.join(root, 'Quillet')
    types = {}
    for dirpath, _, files in os.walk(app):
        rel = os.path.relpath(dirpath, app)
        if rel == '.':
            continue                            # Main.qml, above every floor
        folder = rel.split(os.sep)[0]
        for name in sorted(files):
            path = os.path.join(dirpath, name)
            if name.endswith('.qml'):
                types.setdefault(name[:-4], folder)
            elif name.endswith('.h'):
                text = open(path, encoding='utf-8').read()
                classes = [(m.start(), m.group(1)) for m in CLASS.finditer(text)]
                for m in REGISTRATION.finditer(text):
                    if m.group(1):
                        types.setdefault(m.group(1), folder)
                        continue
                    owner = [cls for at, cls in classes if at < m.start()]
                    if owner:
                        types.setdefault(owner[-1], folder)
    return types


def read(root):
    """Every include of the application's sources and every capitalised name a
    QML file uses: (file, line, included) and (file, line, name)."""
    found, used = [], []
    app = os.path.join(root, 'Quillet')
    for dirpath, _, files in os.walk(app):
        for name in sorted(files):
            path = os.path.join(dirpath, name)
            if name.endswith(('.h', '.cpp')):
                text = open(path, encoding='utf-8').read()
                for m in INCLUDE.finditer(text):
                    line = text.count('\n', 0, m.start()) + 1
                    found.append((os.path.relpath(path, app), line, m.group(1) or m.group(2)))
            elif name.endswith('.qml'):
                text = QML_NOISE.sub(blank, open(path, encoding='utf-8').read())
                own = set(INLINE_COMPONENT.findall(text))
                for m in QML_NAME.finditer(text):
                    if m.group(1) not in own:
                        line = text.count('\n', 0, m.start()) + 1
                        used.append((os.path.relpath(path, app), line, m.group(1)))
    return found, used


def reach(source, target):
    """Why `source` (a path in Quillet/) may not reach the folder `target`, or None."""
    folder = source.split('/')[0]
    if folder not in FLOOR:
        return f'the folder "{folder}" is on no floor'
    if target != folder and FLOOR[target] >= FLOOR[folder]:
        way = 'sideways' if FLOOR[target] == FLOOR[folder] else 'upward'
        return f'runs {way}, from {folder} to {target}'
    return None


def problems(root, includes, uses=(), types=None):
    app = os.path.join(root, 'Quillet')
    own = {}
    for dirpath, _, files in os.walk(app):
        for name in files:
            if name.endswith('.h'):
                own.setdefault(name, os.path.relpath(os.path.join(dirpath, name), app))
    found = []
    for source, line, included in includes:
        where = f'Quillet/{source}:{line}: "{included}"'
        if '/' not in source:
            continue                            # main.cpp and the build's settings, above and below every floor
        if '/' not in included:
            if included in own and '/' in own[included]:
                found.append(f'{where} names no folder (say "{own[included]}")')
            continue
        target = included.split('/')[0]
        if target not in FLOOR:
            continue                            # the kit's headers, moc output
        why = reach(source, target)
        if why:
            found.append(f'{where} {why}' if why.startswith('runs') else f'{where}: {why}')
    types = qml_types(root) if types is None else types
    reported = set()
    for source, line, name in uses:
        if '/' not in source or name not in types or (source, name) in reported:
            continue                            # Main.qml; Qt's own types; one line per type and file
        why = reach(source, types[name])
        if why:
            reported.add((source, name))
            where = f'Quillet/{source}:{line}: QML type {name} (in {types[name]})'
            found.append(f'{where} {why}' if why.startswith('runs') else f'{where}: {why}')
    return found


def main(argv):
    root = next((a for a in argv[1:] if not a.startswith('--')), os.path.join(os.path.dirname(__file__), '..'))
    includes, uses = read(root)
    types = qml_types(root)
    found = problems(root, includes, uses, types)
    for line in found:
        print(line)
    if '--self-test' in argv:
        top = [name for name, folder in sorted(types.items()) if folder == FLOORS[-1][0]]
        if not top:
            print('the check found no QML type on the top floor to plant')
            return 1
        planted_includes = includes + [('platform/Planted.h', 1, 'app/Application.h'),
                                       ('library/Planted.cpp', 1, 'AppState.h')]
        planted_uses = uses + [('recorder/Planted.qml', 1, top[0])]
        caught = problems(root, planted_includes, planted_uses, types)
        missed = [c for c in caught if c not in found]
        if len(missed) != 3:
            print('the check missed a planted include or QML type use:', missed)
            return 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
