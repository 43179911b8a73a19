#!/usr/bin/env python3
"""Checks the include graph of src/ against the layering.

Fails (exit 1) when
  - the folders of src/ include each other in a cycle (a -> b -> ... -> a),
  - a core library includes a Qt Gui or Widgets header, directly or through one of
    our own headers. A core library is an add_library() target whose links, followed
    through our own targets, reach neither Qt6::Gui nor Qt6::Widgets; or
  - a core library includes a header of a core library that is not below it in
    CORE_ORDER, or of a widget library, or is itself missing from CORE_ORDER; or
  - a core file names a Gui or Widgets class, even in a forward declaration.

Our headers are found as written ("management/devicesearch.h" below src/), next to the
including file, or, for a bare name, by their unique file name under src/. Includes
that name no file of ours (Qt, the system, generated moc files) are left out of the
folder graph.

    python3 scripts/check-includes.py [--verbose] [--root DIR]

--root checks the src/ of another tree (the script's own tests plant faults in a copy).
"""

import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
# The core libraries from the bottom up. A core library includes headers of its own and
# of the tiers below it only; libraries of one tier do not include each other. The
# download-mode core checks addresses with the ipconfig core's rules, so it sits above.
# Widget libraries stand above all of them.
CORE_ORDER = (
    ("corvane_platform",),
    ("corvane_hostnet",),
    ("corvane_management",),
    ("corvane_ipconfig_core", "corvane_firmware_core"),
    ("corvane_downloadmode_core",),
    ("corvane_cli_core",),
)
GUI_LINKS = {"Qt6::Gui", "Qt6::Widgets", "Qt::Gui", "Qt::Widgets"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def qt_gui_headers():
    """Names of every header that Qt's Gui and Widgets modules install."""
    roots = []
    for tool in ("qtpaths6", "qtpaths", "qmake6"):
        try:
            out = subprocess.run([tool, "-query", "QT_INSTALL_HEADERS"], capture_output=True, text=True, timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if out.returncode == 0 and out.stdout.strip():
            roots.append(Path(out.stdout.strip()))
            break
    roots += sorted(Path("/usr/include").glob("*/qt6")) + [Path("/usr/include/qt6")]
    names = set()
    for root in roots:
        for module in ("QtGui", "QtWidgets"):
            folder = root / module
            if folder.is_dir():
                names.add(module)
                for entry in folder.iterdir():
                    names.add(entry.name)
                    names.add(f"{module}/{entry.name}")
        if names:
            return names
    sys.exit("check-includes: Qt's Gui/Widgets headers not found (install qt6-base-dev)")


def cmake_commands(text):
    """(command, [arguments]) for each command of a CMakeLists.txt, comments removed."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\b([A-Za-z_]+)\s*\(([^)]*)\)", text):
        yield match.group(1).lower(), match.group(2).split()


def read_targets():
    """Our CMake targets under src/: name -> {'library', 'sources', 'links'}."""
    targets = {}
    for lists in sorted(SRC.rglob("CMakeLists.txt")):
        folder = lists.parent
        for command, args in cmake_commands(lists.read_text()):
            if command in ("add_library", "add_executable") and args:
                sources = {
                    (folder / a).resolve()
                    for a in args[1:]
                    if "$" not in a and Path(a).suffix in SOURCE_SUFFIXES
                }
                target = targets.setdefault(args[0], {"library": False, "sources": set(), "links": set()})
                target["library"] = command == "add_library"
                target["sources"] |= sources
            elif command in ("target_link_libraries", "target_sources") and args:
                target = targets.setdefault(args[0], {"library": False, "sources": set(), "links": set()})
                words = [a for a in args[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE")]
                if command == "target_link_libraries":
                    target["links"] |= set(words)
                else:
                    target["sources"] |= {(folder / a).resolve() for a in words if "$" not in a}
    return targets


def reaches_gui(name, targets, seen=None):
    seen = set() if seen is None else seen
    if name in seen:
        return False
    seen.add(name)
    links = targets.get(name, {}).get("links", set())
    return bool(links & GUI_LINKS) or any(reaches_gui(link, targets, seen) for link in links if link in targets)


def main():
    global ROOT, SRC
    args = sys.argv[1:]
    verbose = "--verbose" in args
    if "--root" in args:
        ROOT = Path(args[args.index("--root") + 1]).resolve()
        SRC = ROOT / "src"
    files = sorted(p.resolve() for p in SRC.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    by_name = {}
    for f in files:
        by_name.setdefault(f.name, []).append(f)
    gui_headers = qt_gui_headers()

    def resolve(including, written):
        for candidate in (SRC / written, including.parent / written):
            if candidate.is_file():
                return candidate.resolve()
        if "/" not in written and len(by_name.get(written, [])) == 1:
            return by_name[written][0]
        return None

    ours = {}  # file -> [(included file, line text)]
    gui = {}  # file -> [Qt gui header names included directly]
    for f in files:
        text = f.read_text(errors="replace")
        ours[f], gui[f] = [], []
        for match in INCLUDE.finditer(text):
            kind, written = match.groups()
            target = resolve(f, written) if kind == '"' else None
            if target is not None:
                ours[f].append((target, written))
            elif written in gui_headers:
                gui[f].append(written)

    def folder(f):
        return f.relative_to(SRC).parts[0] if len(f.relative_to(SRC).parts) > 1 else "."

    failures = []

    # Folder graph and its cycles (Tarjan's strongly connected components).
    edges = {}
    for f, included in ours.items():
        for target, written in included:
            a, b = folder(f), folder(target)
            if a != b:
                edges.setdefault(a, {}).setdefault(b, f"{f.relative_to(ROOT)}: #include \"{written}\"")
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                components.append(sorted(component))

    for v in sorted(set(edges) | {b for e in edges.values() for b in e}):
        if v not in index:
            visit(v)
    for component in components:
        lines = [f"folders include each other in a cycle: {' '.join(component)}"]
        for a in component:
            for b, example in sorted(edges.get(a, {}).items()):
                if b in component:
                    lines.append(f"    {a} -> {b}  ({example})")
        failures.append("\n".join(lines))

    # Core libraries against Gui/Widgets headers, followed through our own headers.
    def gui_path(f, seen):
        if f in seen:
            return None
        seen.add(f)
        if gui[f]:
            return [f"#include <{gui[f][0]}>"]
        for target, written in ours.get(f, []):
            rest = gui_path(target, seen)
            if rest is not None:
                return [f"#include \"{written}\""] + rest
        return None

    targets = read_targets()
    core = sorted(n for n, t in targets.items() if t["library"] and not reaches_gui(n, targets))
    for name in core:
        for source in sorted(targets[name]["sources"]):
            if source not in ours:
                continue
            path = gui_path(source, set())
            if path is not None:
                failures.append(
                    f"core library {name} reaches a Gui/Widgets header: {source.relative_to(ROOT)}: "
                    + " -> ".join(path)
                )

    # The order among the core libraries. A file belongs to the library that lists it; a
    # file no library lists, to its folder's core library (the stricter guess).
    tier = {name: rank for rank, names in enumerate(CORE_ORDER) for name in names}
    owner = {}
    for name, target in sorted(targets.items()):
        if target["library"]:
            for source in target["sources"]:
                owner.setdefault(source, name)
    folder_core = {}
    for name in core:
        for source in targets[name]["sources"]:
            folder_core.setdefault(folder(source), name)
    for name in core:
        if name not in tier:
            failures.append(f"core library {name} has no place in CORE_ORDER of scripts/check-includes.py")
    def library_of(f):
        return owner.get(f) or folder_core.get(folder(f))

    for source in sorted(ours):
        name = library_of(source)
        if name not in core or name not in tier:
            continue
        for target, written in ours[source]:
            other = library_of(target)
            if other is None or other == name:
                continue
            where = f"{source.relative_to(ROOT)}: #include \"{written}\""
            if other not in core:
                failures.append(f"core library {name} includes a header of the widget library {other}: {where}")
            elif other in tier and tier[other] >= tier[name]:
                relation = "beside" if tier[other] == tier[name] else "above"
                failures.append(f"core library {name} includes {other}, which stands {relation} it: {where}")

    # A core file names no Gui or Widgets class either, not even by a forward declaration.
    gui_classes = {n for n in gui_headers if n.startswith("Q") and "." not in n and "/" not in n}
    for source in sorted(ours):
        name = library_of(source)
        if name not in core:
            continue
        code = re.sub(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\])*\"", "", source.read_text(errors="replace"), flags=re.S)
        named = sorted(set(re.findall(r"\bQ[A-Z]\w*", code)) & gui_classes)
        if named:
            failures.append(
                f"core library {name} names {', '.join(named)} (Gui/Widgets): {source.relative_to(ROOT)}"
            )

    if verbose:
        print("core libraries:", " ".join(core))
        print("core order:", " < ".join(" ".join(names) for names in CORE_ORDER))
        for a in sorted(edges):
            print(f"{a} -> {' '.join(sorted(edges[a]))}")
    if failures:
        print("\n".join(failures))
        print(f"check-includes: {len(failures)} problem(s)")
        return 1
    print(
        f"check-includes: {len(files)} files, {len(core)} core libraries in their order, no folder cycle, "
        "no Gui/Widgets in core"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
