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
