"""Real-looking mixed Markdown documents of a given size, with one marked word in the middle paragraph where the
typing benchmarks put the caret."""
MARK = "Zanzibar"

_WORDS = ("the notes on this project cover several parts of the design and what we learned while building it "
          "some of the choices were made early and others came later when the first users tried the program "
          "on their own documents and reported what felt slow or confusing").split()


def _sentence(n, length):
    words = [_WORDS[(n * 7 + i * 3) % len(_WORDS)] for i in range(length)]
    if n % 3 == 0 and length > 2:
        words[2] = "**" + words[2] + "**"
    if n % 4 == 1 and length > 5:
        words[5] = "*" + words[5] + "*"
    if n % 5 == 2 and length > 4:
        words[4] = "`" + words[4] + "()`"
    if n % 6 == 3 and length > 7:
        words[7] = "[" + words[7] + "](notes/part-%d.md)" % n
    text = " ".join(words)
    return text[0].upper() + text[1:] + "."


def _paragraph(n):
    return " ".join(_sentence(n * 5 + i, 14 + (n + i) % 9) for i in range(4 + n % 3))


def _block(n):
    kind = n % 12
    if kind == 0:
        return "## Section %d: %s" % (n // 12 + 1, _sentence(n, 4).rstrip("."))
    if kind == 4:
        return "\n".join("- %s" % _sentence(n + i, 8 + i) for i in range(4))
    if kind == 6:
        return "> " + _sentence(n, 18) + "\n> " + _sentence(n + 1, 12)
    if kind == 8:
        return "```python\ndef step_%d(items):\n    total = 0\n    for item in items:\n        total += item.size\n    return total\n```" % n
    if kind == 10:
        rows = ["| Name | Size | Notes |", "| --- | ---: | --- |"]
        rows += ["| item %d | %d | %s |" % (n + i, (n * 31 + i * 17) % 997, _sentence(n + i, 5)) for i in range(4)]
        return "\n".join(rows)
    if kind == 11:
        return "\n".join("%d. %s" % (i + 1, _sentence(n + i, 9)) for i in range(3))
    return _paragraph(n)


def document(size):
    """About `size` characters; the paragraph in the middle holds MARK in its second sentence."""
    blocks = ["# Project notes"]
    total = len(blocks[0])
    n = 1
    while total < size:
        block = _block(n)
        blocks.append(block)
        total += len(block) + 2
        n += 1
    middle = len(blocks) // 2
    while not blocks[middle][0].isalpha() or "\n" in blocks[middle] or blocks[middle].startswith("#"):
        middle += 1
    sentences = blocks[middle].split(". ")
    words = sentences[1].split(" ")
    words.insert(len(words) // 2, MARK)
    sentences[1] = " ".join(words)
    blocks[middle] = ". ".join(sentences)
    return "\n\n".join(blocks) + "\n"
