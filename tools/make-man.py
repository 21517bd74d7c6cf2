#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a manual page (roff, man macros) from a program's --help text, so
the page always says what the program says.

    make-man.py PROGRAM NAME SECTION OUT [--version VERSION] [--see-also PAGE...]

The help text is read by running PROGRAM --help. Its first line
("Usage: ...") becomes the synopsis, the second the one-line description;
a line ending in ":" at the left margin starts a section; an indented line
starting with "-" (or a command word followed by two blanks) is a list
entry whose description continues on the more deeply indented lines below.
"""
import re
import subprocess
import sys


def roff(text):
    text = text.replace("\\", "\\e")
    text = text.replace("-", "\\-").replace("\"", "\\(dq")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


ENTRY = re.compile(r"^( {2,})(\S.*?)(?: {2,}(\S.*))?$")


def convert(help_text, name, section, version, see_also):
    lines = help_text.rstrip("\n").split("\n")
    out = []
    usage = lines[0]
    desc = lines[1].strip() if len(lines) > 1 else ""
    out.append('.TH %s %s "" "%s %s" "User Commands"' % (name.upper(), section, name, version))
    out.append(".SH NAME")
    out.append("%s \\- %s" % (roff(name), roff(desc.rstrip(".")[:1].lower() + desc.rstrip(".")[1:])))
    out.append(".SH SYNOPSIS")
    synopsis = usage.split(":", 1)[1].strip() if usage.lower().startswith("usage:") else usage
    out.append(".B " + roff(synopsis.split(" ", 1)[0]))
    if " " in synopsis:
        out.append(roff(synopsis.split(" ", 1)[1]))
    out.append(".SH DESCRIPTION")
    out.append(roff(desc))
    desc_column = 0
    in_entry = False
    for raw in lines[2:]:
        line = raw.rstrip()
        if not line:
            in_entry = False
            out.append(".PP")
            continue
        if not line.startswith(" ") and line.endswith(":"):
            out.append(".SS " + roff(line[:-1]))
            in_entry = False
            continue
        m = ENTRY.match(line)
        if m and (m.group(2).startswith("-") or m.group(3) is not None) and (
                not in_entry or len(m.group(1)) < desc_column):
            # the description column: where the text after the entry starts
            desc_column = line.find(m.group(3)) if m.group(3) else len(line)
            out.append(".TP")
            out.append(".B " + roff(m.group(2).strip()))
            if m.group(3):
                out.append(roff(m.group(3).strip()))
            in_entry = True
            continue
        if in_entry:
            out.append(roff(line.strip()))
        else:
            out.append(roff(line.strip()))
    if see_also:
        out.append(".SH SEE ALSO")
        out.append(", ".join("\\fB%s\\fR(%s)" % (roff(p.rsplit(".", 1)[0]), p.rsplit(".", 1)[1]) for p in see_also))
    # no empty paragraphs in a row
    cleaned = []
    for l in out:
        if l == ".PP" and cleaned and (cleaned[-1] == ".PP" or cleaned[-1].startswith((".SS", ".SH"))):
            continue
        cleaned.append(l)
    return "\n".join(cleaned) + "\n"


def main():
    args = sys.argv[1:]
    version, see_also = "", []
    if "--version" in args:
        i = args.index("--version")
        version = args[i + 1]
        del args[i:i + 2]
    if "--see-also" in args:
        i = args.index("--see-also")
        see_also = args[i + 1:]
        del args[i:]
    if len(args) != 4:
        sys.exit(__doc__)
    program, name, section, out = args
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
    with open(out, "w") as f:
        f.write(convert(help_text, name, section, version, see_also))


if __name__ == "__main__":
    main()
