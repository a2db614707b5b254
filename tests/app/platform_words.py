#!/usr/bin/env python3
"""Fails when what the program shows or sends names another platform's parts.

Reads the texts of the QML and C++ sources (their string literals, not names or comments),
the Help sources, the README and the desktop metadata, and reports every mention of macOS,
a Mac, Finder, the Keychain or a disk image.

    platform_words.py SOURCE_DIR
"""
import pathlib
import re
import sys

WORDS = re.compile(r"\b(macos\w*|mac|finder|keychain|dmg)\b", re.IGNORECASE)
# Older catalogs record imports with this prompt; the prompt texts still recognise it.
LEGACY = {("PromptBuilder.h", '"Imported from your Mac"')}

LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)


def literals(code):
    """The string literals of C++ or QML code, without its comments."""
    found = []
    # Walks literal by literal, so that "//" inside a literal is not taken for a comment.
    pattern = re.compile(LITERAL.pattern + "|" + COMMENT.pattern, re.DOTALL)
    for match in pattern.finditer(code):
        if match.group(0).startswith('"'):
            found.append(match.group(0))
    return found


def findings(path, text):
    if path.suffix in {".cpp", ".h", ".qml"}:
        texts = [literal for literal in literals(text) if (path.name, literal) not in LEGACY]
    else:
        texts = text.splitlines()
    return [f"{path}: {t.strip()}" for t in texts if WORDS.search(t)]


def self_check():
    # The reader must see literals and skip names and comments, or this test could never fail.
    cases = [
        ('QStringLiteral("Show in Finder")', 1),
        ('text: "Keys are kept in macOS Keychain."', 1),
        ('// the Keychain\'s statuses\nnamespace KeychainStatus {}', 0),
        ('/* Mac */ QStringLiteral("a // b")', 0),
        ('QStringLiteral("Imported from your Mac")', 1),
        ('"platform=macos-intel"', 1),
        ('"NOVLUX-installer.dmg"', 1),
        ('{QStringLiteral("dmg"), QStringLiteral("pkg")}', 1),
    ]
    for code, expected in cases:
        got = len(findings(pathlib.Path("x.cpp"), code))
        if got != expected:
            sys.exit(f"self-check: {code!r} gave {got} findings, expected {expected}")
    if findings(pathlib.Path("PromptBuilder.h"), 'QStringLiteral("Imported from your Mac")'):
        sys.exit("self-check: the legacy import prompt is not recognised")


def main():
    self_check()
    root = pathlib.Path(sys.argv[1])
    files = [p for p in (root / "src").rglob("*") if p.suffix in {".cpp", ".h", ".qml"}]
    files += list((root / "docs" / "help").glob("*.md"))
    files += [root / "README.md"] + [p for p in (root / "data").iterdir() if p.suffix in {".desktop", ".xml"}]
    if len(files) < 50:
        sys.exit(f"only {len(files)} files found under {root}")
    problems = [line for path in sorted(files) for line in findings(path, path.read_text(encoding="utf-8"))]
    for line in problems:
        print(line)
    if problems:
        sys.exit(f"{len(problems)} texts name another platform")
    print(f"PASS: {len(files)} files speak for Linux")


if __name__ == "__main__":
    main()
