#!/usr/bin/env python3
"""Compares the section structure of two translations of one Markdown guide.

The two must have the same headings (level by level, in the same order) and, section by
section, the same tables (with as many rows) and code blocks. In each of them, every
in-page link must lead to an anchor of that file (a heading's GitHub-style anchor or an
explicit <a id="...">), and every relative link must name a file that exists (and, with
a #fragment into a Markdown file, an anchor of that file).

usage: guide_structure.py GUIDE OTHER_GUIDE
"""
import dataclasses
import os
import re
import sys

HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
TABLE_SEPARATOR = re.compile(r"^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)+\|?\s*$")
EXPLICIT_ANCHOR = re.compile(r"<a\s+(?:id|name)=\"([^\"]+)\"")
LINK = re.compile(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODE_SPAN = re.compile(r"`[^`]*`")
INLINE_LINK_TEXT = re.compile(r"\[([^\]]*)\]\([^)]*\)")
HTML_TAG = re.compile(r"<[^>]+>")


@dataclasses.dataclass
class Section:
    level: int  # 0 for the text before the first heading
    title: str
    line: int
    table_rows: list = dataclasses.field(default_factory=list)  # body rows of each table
    code_blocks: int = 0


@dataclasses.dataclass
class Guide:
    path: str
    sections: list
    anchors: set
    links: list  # (line number, target)


def indentation(line):
    return len(line.expandtabs(4)) - len(line.expandtabs(4).lstrip(" "))


def heading_anchor(title):
    """The anchor GitHub gives a heading: lower case, punctuation dropped (letters of
    every script, digits, '-' and '_' stay), spaces become '-'."""
    text = HTML_TAG.sub("", INLINE_LINK_TEXT.sub(r"\1", title)).strip().lower()
    kept = "".join(c for c in text if c.isalnum() or c in " -_")
    return kept.replace(" ", "-")


def parse(path):
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    sections = [Section(0, "(before the first heading)", 1)]
    anchors = set()
    anchor_uses = {}
    links = []
    in_fence = False
    in_indented_code = False
    previous_blank = True
    index = 0
    while index < len(lines):
        line = lines[index]
        number = index + 1
        index += 1
        blank = not line.strip()
        if FENCE.match(line):
            if not in_fence:
                sections[-1].code_blocks += 1
            in_fence = not in_fence
            previous_blank = False
            continue
        if in_fence:
            continue
        # An indented code block starts after a blank line with four or more spaces of
        # indentation (a list item's continuation lines have two or three) and goes on
        # through blank and indented lines.
        if in_indented_code and (blank or indentation(line) >= 4):
            continue
        in_indented_code = False
        if not blank and previous_blank and indentation(line) >= 4:
            sections[-1].code_blocks += 1
            in_indented_code = True
            continue
        previous_blank = blank
        heading = HEADING.match(line)
        if heading:
            title = heading.group(2)
            sections.append(Section(len(heading.group(1)), title, number))
            anchor = heading_anchor(title)
            uses = anchor_uses.get(anchor, 0)
            anchor_uses[anchor] = uses + 1
            anchors.add(anchor if uses == 0 else f"{anchor}-{uses}")
            continue
        if line.lstrip().startswith("|") and index < len(lines) and TABLE_SEPARATOR.match(
                lines[index]):
            index += 1
            rows = 0
            while index < len(lines) and lines[index].lstrip().startswith("|"):
                rows += 1
                index += 1
            sections[-1].table_rows.append(rows)
            previous_blank = False
            continue
        anchors.update(EXPLICIT_ANCHOR.findall(line))
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            links.append((number, target))
    return Guide(path, sections, anchors, links)


def describe(guide, section):
    return f"{guide.path}:{section.line} {'#' * section.level} {section.title}".rstrip()


def compare_structure(first, second):
    problems = []
    if len(first.sections) != len(second.sections):
        problems.append(f"{len(first.sections) - 1} headings in {first.path}, "
                        f"{len(second.sections) - 1} in {second.path}")
    for a, b in zip(first.sections, second.sections):
        if a.level != b.level:
            problems.append(f"headings differ from here on: {describe(first, a)} | "
                            f"{describe(second, b)}")
            return problems
    if len(first.sections) != len(second.sections):
        shorter, longer = sorted((first, second), key=lambda guide: len(guide.sections))
        extra = longer.sections[len(shorter.sections)]
        problems.append(f"{shorter.path} has no section for {describe(longer, extra)}")
        return problems
    for a, b in zip(first.sections, second.sections):
        if len(a.table_rows) != len(b.table_rows):
            problems.append(f"{len(a.table_rows)} table(s) in {describe(first, a)}, "
                            f"{len(b.table_rows)} in {describe(second, b)}")
        elif a.table_rows != b.table_rows:
            problems.append(f"table rows {a.table_rows} in {describe(first, a)}, "
                            f"{b.table_rows} in {describe(second, b)}")
        if a.code_blocks != b.code_blocks:
            problems.append(f"{a.code_blocks} code block(s) in {describe(first, a)}, "
                            f"{b.code_blocks} in {describe(second, b)}")
    return problems


def check_links(guide):
    problems = []
    folder = os.path.dirname(os.path.abspath(guide.path))
    for number, target in guide.links:
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.IGNORECASE):
            continue  # http:, mailto: and the like
        name, _, fragment = target.partition("#")
        if not name:
            if fragment not in guide.anchors:
                problems.append(f"{guide.path}:{number}: no anchor for the link {target}")
            continue
        linked = os.path.join(folder, name)
        if not os.path.exists(linked):
            problems.append(f"{guide.path}:{number}: the linked file {name} does not exist")
        elif fragment and linked.endswith(".md") and fragment not in parse(linked).anchors:
            problems.append(f"{guide.path}:{number}: {name} has no anchor for {target}")
    return problems


def compare(first_path, second_path):
    first, second = parse(first_path), parse(second_path)
    return compare_structure(first, second) + check_links(first) + check_links(second)


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = compare(*arguments)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    guide = parse(arguments[0])
    print(f"{len(guide.sections) - 1} sections, "
          f"{sum(len(s.table_rows) for s in guide.sections)} tables, "
          f"{sum(s.code_blocks for s in guide.sections)} code blocks: the same in both")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
