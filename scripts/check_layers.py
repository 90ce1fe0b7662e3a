#!/usr/bin/env python3
"""Fails when an include or a CMake link points up or sideways between the layers of src/.

Each file belongs to the layer of the longest folder prefix below. A layer may include and link
its own files and those of the layers it lists; everything else is reported. OS and Qt headers
may only be included by the backends, the Qt adapters, the app and the tools, and the core's
folders test no platform macro in a preprocessor condition: a capability of the platform answers
what the target has.
Usage: scripts/check_layers.py [source root]
"""
import pathlib
import re
import sys

SUBSYSTEM_BELOW = {"base", "platform", "services", "interfaces"}
SUBSYSTEMS = {"audio", "display", "keys", "update"}
BELOW_HUD = SUBSYSTEM_BELOW | SUBSYSTEMS | {"composition"}
EVERYTHING = None  # May include any layer.

# (layer, folder prefix, layers it may use besides itself)
LAYERS = [
    ("base", "src/base/", set()),
    ("platform", "src/platform/", {"base"}),
    ("sim", "src/platform/sim/", {"base", "platform", "mac"}),
    ("linux", "src/platform/linux/", {"base", "platform"}),
    # The Mac carrier over the Mac-shaped audio layer, for the backends that serve that layer.
    ("mac", "src/platform/mac/", {"base", "platform"}),
    ("cpu", "src/platform/cpu/", {"base", "platform"}),
    ("services", "src/services/", {"base", "platform"}),
    ("interfaces", "src/interfaces/", {"base", "platform"}),
    *((name, f"src/{name}/", SUBSYSTEM_BELOW) for name in sorted(SUBSYSTEMS)),
    ("composition", "src/composition/", SUBSYSTEM_BELOW | SUBSYSTEMS),
    ("hud", "src/hud/", BELOW_HUD),
    ("ui", "src/ui/", BELOW_HUD | {"hud"}),
    ("hud_qt", "src/hud/qt/", BELOW_HUD | {"hud", "ui"}),
    ("ui_qt", "src/ui/qt/", BELOW_HUD | {"hud", "ui", "hud_qt"}),
    ("app", "src/app/", EVERYTHING),
    ("tools", "tools/", EVERYTHING),
]
# Layers that may include operating-system and Qt headers.
OS_LAYERS = {"sim", "linux", "cpu", "hud_qt", "ui_qt", "app", "tools"}
# Operating-system, desktop, sound-server, library and instruction-set headers, by family.
OS_HEADER = re.compile(
    r"<(Q[A-Za-z]*|X11/.*|xcb/.*|pulse/.*|pipewire/.*|spa/.*|curl/.*|archive.*|sodium.*|systemd/.*|"
    r"wayland-.*|xxhash\.h|linux/.*|sys/.*|unistd\.h|fcntl\.h|dlfcn\.h|poll\.h|signal\.h|pthread\.h|sched\.h|"
    r"spawn\.h|dirent\.h|pwd\.h|[a-z0-9]*intrin\.h|arm_neon\.h)>")
# Header-only libraries the core may include, and the C++ standard library (lower-case names
# without a suffix). Every other angle-bracket header must be one of the OS headers above, so
# that the list names every one the code uses.
CORE_LIBRARY_HEADER = re.compile(r"<(nlohmann/.*)>")
STANDARD_HEADER = re.compile(r"<[a-z_]+>")
# A preprocessor condition that names a compiler's, system's or processor's own macro (they all
# begin with an underscore), which only the OS layers may test.
CONDITION = re.compile(r"^[ \t]*#[ \t]*(if|ifdef|ifndef|elif|elifdef|elifndef)\b(.*)$", re.MULTILINE)
PLATFORM_MACRO = re.compile(r"\b_[A-Za-z_]\w*")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
DEFINE_TARGET = re.compile(r"\badd_(?:library|executable)\(\s*(quorrel\w*)")
LINK = re.compile(r"\btarget_link_libraries\(\s*(\w+)([^)]*)\)", re.DOTALL)
SOURCE_SUFFIXES = {".h", ".cpp"}


def layer_of(relative):
    best = None
    for name, prefix, allowed in LAYERS:
        if relative.startswith(prefix) and (best is None or len(prefix) > len(best[1])):
            best = (name, prefix, allowed)
    if best and best[0] == "platform" and "/" in relative[len(best[1]):]:
        return None  # A folder of src/platform/ that is no backend.
    return best


def may_use(user, used):
    name, _, allowed = user
    return used == name or allowed is EVERYTHING or used in allowed


def check_includes(root, problems):
    for path in sorted(root.glob("src/**/*")) + sorted(root.glob("tools/**/*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(root).as_posix()
        user = layer_of(relative)
        if user is None:
            continue
        text = path.read_text(encoding="utf-8")
        if user[0] not in OS_LAYERS:
            check_conditions(relative, user[0], text, problems)
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            kind, header = match.groups()
            if kind == "<":
                bracketed = f"<{header}>"
                if OS_HEADER.fullmatch(bracketed):
                    if user[0] not in OS_LAYERS:
                        problems.append(f"{relative}:{line}: {user[0]} includes the system header {bracketed}")
                elif not (CORE_LIBRARY_HEADER.fullmatch(bracketed) or STANDARD_HEADER.fullmatch(bracketed)):
                    problems.append(f"{relative}:{line}: {bracketed} is in no list of the layer check; "
                                    "name it among the OS headers or the core's libraries")
                continue
            used = layer_of("src/" + header)
            if used is None or not (root / "src" / header).exists():
                continue  # A file next to the includer or a generated one.
            if not may_use(user, used[0]):
                problems.append(f"{relative}:{line}: {user[0]} includes {used[0]} ({header})")


def check_conditions(relative, layer, text, problems):
    for match in CONDITION.finditer(text):
        macro = PLATFORM_MACRO.search(match.group(2))
        if macro:
            line = text.count("\n", 0, match.start()) + 1
            problems.append(f"{relative}:{line}: {layer} tests the platform macro {macro.group(0)}")


def check_links(root, problems):
    files = sorted(root.glob("src/**/CMakeLists.txt")) + sorted(root.glob("tools/**/CMakeLists.txt"))
    target_layer = {}
    for path in files:
        layer = layer_of(path.relative_to(root).as_posix())
        for target in DEFINE_TARGET.findall(path.read_text(encoding="utf-8")):
            target_layer[target] = layer
    for path in files:
        relative = path.relative_to(root).as_posix()
        text = re.sub(r"#.*", "", path.read_text(encoding="utf-8"))
        for target, arguments in LINK.findall(text):
            user = target_layer.get(target)
            if user is None:
                continue
            for linked in re.findall(r"\bquorrel\w*", arguments):
                used = target_layer.get(linked)
                if used is None:
                    problems.append(f"{relative}: {target} links {linked}, which no layer defines")
                elif not may_use(user, used[0]):
                    problems.append(f"{relative}: {target} ({user[0]}) links {linked} ({used[0]})")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems = []
    check_includes(root, problems)
    check_links(root, problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problems: includes, links or conditions that break the layers.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
