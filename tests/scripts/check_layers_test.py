#!/usr/bin/env python3
"""The layer check on small trees: a clean one passes; an upward include, a sideways link, an
OS header in the core (of each family the code uses), a header in no list, a platform macro in a
core condition, a sim or Mac carrier include in the Linux backend and a sim include or OS header in
the Mac carrier each fail with their place."""
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"

CLEAN = {
    "src/base/text.h": "#pragma once\n#include <string>\n#if defined(QUORREL_DEBUG_ASSERTS) && QUORREL_DEBUG_ASSERTS\n#endif\n",
    "src/base/json.cpp": "#include <nlohmann/json.hpp>\n",
    "src/platform/cpu/wide_kernels.cpp": "#if defined(__x86_64__)\n#include <immintrin.h>\n#endif\n",
    "src/platform/linux/audio/carrier.cpp": "#include <pipewire/pipewire.h>\n#include <spa/param/audio/raw.h>\n",
    "src/platform/displays.h": '#pragma once\n#include "base/text.h"\n',
    "src/platform/sim/display/sim_displays.h": '#pragma once\n#include "platform/displays.h"\n',
    "src/platform/mac/mac_audio_carrier.h": '#pragma once\n#include "platform/displays.h"\n',
    "src/platform/sim/sim_platform.h": '#pragma once\n#include "platform/mac/mac_audio_carrier.h"\n',
    "src/display/display_controller.h": '#pragma once\n#include "platform/displays.h"\n',
    "src/ui/display_section.h": '#pragma once\n#include "display/display_controller.h"\n',
    "src/app/main.cpp": '#include <QApplication>\n#include "ui/display_section.h"\n#include "platform/sim/display/sim_displays.h"\n',
    "src/display/CMakeLists.txt": "add_library(quorrel_display STATIC a.cpp)\ntarget_link_libraries(quorrel_display PUBLIC quorrel_base)\n",
    "src/base/CMakeLists.txt": "add_library(quorrel_base STATIC a.cpp)\n",
    "src/keys/CMakeLists.txt": "add_library(quorrel_keys STATIC a.cpp)\ntarget_link_libraries(quorrel_keys PUBLIC\n  quorrel_base)\n",
}

FAULTS = [
    ("src/display/mode_label.cpp", '#include "ui/display_section.h"\n', "display includes ui"),
    ("src/keys/CMakeLists.txt",
     "add_library(quorrel_keys STATIC a.cpp)\ntarget_link_libraries(quorrel_keys PUBLIC\n  quorrel_base quorrel_display)\n",
     "quorrel_keys (keys) links quorrel_display (display)"),
    ("src/display/backlight.cpp", "#include <X11/Xlib.h>\n", "display includes the system header <X11/Xlib.h>"),
    ("src/ui/display_section.cpp", "#include <wayland-client.h>\n",
     "ui includes the system header <wayland-client.h>"),
    *((f"src/audio/{header.replace('/', '_')}.cpp", f"#include <{header}>\n",
       f"audio includes the system header <{header}>")
      for header in ["pipewire/pipewire.h", "spa/utils/hook.h", "xcb/randr.h", "linux/i2c-dev.h", "immintrin.h",
                     "pulse/pulseaudio.h", "xxhash.h", "sched.h", "spawn.h", "dirent.h", "pwd.h", "arm_neon.h"]),
    ("src/display/edid.cpp", "#include <stdio.h>\n", "<stdio.h> is in no list of the layer check"),
    ("src/audio/tap_render.cpp", "#include <cmath>\n\n#if defined(__GNUC__) && !defined(__clang__)\n#endif\n",
     "src/audio/tap_render.cpp:3: audio tests the platform macro __GNUC__"),
    ("src/ui/popover.h", "#pragma once\n#ifdef __APPLE__\n#endif\n", "ui tests the platform macro __APPLE__"),
    ("src/base/clock.cpp", "#elif defined(_WIN32)\n", "base tests the platform macro _WIN32"),
    ("src/platform/linux/display/linux_displays.cpp", '#include "platform/sim/display/sim_displays.h"\n',
     "linux includes sim"),
    ("src/platform/linux/audio/pulse_audio_carrier.cpp", '#include "platform/mac/mac_audio_carrier.h"\n',
     "linux includes mac"),
    ("src/platform/mac/mac_audio_carrier.cpp", '#include "platform/sim/display/sim_displays.h"\n', "mac includes sim"),
    ("src/platform/mac/mac_audio_carrier.cpp", "#include <pulse/def.h>\n", "mac includes the system header <pulse/def.h>"),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        result = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True, text=True)
        return result.returncode, result.stdout


def main():
    failures = []
    code, out = run(CLEAN)
    if code != 0:
        failures.append(f"the clean tree failed:\n{out}")
    for name, text, expected in FAULTS:
        code, out = run({**CLEAN, name: text})
        if code == 0 or expected not in out or name not in out:
            failures.append(f"{name}: expected a failure naming '{expected}', got {code}:\n{out}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
