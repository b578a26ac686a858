"""Runs every flow in flows/ against the test build: prints "ok"/"FAIL" per check and "<passed> <failed>" last.

Usage: run_flows.py <tolv-e2e> <artifacts folder> [flow name...]
Each flow module has run(ctx); ctx.start() launches the program under the driver, ctx.check() records a result.
"""
import importlib.util
import os
import pathlib
import sys
import traceback

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from tolv_driver import Tolv, wait_bus_released  # noqa: E402


class Context:
    def __init__(self, program, art, flow):
        self.program = program
        self.art = art
        self.flow = flow
        self.apps = []
        self.passed = 0
        self.failed = 0

    def start(self, args=(), env=None, init_script=None, cwd=None):
        wait_bus_released()
        app = Tolv(self.program, [str(a) for a in args], env=env, cwd=cwd, init_script=init_script,
                   log_path=str(self.art / ("%s-%d.log" % (self.flow, len(self.apps) + 1))))
        self.apps.append(app)
        return app

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("ok   " + name)
        else:
            self.failed += 1
            print("FAIL " + name + (": " + str(detail) if detail != "" else ""))
        sys.stdout.flush()

    def finish(self):
        for app in self.apps:
            app.quit()
        wait_bus_released()


def main():
    program = sys.argv[1]
    art = pathlib.Path(sys.argv[2])
    # A flow is named with or without its file's "flow_" prefix; a name that matches no flow is an error.
    wanted = {name[len("flow_"):] if name.startswith("flow_") else name for name in sys.argv[3:]}
    unknown = wanted - {p.stem[len("flow_"):] for p in (HERE / "flows").glob("flow_*.py")}
    if unknown:
        sys.exit("run_flows: no flow named " + ", ".join(sorted(unknown)))
    art.mkdir(parents=True, exist_ok=True)
    passed = failed = 0
    for path in sorted((HERE / "flows").glob("flow_*.py")):
        name = path.stem[len("flow_"):]
        if wanted and name not in wanted:
            continue
        spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        # A flow that names a reason to run only when asked for by name (scripts/test-under-load does).
        on_demand = getattr(module, "ON_DEMAND", None)
        if on_demand and not wanted:
            print("skip %s: %s" % (name, on_demand))
            continue
        ctx = Context(program, art, name)
        try:
            module.run(ctx)
        except Exception as error:  # a broken flow is one failure, and the next flow still runs
            ctx.check("%s flow ran to its end" % name, False, "%s\n%s" % (error, traceback.format_exc()))
        finally:
            ctx.finish()
        passed += ctx.passed
        failed += ctx.failed
    print(passed, failed)


if __name__ == "__main__":
    os.environ.setdefault("NO_AT_BRIDGE", "1")
    main()
