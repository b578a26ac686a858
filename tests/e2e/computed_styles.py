"""Computed styles in the real engine against a table of expected values.

A row names an element (a selector, or a probe: markup placed in a parent of the page), the state it is measured
in (as it is; "hover": the real pointer rests on it; "focus": it has the keyboard's focus) and what it should
show:
- `css`: property -> CSS text as the table writes it ("#0f172a29", "var(--surface)", "color-mix(...)"). The engine
  resolves each value on a reference element set up as the element is (its parent's display, size and font size,
  its own font size and position), so that "#0f172a29" and "rgba(15, 23, 42, 0.16)" compare equal. A value the
  engine does not take is a failure, never a silent pass. `exact(text)` compares the computed text itself.
- `box`: the laid-out width and height in px;
- `check`: a page expression over `el` (and `rect(node)`), true when the row holds.
The expected values are the tables' own, written in the flows; nothing is read back from the style sheets.
"""
import json

from tolv_driver import DriverError


class exact(str):
    """A computed value compared as text (pseudo-element content and the like)."""


def mix(a, pct, b):
    return "color-mix(in srgb, %s %s%%, %s)" % (token(a), pct, token(b))


def token(name):
    return "var(%s)" % name if name.startswith("--") else name


def row(name, selector, css=None, probe=None, into=None, state=None, pseudo=None, box=None, check=None, theme=None,
        hover=None):
    """`hover`: the element the pointer rests on, when it is not the measured one (a row that shows its button), or
    the elements it passes over on its way there (a button that takes the pointer only once its block is hovered)."""
    path = [hover] if isinstance(hover, str) else list(hover or [selector])
    return {"name": name, "selector": selector, "css": css or {}, "probe": probe, "into": into,
            "state": "hover" if hover else state, "hover": path[-1], "path": path, "pseudo": pseudo, "box": box,
            "check": check, "theme": theme}


# Probes that must be under the pointer float above the window's content.
FLOAT = "position:fixed;left:24px;top:70px;z-index:2147483000;width:560px;background:var(--surface)"


def floating(html, style=""):
    return '<div style="%s;%s">%s</div>' % (FLOAT, style, html)


PREPARE = """
const el = document.querySelector(args.selector);
if (!el) return null;
el.scrollIntoView({ block: "nearest", inline: "nearest" });
const r = el.getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + Math.min(r.height / 2, 8))];
"""

# The page side: `measure(row, check)` measures one row, after the element's transitions have run out; the rows
# of one call follow as `/*ROWS*/`, each with its check spliced in as code (the page's policy evaluates no strings).
MEASURE = r"""
const measure = async (row, check) => {
  const el = document.querySelector(row.selector);
  if (!el) return { missing: true };
  if (row.state === "focus") {
    el.focus({ focusVisible: true });
    if (!el.matches(":focus-visible")) return { stateNotReached: "focus" };
  }
  if (row.state === "hover" && !document.querySelector(row.hover)?.matches(":hover")) return { stateNotReached: "hover" };
  // A finished transition leaves its last value in place until the next frame.
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  // One that ran out while earlier rows were measured can still be listed, finished, with its last value showing.
  for (let round = 0, waited = false; round < 50; round++) {
    const all = el.getAnimations({ subtree: true }).filter((a) => a.constructor.name === "CSSTransition");
    const running = all.filter((a) => a.playState !== "finished");
    if (running.length === 0 && (waited || all.length === 0)) break;
    await Promise.all(running.map((a) => a.finished.catch(() => null)));
    await frame();
    await frame();
    waited = true;
  }
  const cs = getComputedStyle(el, row.pseudo || null);
  const parent = row.pseudo ? el : el.parentElement;
  const pcs = parent ? getComputedStyle(parent) : null;
  const supported = (prop) => CSS.supports(prop, "initial") ? prop : CSS.supports("-webkit-" + prop, "initial") ? "-webkit-" + prop : prop;
  const resolve = (prop, value) => {
    const host = document.createElement("div");
    host.style.cssText = "position:absolute;left:-20000px;top:0;visibility:hidden;pointer-events:none";
    const holder = document.createElement("div");
    const display = pcs ? pcs.display : "block";
    holder.style.display = display === "contents" || display === "none" || display.startsWith("inline") ? "block" : display;
    if (pcs) {
      const pr = parent.getBoundingClientRect();
      const padX = parseFloat(pcs.paddingLeft) + parseFloat(pcs.paddingRight) + parseFloat(pcs.borderLeftWidth) + parseFloat(pcs.borderRightWidth);
      const padY = parseFloat(pcs.paddingTop) + parseFloat(pcs.paddingBottom) + parseFloat(pcs.borderTopWidth) + parseFloat(pcs.borderBottomWidth);
      holder.style.width = Math.max(0, pr.width - padX) + "px";
      holder.style.height = Math.max(0, pr.height - padY) + "px";
      holder.style.fontSize = pcs.fontSize;
      holder.style.lineHeight = pcs.lineHeight;
    }
    const ref = document.createElement("div");
    if (prop !== "position") ref.style.position = cs.position === "sticky" ? "relative" : cs.position;
    if (prop !== "font-size") ref.style.fontSize = cs.fontSize;
    ref.style.setProperty(prop, value);
    if (ref.style.getPropertyValue(prop) === "") return { invalid: true };
    holder.append(ref);
    host.append(holder);
    document.body.append(host);
    const got = getComputedStyle(ref).getPropertyValue(prop);
    host.remove();
    return { value: got };
  };
  const out = { props: [] };
  for (const [name, want] of Object.entries(row.css)) {
    const prop = supported(name);
    const got = cs.getPropertyValue(prop);
    const resolved = row.exact.includes(name) ? { value: want } : resolve(prop, want);
    const ok = !resolved.invalid && resolved.value !== "" && got === resolved.value;
    out.props.push({ prop, want, resolved: resolved.invalid ? "(not a value the engine takes)" : resolved.value, got, ok });
  }
  if (row.box) {
    const r = el.getBoundingClientRect();
    const got = { width: r.width, height: r.height };
    const ok = Object.entries(row.box).every(([k, v]) => Math.abs(got[k] - v) < 0.51);
    out.props.push({ prop: "box", want: row.box, got, ok });
  }
  if (check) {
    let got;
    try { got = await check(el, (node) => node.getBoundingClientRect(), cs); } catch (e) { got = "threw " + e; }
    out.props.push({ prop: "check", got, ok: got === true });
  }
  return out;
};
const results = [];
/*ROWS*/
return results;
"""

PLACE = """
const into = document.querySelector(args.into);
if (!into) return false;
const t = document.createElement("template");
t.innerHTML = args.html.trim();
const nodes = [...t.content.childNodes];
for (const n of nodes) if (n.nodeType === 1) n.setAttribute("data-style-probe", "");
into.append(...nodes);
return true;
"""

REMOVE_PROBES = 'document.querySelectorAll("[data-style-probe]").forEach((n) => n.remove()); return true;'


def settle(app, label="main"):
    app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;", label=label)


def place(app, html, into, label="main"):
    return app.eval(PLACE, html=html, into=into, label=label)


def remove_probes(app, label="main"):
    app.eval(REMOVE_PROBES, label=label)


def _hover(app, selector, label):
    at = app.eval(PREPARE, selector=selector, label=label)
    if at is None:
        return False
    app.move(at[0], at[1], label=label)
    try:
        app.wait("document.querySelector(args.s)?.matches(':hover')", label=label, timeout=20, s=selector)
        return True
    except DriverError:
        return False


def _for_page(r):
    out = {k: r[k] for k in ("selector", "state", "hover", "pseudo", "box")}
    out["exact"] = [k for k, v in r["css"].items() if isinstance(v, exact)]
    out["css"] = {k: str(v) for k, v in r["css"].items()}
    return out


def _verdict(r, out):
    if out.get("missing"):
        return False, "no element %s" % r["selector"]
    if out.get("stateNotReached"):
        return False, "%s never had %s" % (r["selector"], out["stateNotReached"])
    bad = [p for p in out["props"] if not p["ok"]]
    return not bad, json.dumps(bad)


def measure_group(app, group, label="main"):
    """Rows that share a probe and a state, measured in one call: [(ok, detail)]."""
    first = group[0]
    if first["probe"]:
        if not place(app, first["probe"], first["into"] or "body", label):
            return [(False, "no %s to hold the probe" % (first["into"] or "body"))] * len(group)
        settle(app, label)
    if first["state"] == "hover":
        for selector in first["path"]:
            _hover(app, selector, label)
    calls = "".join("results.push(await measure(args.rows[%d], %s));\n" % (
        i, "async (el, rect, cs) => (%s)" % r["check"] if r["check"] else "null") for i, r in enumerate(group))
    try:
        outs = app.eval(MEASURE.replace("/*ROWS*/", calls), rows=[_for_page(r) for r in group], label=label)
    finally:
        if first["state"] == "hover":
            app.move(2, 2, label=label)
            # The next rows are measured once the pointer has left (their transitions start then).
            try:
                app.wait("!document.querySelector(args.s)?.matches(':hover')", label=label, timeout=20, s=first["hover"])
            except DriverError:
                pass
        if first["state"] == "focus":
            app.eval("document.activeElement?.blur(); return 1;", label=label)
        if first["probe"]:
            remove_probes(app, label)
    return [_verdict(r, out) for r, out in zip(group, outs)]


def _groups(rows):
    """Runs of rows measured as they are, with the same probe; a row in a state stands alone."""
    groups = []
    for r in rows:
        last = groups[-1][-1] if groups else None
        if last and r["state"] is None and last["state"] is None and (r["probe"], r["into"]) == (last["probe"], last["into"]):
            groups[-1].append(r)
        else:
            groups.append([r])
    return groups


def check_rows(ctx, app, rows, theme, label="main", shown=None):
    """One check per row that holds in this theme ("light" or "dark"), named after `shown` (the theme by default);
    the failures name each property with its wanted value."""
    failed = 0
    for group in _groups([r for r in rows if r["theme"] in (None, theme)]):
        for r, (ok, detail) in zip(group, measure_group(app, group, label)):
            ctx.check("%s: %s" % (shown or theme, r["name"]), ok, detail)
            failed += 0 if ok else 1
    return failed


def start_on_dark_desktop(ctx, doc, data, name):
    """Starts the program on `doc` as on a desktop that prefers dark (GTK's setting in a config home of its own
    under `name`), once the document shows."""
    config = (ctx.art / name).resolve()
    (config / "gtk-3.0").mkdir(parents=True, exist_ok=True)
    (config / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-application-prefer-dark-theme=1\n")
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data), "XDG_CONFIG_HOME": str(config)})
    app.wait_window("main")
    app.wait('document.querySelector(".editor-document-surface h1")')
    return app
