#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that a document names only code that exists.

Every name written in backticks, every qualified name (ns::Name) and every
CamelCase name in the document's diagrams (fenced blocks) must occur as a
word in the code (src/, the tests' support code and the CMake files); a
qualified name must also stand as it is in the code, or its last part
inside a block of the namespace, class or struct before it (so
`screen::IoWrite` fails when the namespace is `output`, even though both
words occur somewhere). Every path in backticks must exist (a bare file
name: somewhere under src/). A renamed or removed function then fails this
check instead of leaving the page wrong.
  doc_names.py DOC ROOT
  doc_names.py --self-test     (the check itself, on a small tree of its own)
"""
import os
import re
import sys

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(\(.*\))?$")
QUALIFIED = re.compile(r"\b[a-z_][a-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*")
CAMEL = re.compile(r"\b[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*\b|\b[A-Z]{2,}[a-z][A-Za-z0-9]*\b")


CODE_NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
SCOPE = re.compile(r"\bnamespace\s+([A-Za-z_][A-Za-z0-9_:]*)\s*\{|\b(?:class|struct)\s+([A-Za-z_][A-Za-z0-9_]*)[^;{()]*\{")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def block_end(code, start):
    """The end of the brace block that opens at code[start]."""
    depth = 0
    for i in range(start, len(code)):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(code)


def read_code(root):
    """The code's words (comments included, as the names a reader meets),
    its text without comments and strings, and for each namespace, class
    and struct the words declared or used inside its blocks."""
    words, texts, scopes = set(), [], {}
    for top in ("src", "tests/support", "."):
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            if top == ".":
                dirs.clear()  # the top CMakeLists.txt only
            for f in files:
                if not f.endswith((".cpp", ".h", "CMakeLists.txt")):
                    continue
                with open(os.path.join(dirpath, f), encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                words.update(WORD.findall(text))
                code = CODE_NOISE.sub(lambda m: " " if m.group(0).startswith("/") else '""', text)
                texts.append(code)
                for m in SCOPE.finditer(code):
                    names = m.group(1).split("::") if m.group(1) else [m.group(2)]
                    inside = set(WORD.findall(code[m.end() - 1:block_end(code, m.end() - 1)]))
                    for name in names:
                        scopes.setdefault(name, set()).update(inside)
    return words, texts, scopes


def qualified_ok(parts, texts, scopes):
    """Whether a::b::c stands in the code as it is, or c inside a block of
    b (and a is a namespace, class or struct of the code)."""
    literal = "::".join(parts)
    if any(literal in code for code in texts):
        return True
    return all(p in scopes for p in parts[:-1]) and parts[-1] in scopes[parts[-2]]


def names_in(doc):
    """(line number, name, kind) for each name the document gives."""
    out, fenced = [], False
    for n, line in enumerate(doc.splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        for span in re.findall(r"`([^`]+)`", line):
            if "/" in span or re.search(r"\.(cpp|h|md|txt|py|sh)$", span):
                if " " not in span and not span.startswith(("<", "-")):
                    out.append((n, span, "path"))
            elif IDENT.match(span):
                out.append((n, span, "name"))
        for q in QUALIFIED.findall(line):
            out.append((n, q, "name"))
        if fenced:
            for c in CAMEL.findall(line):
                out.append((n, c, "name"))
    return out


def file_exists(root, name):
    if os.path.exists(os.path.join(root, name)):
        return True
    if "/" in name:
        return False
    return any(name in files for _, _, files in os.walk(os.path.join(root, "src")))


def check(doc_path, root):
    """The document's names that the code does not have, as lines."""
    with open(doc_path, encoding="utf-8") as fh:
        doc = fh.read()
    words, texts, scopes = read_code(root)
    missing, seen = [], set()
    for n, name, kind in names_in(doc):
        if (n, name) in seen:
            continue
        seen.add((n, name))
        if kind == "path":
            if not file_exists(root, name):
                missing.append((n, name, "no such file"))
            continue
        bare = re.sub(r"\(.*\)$", "", name)
        parts = bare.split("::")
        if not all(p in words for p in parts):
            missing.append((n, name, "named nowhere in the code"))
        elif len(parts) > 1 and not qualified_ok(parts, texts, scopes):
            missing.append((n, name, f"no {parts[-1]} in {parts[-2]}"))
    return [f"{doc_path}:{n}: {name}: {why}" for n, name, why in missing]


def self_test():
    """Runs the check on a small tree and document of its own: the names
    that exist pass, each kind of wrong name is found."""
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src", "lib"))
        with open(os.path.join(root, "src", "lib", "out.h"), "w") as fh:
            fh.write("namespace out {\nvoid IoWrite();\n}\nnamespace con::term { void WriteFrame(); }\n"
                     "struct SysOps { int open; };\n")
        with open(os.path.join(root, "src", "lib", "other.cpp"), "w") as fh:
            fh.write("// the screen, and a Flush of a buffer\nnamespace con { void Present(); }\n"
                     "namespace buf { void Flush(); }\n")
        doc = os.path.join(root, "doc.md")
        with open(doc, "w") as fh:
            fh.write("Good: `out::IoWrite`, con::term::WriteFrame, `SysOps::open`, `con::Present()`,\n"
                     "`src/lib/out.h`, `other.cpp`.\n"
                     "Bad: `screen::IoWrite` and con::Flush (both words exist), `DecodeKeys`,\n"
                     "`src/lib/gone.cpp`.\n"
                     "```\n DrawFrame in a diagram\n```\n")
        got = [line.split(": ", 1)[1] for line in check(doc, root)]
    want = [
        "screen::IoWrite: no IoWrite in screen",
        "con::Flush: no Flush in con",
        "DecodeKeys: named nowhere in the code",
        "src/lib/gone.cpp: no such file",
        "DrawFrame: named nowhere in the code",
    ]
    if sorted(got) != sorted(want):
        print("doc_names self-test: expected", want, "got", got, sep="\n  ")
        return 1
    print("doc_names self-test: every wrong name found, no right one")
    return 0


def main(doc_path, root):
    missing = check(doc_path, root)
    for line in missing:
        print(line)
    return 1 if missing else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        sys.exit("usage: doc_names.py DOC ROOT | --self-test")
    sys.exit(main(sys.argv[1], sys.argv[2]))
