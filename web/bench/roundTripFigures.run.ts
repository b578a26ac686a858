// Round-trip figures over real Markdown: a save with no net edit, one word typed in a middle paragraph, and the
// GFM examples with every block written anew. Printed by scripts/bench-roundtrip as `name: value` lines.
import { writeFileSync } from "node:fs";
import { it } from "vitest";
import { createRichEditorAdapter } from "../src/rich_editor/richEditorAdapter";
import { checkRichEditEligibility } from "../src/rich_editor/editRules";
import { editorViewOf } from "../src/rich_editor/viewRegistry";
import { gatherCorpus, gfmExamples } from "../test/rich_editor/realCorpus";
import { createRoundTripBench, holdOverOtherSource, percentile } from "../test/rich_editor/roundTripRun";

const figures: string[] = [];
const put = (name: string, value: string | number) => figures.push(`${name}: ${value}`);
const pct = (n: number, of: number) => (of === 0 ? "0" : ((100 * n) / of).toFixed(2));

it("round-trip figures", async () => {
  try {
    const corpus = gatherCorpus();
    const bench = await createRoundTripBench();
    let identical = 0;
    let changed = 0;
    const outside: number[] = [];
    const itemOutside: number[] = [];
    for (const doc of corpus) {
      const r = bench.run(doc.body);
      if (r.identical) identical++;
      if (r.meaningChanged) changed++;
      if (r.outsideBytes !== null) outside.push(r.outsideBytes);
      if (r.itemOutsideBytes !== null) itemOutside.push(r.itemOutsideBytes);
    }
    put("roundtrip_corpus_documents", corpus.length);
    put("roundtrip_identical_percent", pct(identical, corpus.length));
    put("roundtrip_outside_edit_bytes_p90", percentile(outside, 90));
    put("roundtrip_outside_edit_bytes_max", outside.length ? Math.max(...outside) : 0);
    put("roundtrip_meaning_changed_percent", pct(changed, corpus.length));
    put("roundtrip_list_item_edits", itemOutside.length);
    put("roundtrip_list_item_outside_edit_bytes_p90", percentile(itemOutside, 90));
    put("roundtrip_list_item_outside_edit_bytes_max", itemOutside.length ? Math.max(...itemOutside) : 0);
  } catch (e) {
    put("roundtrip_identical_percent", `failed (${String(e).slice(0, 80)})`);
  }
  try {
    const root = document.createElement("div");
    document.body.append(root);
    const adapter = await createRichEditorAdapter({ root, value: "", onChange: () => {} });
    const view = () => editorViewOf(root)!;
    const json = () => JSON.stringify(view().state.doc.toJSON());
    const load = (md: string) => {
      adapter.setMarkdown("\u0001");
      adapter.setMarkdown(md);
    };
    const examples = gfmExamples().filter((e) => checkRichEditEligibility(e.markdown).eligible);
    let same = 0;
    let kept = 0;
    for (const e of examples) {
      load(e.markdown);
      if (adapter.getMarkdown() === e.markdown) same++;
      holdOverOtherSource(adapter, view);
      const held = json();
      load(adapter.getMarkdown());
      if (json() === held) kept++;
    }
    put("roundtrip_gfm_examples", examples.length);
    put("roundtrip_gfm_unchanged_identical_percent", pct(same, examples.length));
    put("roundtrip_gfm_rewritten_meaning_kept_percent", pct(kept, examples.length));
  } catch (e) {
    put("roundtrip_gfm_rewritten_meaning_kept_percent", `failed (${String(e).slice(0, 80)})`);
  }
  writeFileSync(process.env.TOLV_BENCH_OUT ?? "/dev/stdout", figures.join("\n") + "\n");
}, 1_800_000);
