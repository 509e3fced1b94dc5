#!/usr/bin/env python3
"""The guides' structure check on small pairs of guides: what it must accept (the same
structure in another language, anchors of either kind) and each kind of difference or
broken link it must name."""
import os
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guide_structure  # noqa: E402

ENGLISH = textwrap.dedent("""\
    # Guide

    See [Setup](#setup) and [the other guide](zh.md#setup).

    ## Setup

    - **Setting**: from a prompt:

          reg add key

      and back (not code: a list item's continuation).

    ## Problems

    | Line | Do |
    |---|---|
    | Timeout... | check the cable |
    | Busy | wait |

    ### Records

    ```
    orvalen-report --csv
    ```

        %LOCALAPPDATA%\\records   one line per attempt
    """)

CHINESE = textwrap.dedent("""\
    # 指南

    见[设置](#setup)和[问题](#问题)。

    <a id="setup"></a>
    ## 设置

    - **设置**：在命令提示符中：

          reg add key

      恢复默认（不是代码：列表项的续行）。

    ## 问题

    | 日志行 | 处理 |
    |---|---|
    | Timeout... | 检查线缆 |
    | 忙 | 等待 |

    ### 记录

    ```
    orvalen-report --csv
    ```

        %LOCALAPPDATA%\\records   每次尝试一行
    """)


def without(text, part):
    assert part in text, part
    return text.replace(part, "", 1)


# (what differs, English text, Chinese text, what the problem says; None: no problem)
CASES = [
    ("nothing: same structure, other language", ENGLISH, CHINESE, None),
    ("a section missing in the second", ENGLISH, without(CHINESE, "## 问题\n"),
     "headings differ"),
    ("the last section missing in the first", ENGLISH + "\n## More\n",
     CHINESE + "\n## 更多\n## 再多\n", "en.md has no section for"),
    ("a heading one level lower", ENGLISH, CHINESE.replace("### 记录", "## 记录"),
     "headings differ"),
    ("a table missing", ENGLISH,
     without(CHINESE, "| 日志行 | 处理 |\n|---|---|\n| Timeout... | 检查线缆 |\n| 忙 | 等待 |\n"),
     "1 table(s) in"),
    ("a table row missing", ENGLISH, without(CHINESE, "| 忙 | 等待 |\n"), "table rows [2]"),
    ("an indented code block missing", ENGLISH,
     without(CHINESE, "    %LOCALAPPDATA%\\records   每次尝试一行\n"), "2 code block(s) in"),
    ("a list item's code block missing", ENGLISH, without(CHINESE, "      reg add key\n"),
     "1 code block(s) in"),
    ("an in-page link without its anchor", ENGLISH,
     without(CHINESE, '<a id="setup"></a>\n'), "no anchor for the link #setup"),
    ("a link to a missing file", ENGLISH + "\n[x](missing.md)\n", CHINESE,
     "the linked file missing.md does not exist"),
    ("a link into the other guide without that anchor", ENGLISH,
     CHINESE.replace('<a id="setup">', '<a id="set-up">'), "zh.md has no anchor for zh.md#setup"),
]


class GuideStructureTest(unittest.TestCase):
    def test_cases(self):
        for name, english, chinese, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                paths = []
                for file_name, text in (("en.md", english), ("zh.md", chinese)):
                    paths.append(os.path.join(folder, file_name))
                    with open(paths[-1], "w", encoding="utf-8") as file:
                        file.write(text)
                problems = guide_structure.compare(*paths)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(expected in problem for problem in problems),
                                    f"{expected!r} not in {problems}")

    def test_heading_anchors(self):
        # The anchors GitHub gives, which in-page links of a translated guide rely on.
        for title, anchor in [
            ("The line's server: the collector", "the-lines-server-the-collector"),
            ("Orvalen Terminal — operator's guide", "orvalen-terminal--operators-guide"),
            ("产线服务器：采集程序", "产线服务器采集程序"),
            ("统计 (statistics) and `F9`", "统计-statistics-and-f9"),
            ("See [Setup](#setup)", "see-setup"),
        ]:
            with self.subTest(title):
                self.assertEqual(guide_structure.heading_anchor(title), anchor)

    def test_repeated_heading_gets_a_numbered_anchor(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "g.md")
            with open(path, "w", encoding="utf-8") as file:
                file.write("## Notes\n\n## Notes\n\n[second](#notes-1) [third](#notes-2)\n")
            self.assertEqual(guide_structure.check_links(guide_structure.parse(path)),
                             [f"{path}:5: no anchor for the link #notes-2"])


if __name__ == "__main__":
    unittest.main()
