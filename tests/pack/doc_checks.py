"""What the documentation checks share: a verdict line per check, and the
text a `<!-- checked: marker -->` comment points at."""

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def block_after(doc, marker):
    """The text after `<!-- checked: marker -->`: a fenced block or a table."""
    at = doc.index("<!-- checked: %s -->" % marker)
    rest = doc[at:].split("\n", 1)[1]
    if rest.startswith("```"):
        body = rest.split("\n", 1)[1]
        return body[: body.index("```")]
    lines = []
    for line in rest.splitlines():
        if not line.startswith("|"):
            break
        lines.append(line)
    return "\n".join(lines)
