"""Waiting in flows: for a page condition or a file-side predicate, with a bound that only a hung run reaches."""
import time

from tolv_driver import DriverError

PATIENCE = 60


def wait_for(app, condition, label="main", timeout=PATIENCE, **args):
    """The condition's value once it is truthy, or None when the bound passed."""
    try:
        return app.wait(condition, label=label, timeout=timeout, **args)
    except DriverError:
        return None


def poll(predicate, timeout=PATIENCE):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


# Real input reaches the page's scripts after a page script sent later: a flow that reads or changes the page right
# after a key, a click or a wheel turn first waits until the page has seen all of it. The ledger counts the ends of
# presses (keyup, mouseup) and wheel events as the page receives them.
LEDGER = """
if (!window.__tolvInputLedger) {
  const ledger = { keyup: 0, mouseup: 0, wheel: 0 };
  for (const kind of Object.keys(ledger)) window.addEventListener(kind, () => ledger[kind]++, true);
  window.__tolvInputLedger = ledger;
}
return { ...window.__tolvInputLedger };
"""


class Inputs:
    """Sends real input and waits until the page has seen it: inputs.key("ctrl+c"), inputs.click(x, y)."""

    def __init__(self, app, label="main"):
        self.app = app
        self.label = label
        self.app.eval(LEDGER, label=label)

    def _after(self, kind, count, send):
        before = self.app.eval(LEDGER, label=self.label)[kind]
        send()
        return wait_for(self.app, "window.__tolvInputLedger[args.kind] >= args.want", label=self.label,
                        kind=kind, want=before + count) is not None

    def key(self, *keys, delay_ms=20):
        # Each key of a chord ("ctrl+shift+Home") ends with a keyup of its own.
        ups = sum(len(k.split("+")) for k in keys)
        return self._after("keyup", ups, lambda: self.app.key(*keys, label=self.label, delay_ms=delay_ms))

    def click(self, x, y, count=1, modifiers=()):
        return self._after("mouseup", count, lambda: self.app.click(x, y, label=self.label, count=count,
                                                                     modifiers=modifiers))

    def wheel(self, x, y, steps):
        button = 5 if steps > 0 else 4
        return self._after("wheel", abs(steps), lambda: self.app.click(x, y, label=self.label, button=button,
                                                                        count=abs(steps)))
