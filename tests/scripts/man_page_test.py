#!/usr/bin/env python3
"""The man page cannot drift from the program and the README: its options and commands are the
ones `quorrel --help` names, and its key-binding example is the README's sway block, line for
line.

Usage: man_page_test.py <quorrel.1> <README.md> <quorrel executable>
"""
import re
import subprocess
import sys


def man_sections(text):
    sections, name = {}, None
    for line in text.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def unescape(line):
    return line.replace("\\-", "-").replace("\\(em", "—")


def help_options_and_commands(help_text):
    options, commands = set(), set()
    part = None
    for line in help_text.splitlines():
        if line.startswith("Options:"):
            part = "options"
        elif line.startswith("Commands go to"):
            part = "commands"
        elif not line.strip():
            if part == "options":
                part = None
        elif part == "options" and line.startswith("  --"):
            options.add(line.split()[0])
        elif part == "commands" and line.startswith("  ") and not line.startswith("   "):
            commands.add(line.split()[0])
    return options, commands


def man_options(lines):
    return {unescape(m.group(1)) for line in lines if (m := re.match(r"\.B (\\-\\-[a-z]+)$", line))}


def man_commands(lines):
    found = set()
    for line in lines:
        m = re.match(r'\.B(?:R)? "?([a-z][a-z-]*)', line)
        if m:
            found.add(m.group(1))
    return found


def readme_sway_block(readme):
    match = re.search(r"For sway.*?```\n(.*?)```", readme, re.S)
    return [line for line in match.group(1).splitlines() if line.strip()] if match else []


def man_example(lines):
    inside, example = False, []
    for line in lines:
        if line == ".nf":
            inside = True
        elif line == ".fi":
            inside = False
        elif inside and not line.startswith("."):
            example.append(unescape(line))
    return example


def main():
    man_path, readme_path, program = sys.argv[1:4]
    sections = man_sections(open(man_path, encoding="utf-8").read())
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    options, commands = help_options_and_commands(help_text)
    faults = []
    if not options or not commands:
        faults.append("the help's options or commands were not found")
    in_man = man_options(sections.get("OPTIONS", []))
    for option in sorted(options - in_man):
        faults.append(f"the man page's OPTIONS lack {option}")
    for option in sorted(in_man - options):
        faults.append(f"the man page's OPTIONS name {option}, which the help does not")
    man_command_words = man_commands(sections.get("COMMANDS", []))
    for command in sorted(commands - man_command_words):
        faults.append(f"the man page's COMMANDS lack {command}")
    readme_lines = readme_sway_block(open(readme_path, encoding="utf-8").read())
    example = man_example(sections.get("KEY BINDINGS", []))
    if not readme_lines:
        faults.append("the README's sway block was not found")
    if example != readme_lines:
        faults.append("the man page's KEY BINDINGS example is not the README's sway block:\n  "
                      + "\n  ".join(example) + "\n  vs\n  " + "\n  ".join(readme_lines))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
