"""What each plug-in of the rich editor costs per transaction, on a document of a given size: a development aid
(run by hand like profile_typing.py: `python3 profile_plugins.py <tolv-e2e> <work> [size]`).

Times a transaction that changes nothing and one that types a character, each 20 times (median), and within
them each plug-in's state update and decoration answer.
"""
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parents[2] / "tests" / "e2e"))

import typing_documents as td  # noqa: E402
from tolv_driver import Tolv, wait_bus_released  # noqa: E402

INIT = HERE.parents[2] / "tests" / "e2e" / "init" / "rich_editor.js"
PROFILE = """
const view = await window.__tolvRichEditor.view();
const cost = new Map();
const add = (name, ms) => cost.set(name, (cost.get(name) || 0) + ms);
const plugins = view.state.plugins.map((p, i) => {
  const name = p.key || ("plugin" + i);
  const spec = p.spec;
  if (spec.state && spec.state.apply) {
    const apply = spec.state.apply;
    spec.state = { ...spec.state, apply(...a) { const s = performance.now(); try { return apply.apply(this, a); } finally { add(name + " state", performance.now() - s); } } };
  }
  if (p.props.decorations) {
    const deco = p.props.decorations;
    p.props.decorations = function (...a) { const s = performance.now(); try { return deco.apply(this, a); } finally { add(name + " decorations", performance.now() - s); } };
  }
  return p;
});
view.updateState(view.state.reconfigure({ plugins }));
const mid = Math.floor(view.state.doc.content.size / 2);
const run = (make) => {
  cost.clear();
  const times = [];
  for (let i = 0; i < 20; i++) {
    const s = performance.now();
    view.dispatch(make());
    times.push(performance.now() - s);
  }
  times.sort((a, b) => a - b);
  const per = Object.fromEntries([...cost].map(([k, v]) => [k, +(v / 20).toFixed(2)]).sort((a, b) => b[1] - a[1]).slice(0, 12));
  return { median: +times[10].toFixed(2), perPlugin: per };
};
const empty = run(() => view.state.tr);
let at = view.state.selection.from;
const sel = view.state.doc.resolve(mid);
const typed = run(() => view.state.tr.insertText("x", Math.min(view.state.doc.content.size - 2, mid)));
return { size: view.state.doc.content.size, plugins: view.state.plugins.length, empty, typed };
"""


def main():
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 180_000
    wait_bus_released()
    app = Tolv(program, [str(work / "none.md")], init_script=str(INIT), log_path=str(work / "plugins.log"))
    try:
        app.wait_window("main")
        app.wait("window.__tolvRichEditor !== undefined")
        app.eval("return await window.__tolvRichEditor.mount(args.text);", text=td.document(size), timeout=120)
        print(json.dumps(app.eval(PROFILE, timeout=120), indent=1))
    finally:
        app.quit()


if __name__ == "__main__":
    main()
