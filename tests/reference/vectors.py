# SPDX-License-Identifier: GPL-3.0-or-later
"""The reference implementation's passwords, as the tests of the whole program expect them.

Reads generation_vectors.tsv and program_vectors.tsv of this folder (see README.md): the
expected passwords come from the independent implementation, never from the program under
test. A request "without a renewal date" carries "1970-01-01", as the program fills it in.
"""
import csv
import os

ANIMALS = ["Ape", "Bat", "Bear", "Whale", "Crow", "Dog", "Duck", "Cat", "Wasp", "Fox",
           "Gull", "Hyena", "Lion", "Panda", "Rat", "Shark", "Spider", "Turtle", "Wolf", "Zebra"]
NO_DATE = "1970-01-01"
_FOLDER = os.path.dirname(os.path.abspath(__file__))
_table = {}


def _load():
    for name in ("generation_vectors.tsv", "program_vectors.tsv"):
        with open(os.path.join(_FOLDER, name), newline="") as f:
            rows = list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
        for row in rows[1:]:
            text = [bytes.fromhex(cell).decode("utf-8") for cell in row[:4] + row[6:]]
            inputs = (text[0], text[1], text[2], text[3], int(row[4]), int(row[5]))
            _table[inputs] = list(zip(ANIMALS, text[4:]))


def passwords(host, account, date, key, complexity, length):
    """The twenty (animal, password) rows for the inputs; an empty date is "no date".
    A KeyError names inputs that no vector file holds: add them to programCases() in
    quorvel_reference.js and run its generate-program."""
    if not _table:
        _load()
    return _table[(host, account, date or NO_DATE, key, complexity, length)]
