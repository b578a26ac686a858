import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentImport, importRequestId, isSignInRequiredError, type ImportStage } from "../src/index/document/documentImport";
import type { DocumentRecord } from "../src/index/document/documentRules";
import type { AppSettings, DocumentSnapshot } from "../src/index/native/records";
import { DEFAULT_SETTINGS } from "../src/index/native/settings";

const snap = (path: string, source = "# " + path): DocumentSnapshot => ({
  id: "doc-" + path, path, title: path, source, source_hash: "h", modified_at: 1, line_ending: "LF",
  encoding: "Utf8", dirty: false, html: "<h1>x</h1>", headings: [], blocks: [],
});

interface Setup {
  importAnswer?: (path: string) => Promise<DocumentSnapshot>;
  confirm?: (labels: { title: string; message: string }) => boolean;
  signedIn?: boolean;
  grantFails?: boolean;
  unsavedOk?: boolean;
  settings?: Partial<AppSettings>;
}

function setup(o: Setup = {}) {
  const log: string[] = [];
  const stages: (ImportStage | null)[] = [];
  const toasts: string[] = [];
  const confirms: { title: string; message: string }[] = [];
  const revoked: string[][] = [];
  const imported: { path: string; id: string }[] = [];
  let current: DocumentRecord | null = snap("/old.md");
  let settings: AppSettings = { ...DEFAULT_SETTINGS, ...o.settings };
  const api = {
    zarnAuthStatus: async () => ({ is_authenticated: o.signedIn ?? true }),
    showDocumentImportLoginRequired: async () => void log.push("login"),
    openSettingsWindow: async (s?: string) => void log.push("settings:" + s),
    confirmDocumentImport: async (l: { title: string; message: string }) => {
      confirms.push(l);
      return o.confirm ? o.confirm(l) : true;
    },
    grantDocumentImportConsent: async () => {
      log.push("grant");
      if (o.grantFails) throw "disk full";
      return { ...settings, document_import_consent_granted: true };
    },
    pickImportFile: async () => "/in/picked.pdf",
    revokeImportPaths: async (paths: string[]) => void revoked.push(paths),
    importDocumentAsMarkdown: (path: string, id: string) => {
      imported.push({ path, id });
      return o.importAnswer ? o.importAnswer(path) : Promise.resolve(snap(path.replace(/\.\w+$/, ".md")));
    },
  };
  const flow = createDocumentImport({
    core: { showToast: (k: string) => void toasts.push(k) } as never,
    actions: {
      live: () => current,
      confirmUnsavedAction: async () => o.unsavedOk ?? true,
      replaceCurrentDocument: (d: DocumentRecord) => void (current = d),
    } as never,
    getSettings: () => settings,
    setSettings: (s) => void (settings = s),
    setStage: (s) => void stages.push(s),
    api: api as never,
  });
  return {
    flow, log, stages, toasts, confirms, revoked, imported,
    current: () => current,
    // An edit as the window takes it: the text's next revision.
    edit: (source: string) => void (current = { ...current!, source, dirty: true, revision: (current!.revision ?? 0) + 1 }),
    settings: () => settings,
    // Settings saved by another window arrive without this window's consent.
    replaceSettings: (next: AppSettings) => void (settings = next),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const later = (ms: number, value: DocumentSnapshot) => new Promise<DocumentSnapshot>((r) => setTimeout(() => r(value), ms));

describe("progress stages", () => {
  it.each([
    [100, ["importPreparingDocument", "importOpeningMarkdown", null]],
    [500, ["importPreparingDocument", "importUploadingDocument", "importOpeningMarkdown", null]],
    [1000, ["importPreparingDocument", "importUploadingDocument", "importConvertingDocument", "importOpeningMarkdown", null]],
  ])("an answer after %i ms", async (ms, expected) => {
    const s = setup({ importAnswer: () => later(ms, snap("/out.md")) });
    const done = s.flow.convert("/in/a.pdf");
    await vi.advanceTimersByTimeAsync(ms + 2000);
    await done;
    expect(s.stages).toEqual(expected);
    expect(s.current()?.path).toBe("/out.md");
  });

  it("a second conversion supersedes the first, whose end neither opens nor closes the second's status", async () => {
    const s = setup({ importAnswer: (p) => later(p.includes("first") ? 300 : 1000, snap(p + ".md")) });
    const first = s.flow.convert("/first.pdf");
    await vi.advanceTimersByTimeAsync(100);
    const second = s.flow.convert("/second.pdf");
    await vi.advanceTimersByTimeAsync(400);
    await first;
    expect(s.stages.at(-1)).not.toBeNull();
    expect(s.current()?.path).toBe("/old.md");
    await vi.advanceTimersByTimeAsync(1000);
    await second;
    expect(s.current()?.path).toBe("/second.pdf.md");
    expect(s.stages.at(-1)).toBeNull();
    expect(s.toasts).toEqual([]);
  });
});

describe("answers", () => {
  it("typing during the conversion keeps the typed text and says the result is stale", async () => {
    const s = setup({ importAnswer: () => later(500, snap("/out.md")) });
    const done = s.flow.convert("/in/a.pdf");
    await vi.advanceTimersByTimeAsync(200);
    s.edit("typed");
    await vi.advanceTimersByTimeAsync(400);
    await done;
    expect(s.toasts).toEqual(["importDocumentStale"]);
    expect(s.current()?.source).toBe("typed");
    expect(s.stages.at(-1)).toBeNull();
  });

  it.each([
    ["the service's error", "conversion service unreachable", ["importDocumentFailed"], []],
    ["sign-in required", "Zarn sign-in is required", [], ["login", "settings:ai"]],
  ])("a failure: %s", async (_, error, toasts, log) => {
    const s = setup({ importAnswer: () => Promise.reject(error) });
    await s.flow.convert("/in/a.pdf");
    expect(s.toasts).toEqual(toasts);
    expect(s.log).toEqual(log);
    expect(s.current()?.path).toBe("/old.md");
    expect(s.stages.at(-1)).toBeNull();
  });

  it("request ids have the agreed shape", () => {
    for (const [now, random] of [[Date.now(), Math.random()], [0, 0], [8.64e15, 0.999999999999], [1, 0.5]]) {
      const id = importRequestId(now, random);
      expect(id).toMatch(/^imp-[0-9a-z]+-[0-9a-z]{0,8}$/);
      expect(id.length).toBeLessThanOrEqual(80);
    }
    expect(isSignInRequiredError(new Error("x: Zarn sign-in is required"))).toBe(true);
    expect(isSignInRequiredError({ message: "other" })).toBe(false);
  });
});

describe("checks before converting", () => {
  it("consent is asked once per window even when storing it fails", async () => {
    const s = setup({ grantFails: true });
    await s.flow.importPickedDocument();
    expect(s.settings().document_import_consent_granted).toBe(true);
    s.replaceSettings({ ...DEFAULT_SETTINGS });
    await s.flow.importPickedDocument();
    expect(s.confirms.map((c) => c.title)).toEqual(["Convert and Import Document"]);
    expect(s.log).toEqual(["grant"]);
    expect(s.imported).toHaveLength(2);
  });

  it("consent the host already stored is not asked again", async () => {
    const s = setup({ settings: { document_import_consent_granted: true } });
    await s.flow.importPickedDocument();
    expect(s.confirms).toEqual([]);
    expect(s.imported.map((i) => i.path)).toEqual(["/in/picked.pdf"]);
  });

  it.each([
    ["not signed in", { signedIn: false }, ["login", "settings:ai"]],
    ["consent refused", { confirm: () => false }, []],
    ["unsaved prompt cancelled", { unsavedOk: false, settings: { document_import_consent_granted: true } }, []],
  ])("picked, %s: nothing converted", async (_, o, log) => {
    const s = setup(o as Setup);
    await s.flow.importPickedDocument();
    expect(s.imported).toEqual([]);
    expect(s.log).toEqual(log);
  });

  it("two dropped files: one confirmation naming the first, the toast, the second revoked, the first converted", async () => {
    const s = setup({ settings: { document_import_consent_granted: true } });
    await s.flow.importDroppedDocuments(["/in/a.pdf", "/in/notes.txt", "/in/b.pdf"]);
    expect(s.confirms.map((c) => c.message)).toEqual(["Convert a.pdf to Markdown?"]);
    expect(s.toasts).toEqual(["importMultipleUnsupported"]);
    expect(s.revoked).toEqual([["/in/b.pdf"]]);
    expect(s.imported.map((i) => i.path)).toEqual(["/in/a.pdf"]);
    expect(s.current()?.path).toBe("/in/a.md");
  });

  it.each([
    ["the drop declined", { confirm: (l: { message: string }) => !l.message.includes("a.pdf") }],
    ["not signed in", { signedIn: false }],
    ["consent refused", { confirm: (l: { title: string; message: string }) => !l.message.startsWith("Document Parse") }],
    ["unsaved prompt cancelled", { unsavedOk: false }],
  ])("dropped, %s: every file revoked, nothing converted", async (_, o) => {
    const s = setup(o as Setup);
    await s.flow.importDroppedDocuments(["/in/a.pdf", "/in/b.docx"]);
    expect(s.imported).toEqual([]);
    expect(s.revoked).toEqual([["/in/a.pdf", "/in/b.docx"]]);
    expect(s.toasts).toEqual([]);
  });
});
