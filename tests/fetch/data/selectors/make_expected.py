#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes expected.tsv: each selector of selectors.txt and the XPath that
# python3-cssselect (lxml's CSS engine) makes of it, the reference the
# tests compare Tolvane's own translation with. Run by hand after editing
# selectors.txt; the tests only read the file it writes.
import pathlib
from cssselect import HTMLTranslator

here = pathlib.Path(__file__).parent
translator = HTMLTranslator()
rows = []
for css in (here / "selectors.txt").read_text().splitlines():
    if css:
        rows.append(css + "\t" + translator.css_to_xpath(css))
(here / "expected.tsv").write_text("\n".join(rows) + "\n")
