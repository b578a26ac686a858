// Round-trip figures over real Markdown: a save with no net edit, one word typed in a middle paragraph, and the
// GFM examples with every block written anew. Printed by scripts/bench-roundtrip as `name: value` lines.
import { writeFileSync } from "node:fs";
import { it } from "vitest";
import { createRichEditorAdapter } from "../src/rich_editor/richEditorAdapter";
import { checkRichEditEligibility } from "../src/rich_editor/editRules";
import { editorViewOf } from "../src/rich_editor/viewRegistry";
import { gatherCorpus, gfmExamples, refusedForHtml } from "../test/rich_editor/realCorpus";
import { middle, runEdits, type EditRun } from "../test/rich_editor/editKinds";
import { hostRead, normalHtml } from "../test/rich_editor/hostJudge";
import { shownDifference } from "../test/rich_editor/shownMeaning";
import { createRoundTripBench, holdOverOtherSource, percentile } from "../test/rich_editor/roundTripRun";

const figures: string[] = [];
const put = (name: string, value: string | number) => figures.push(`${name}: ${value}`);
const pct = (n: number, of: number) => (of === 0 ? "0" : ((100 * n) / of).toFixed(2));

it("round-trip figures", async () => {
  try {
    const some = Number(process.env.TOLV_BENCH_DOCUMENTS ?? 0);
    const corpus = some > 0 ? gatherCorpus().slice(0, some) : gatherCorpus();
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
  // Edits of every kind a user makes, judged by the host's renderer, and documents refused with no HTML in them.
  // TOLV_BENCH_DOCUMENTS: only the first documents of the corpus (a quick look while working).
  try {
    const some = Number(process.env.TOLV_BENCH_DOCUMENTS ?? 0);
    const corpus = some > 0 ? gatherCorpus().slice(0, some) : gatherCorpus();
    const root = document.createElement("div");
    document.body.append(root);
    const adapter = await createRichEditorAdapter({ root, value: "", onChange: () => {} });
    const view = () => editorViewOf(root)!;
    const load = (md: string) => {
      adapter.setMarkdown("\u0001");
      adapter.setMarkdown(md);
    };
    const runs: { doc: number; run: EditRun }[] = [];
    corpus.forEach((doc, i) => {
      for (const run of runEdits(load, view, () => adapter.getMarkdown(), doc.body)) runs.push({ doc: i, run });
    });
    const originals = hostRead(corpus.map((d) => d.body));
    const saves = hostRead(runs.map((r) => r.run.saved));
    let changed = 0;
    const byKind = new Map<string, { runs: number; changed: number }>();
    runs.forEach((r, k) => {
      const bad = !r.run.keepsMeaning(originals[r.doc].html, saves[k].html);
      if (bad) {
        changed++;
        if (process.env.TOLV_BENCH_DETAIL) {
          const m = middle(corpus[r.doc].body, r.run.saved);
          console.error(`${corpus[r.doc].name}: ${r.run.kind}: ${JSON.stringify(m.a.slice(0, 160))} -> ${JSON.stringify(m.b.slice(0, 160))}`);
        }
      }
      const entry = byKind.get(r.run.kind.replace(/:.*/, "")) ?? { runs: 0, changed: 0 };
      entry.runs++;
      if (bad) entry.changed++;
      byKind.set(r.run.kind.replace(/:.*/, ""), entry);
    });
    put("roundtrip_edit_runs", runs.length);
    put("roundtrip_edit_kinds", new Set(runs.map((r) => r.run.kind)).size);
    if (process.env.TOLV_BENCH_DETAIL) {
      for (const r of runs.filter((x) => x.run.otherBytes > 0)) {
        const m = middle(corpus[r.doc].body, r.run.saved);
        console.error(`bytes: ${corpus[r.doc].name}: ${r.run.kind}: ${r.run.otherBytes}: ${JSON.stringify(m.a.slice(0, 120))} -> ${JSON.stringify(m.b.slice(0, 120))}`);
      }
    }
    put("roundtrip_edit_other_bytes_p90", percentile(runs.map((r) => r.run.otherBytes), 90));
    put("roundtrip_edit_other_bytes_max", runs.length ? Math.max(...runs.map((r) => r.run.otherBytes)) : 0);
    put("roundtrip_edit_meaning_changed_percent", pct(changed, runs.length));
    const refused = refusedForHtml();
    const readings = hostRead(refused.map((d) => d.body));
    const wrongly = refused.filter((_d, k) => !readings[k].hasHtml);
    if (process.env.TOLV_BENCH_DETAIL) for (const d of wrongly) console.error(`refused without HTML: ${d.name}`);
    put("roundtrip_refused_documents", refused.length);
    put("roundtrip_refused_wrongly", wrongly.length);
    await adapter.destroy();
  } catch (e) {
    put("roundtrip_edit_meaning_changed_percent", `failed (${String(e).slice(0, 80)})`);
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
    // The host's reading of each example, and whether the editor shows what the host does.
    const before = hostRead(examples.map((e) => e.markdown));
    const shown: boolean[] = [];
    let same = 0;
    let kept = 0;
    const rewrittenText: string[] = [];
    for (const [k, e] of examples.entries()) {
      load(e.markdown);
      shown.push(shownDifference(view().state.doc, before[k].html) === null);
      if (adapter.getMarkdown() === e.markdown) same++;
      holdOverOtherSource(adapter, view);
      const held = json();
      const written = adapter.getMarkdown();
      rewrittenText.push(written);
      load(written);
      if (json() === held) kept++;
    }
    // The host's reading of each rewriting.
    const after = hostRead(rewrittenText);
    let hostKept = 0;
    let shownKept = 0;
    examples.forEach((e, k) => {
      const alike = normalHtml(before[k].html) === normalHtml(after[k].html);
      if (alike) hostKept++;
      if (alike && shown[k]) shownKept++;
      if (alike) return;
      if (process.env.TOLV_BENCH_DETAIL) console.error(`${e.name}${shown[k] ? "" : " (not shown)"}: ${JSON.stringify(e.markdown)} -> ${JSON.stringify(rewrittenText[k])}`);
    });
    put("roundtrip_gfm_examples", examples.length);
    put("roundtrip_gfm_unchanged_identical_percent", pct(same, examples.length));
    put("roundtrip_gfm_rewritten_meaning_kept_percent", pct(kept, examples.length));
    put("roundtrip_gfm_rewritten_host_meaning_kept_percent", pct(hostKept, examples.length));
    const shownCount = shown.filter(Boolean).length;
    put("roundtrip_gfm_shown_examples", shownCount);
    put("roundtrip_gfm_rewritten_host_meaning_kept_percent_of_shown", pct(shownKept, shownCount));
  } catch (e) {
    put("roundtrip_gfm_rewritten_meaning_kept_percent", `failed (${String(e).slice(0, 80)})`);
  }
  writeFileSync(process.env.TOLV_BENCH_OUT ?? "/dev/stdout", figures.join("\n") + "\n");
}, 1_800_000);
