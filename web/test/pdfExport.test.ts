import { afterEach, describe, expect, it, vi } from "vitest";
import {
  EXPORT_SURFACE_LIMIT_MS,
  EXPORT_WAIT_TIMEOUT_MS,
  MATERIALIZE_TIMEOUT_MS,
  PRINT_START_GRACE_MS,
  canExportCurrentSurfacePdf,
  exportCurrentSurfacePdf,
  runPrintWithLifecycle,
} from "../src/print/pdfExport";
import { defaultPdfPath } from "../src/print/usePdfExport";
import { DEFAULT_SETTINGS } from "../src/index/native/settings";

const settings = { ...DEFAULT_SETTINGS, print_paper: "A4", print_orientation: "portrait", print_margin: "normal" };

function surface(html: string): HTMLElement {
  const el = document.createElement("article");
  el.className = "document-preview editor-document-surface";
  el.innerHTML = html;
  document.body.appendChild(el);
  return el;
}

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
  document.body.className = "";
});

describe("export surface", () => {
  it("is attached while the action runs and gone after an export", async () => {
    const container = surface("<h1>Plan</h1><table><tr><td>a</td></tr></table>");
    let seen: Element | null = null;
    const progress: string[] = [];
    await exportCurrentSurfacePdf(
      container,
      settings,
      async () => {
        seen = document.getElementById("tolv-pdf-export-root");
        expect(document.body.classList.contains("is-pdf-exporting")).toBe(true);
      },
      (r) => progress.push(r.messageKey),
      { cleanupOnResolve: true },
    );
    expect(seen).not.toBeNull();
    const root = seen as unknown as HTMLElement;
    expect(root.getAttribute("data-pdf-export-surface")).toBe("live-editor");
    expect(root.style.getPropertyValue("--pdf-live-surface-width")).toBe("643px");
    expect(root.querySelector(".markdown-table-frame > table")).not.toBeNull();
    expect(root.querySelector("h1")?.textContent).toBe("Plan");
    expect(document.getElementById("tolv-pdf-export-page-style")?.textContent).toBe(
      "@page { size: A4 portrait; margin: 20mm 20mm 20mm; }",
    );
    expect(progress).toEqual(["pdfPreparingOutput", "pdfSavingOutput"]);
    expect(document.getElementById("tolv-pdf-export-root")).toBeNull();
    expect(document.body.classList.contains("is-pdf-exporting")).toBe(false);
  });

  it("leaves the document's own elements that carry its ids alone", async () => {
    // A heading named like the export's elements, with no style element of the export's in the page yet.
    for (const style of document.head.querySelectorAll("style")) style.remove();
    const container = surface(
      '<h1 id="tolv-pdf-export-page-style">Tolv PDF export page style</h1><h1 id="tolv-pdf-export-root">Root</h1>',
    );
    await exportCurrentSurfacePdf(container, settings, async () => undefined, undefined, { cleanupOnResolve: true });
    expect([...container.querySelectorAll("h1")].map((h) => h.textContent)).toEqual(["Tolv PDF export page style", "Root"]);
    expect(document.body.classList.contains("is-pdf-exporting")).toBe(false);
    expect([...document.head.querySelectorAll("style")].map((s) => s.textContent)).toEqual([
      "@page { size: A4 portrait; margin: 20mm 20mm 20mm; }",
    ]);
  });

  it("stays after a print until the next run, which builds only one", async () => {
    const container = surface("<p>x</p>");
    await exportCurrentSurfacePdf(container, settings, async () => undefined);
    expect(document.querySelectorAll("#tolv-pdf-export-root")).toHaveLength(1);
    expect(document.body.classList.contains("is-pdf-exporting")).toBe(true);
    let during = 0;
    await exportCurrentSurfacePdf(container, settings, async () => {
      during = document.querySelectorAll("#tolv-pdf-export-root").length;
    }, undefined, { cleanupOnResolve: true });
    expect(during).toBe(1);
    expect(document.getElementById("tolv-pdf-export-root")).toBeNull();
  });

  it("is removed by the guard after the limit", async () => {
    vi.useFakeTimers();
    const container = surface("<p>x</p>");
    const run = exportCurrentSurfacePdf(container, settings, async () => undefined);
    await vi.advanceTimersByTimeAsync(50);
    await run;
    expect(document.getElementById("tolv-pdf-export-root")).not.toBeNull();
    await vi.advanceTimersByTimeAsync(EXPORT_SURFACE_LIMIT_MS);
    expect(document.getElementById("tolv-pdf-export-root")).toBeNull();
    expect(document.body.classList.contains("is-pdf-exporting")).toBe(false);
  });

  it("is removed at once when the action fails", async () => {
    const container = surface("<p>x</p>");
    await expect(
      exportCurrentSurfacePdf(container, settings, async () => {
        throw new Error("host");
      }),
    ).rejects.toThrow("host");
    expect(document.getElementById("tolv-pdf-export-root")).toBeNull();
  });

  it("fails before building a surface for a paper outside the table", async () => {
    const container = surface("<p>x</p>");
    const action = vi.fn(async () => undefined);
    await expect(exportCurrentSurfacePdf(container, { ...settings, print_paper: "A3" }, action)).rejects.toThrow();
    expect(action).not.toHaveBeenCalled();
    expect(document.getElementById("tolv-pdf-export-root")).toBeNull();
  });

  it("decorates callouts, turns page-break comments into markers and drops on-screen labels", async () => {
    const container = surface(
      '<blockquote><p>[!NOTE] Read me</p></blockquote><p><!-- pagebreak --></p>' +
        '<div class="tolv-page-break rich-page-break-marker" data-tolv-page-break="true" data-page-break-label="1/1"></div>',
    );
    let copy = "";
    await exportCurrentSurfacePdf(container, settings, async () => {
      copy = document.getElementById("tolv-pdf-export-root")!.innerHTML;
    }, undefined, { cleanupOnResolve: true });
    const root = document.createElement("div");
    root.innerHTML = copy;
    expect(root.querySelector("blockquote.markdown-callout-note .markdown-callout-title")?.textContent).toBe("Note");
    expect(root.querySelectorAll('.tolv-page-break[data-tolv-page-break="true"]')).toHaveLength(2);
    expect(root.querySelector(".rich-page-break-marker, [data-page-break-label]")).toBeNull();
  });

  it("keeps form state as attributes and the fallback editor's text", async () => {
    const container = surface(
      '<ul><li><input type="checkbox"></li></ul><input type="text"><div class="source-fallback-shell"><textarea></textarea></div>',
    );
    (container.querySelector('input[type="checkbox"]') as HTMLInputElement).checked = true;
    (container.querySelector('input[type="text"]') as HTMLInputElement).value = "typed";
    (container.querySelector("textarea") as HTMLTextAreaElement).value = "# Draft";
    let html = "";
    await exportCurrentSurfacePdf(container, settings, async () => {
      html = document.getElementById("tolv-pdf-export-root")!.innerHTML;
    }, undefined, { cleanupOnResolve: true });
    expect(html).toContain('class="source-fallback-shell"');
    expect(html).toContain("# Draft");
    expect(html).not.toContain("checkbox");
  });

  it.each([
    ["its text area", '<textarea class="source-fallback-editor"></textarea>'],
    ["its view of the lines on screen", '<div class="large-source-view"><div class="large-source-view-rows">line 1</div></div>'],
  ])("prints a document in the source view, shown in %s, as its whole text and without the view's notice", async (_, view) => {
    const container = surface(`<div class="source-fallback-shell"><div class="source-fallback-note">This document is large.</div>${view}</div>`);
    const text = Array.from({ length: 5000 }, (_, i) => `line ${i + 1}`).join("\n") + "\n";
    let root: HTMLElement | null = null;
    await exportCurrentSurfacePdf(container, settings, async () => {
      root = document.getElementById("tolv-pdf-export-root")!.cloneNode(true) as HTMLElement;
    }, undefined, { cleanupOnResolve: true, sourceText: text });
    expect(root!.querySelector("pre.pdf-source-text")?.textContent).toBe(text);
    expect(root!.querySelector("textarea, .large-source-view, .source-fallback-note")).toBeNull();
  });

  it("copies a checked box and a typed value into the clone as attributes", async () => {
    const container = surface('<ul><li><input type="checkbox"></li></ul><input type="text">');
    (container.querySelector('input[type="checkbox"]') as HTMLInputElement).checked = true;
    (container.querySelector('input[type="text"]') as HTMLInputElement).value = "typed";
    let html = "";
    await exportCurrentSurfacePdf(container, settings, async () => {
      html = document.getElementById("tolv-pdf-export-root")!.innerHTML;
    }, undefined, { cleanupOnResolve: true });
    expect(html).toMatch(/type="checkbox"[^>]*checked/);
    expect(html).toContain('value="typed"');
  });
});

describe("diagrams", () => {
  const preview = (html: string) => {
    const container = surface("");
    container.innerHTML = `<div class="rich-editor-preview-surface"><article class="document-preview-surface">${html}</article></div>`;
    return container;
  };
  const slowHook = (container: HTMLElement, after: number, html: string) => {
    const article = container.querySelector(".document-preview-surface")!;
    (article as unknown as Record<string, unknown>).__tolvMaterializeDeferredContent = () =>
      new Promise<void>((resolve) => setTimeout(() => {
        article.querySelector(".mermaid-loading")!.outerHTML = html;
        resolve();
      }, after));
  };

  it("on the preview surface are printed drawn, even when drawing outlasts the materialisation bound", async () => {
    vi.useFakeTimers();
    const container = preview('<div class="mermaid-rendered mermaid-loading">Loading diagram...</div>');
    slowHook(container, MATERIALIZE_TIMEOUT_MS + 3_000, '<div class="mermaid-rendered"><svg></svg></div>');
    let printed = "";
    const run = exportCurrentSurfacePdf(container, settings, async () => {
      printed = document.getElementById("tolv-pdf-export-root")!.innerHTML;
    });
    await vi.advanceTimersByTimeAsync(MATERIALIZE_TIMEOUT_MS + 3_100);
    await run;
    expect(printed).toContain("<svg>");
    expect(printed).not.toContain("Loading diagram");
  });

  it("still loading when the wait ends fail the export instead of printing the placeholder", async () => {
    vi.useFakeTimers();
    const container = preview('<div class="mermaid-rendered mermaid-loading">Loading diagram...</div>');
    slowHook(container, 10 * MATERIALIZE_TIMEOUT_MS, "<svg></svg>");
    const action = vi.fn(async () => undefined);
    const run = exportCurrentSurfacePdf(container, settings, action);
    const failed = expect(run).rejects.toThrow("not ready");
    await vi.advanceTimersByTimeAsync(MATERIALIZE_TIMEOUT_MS + EXPORT_WAIT_TIMEOUT_MS + 100);
    await failed;
    expect(action).not.toHaveBeenCalled();
  });
});

describe("remote images", () => {
  it.each([
    ["https://example.com/a.png", false, false],
    ["//example.com/a.png", false, false],
    ["  http://example.com/a.png", false, false],
    ["images/a.png", false, true],
    ["data:image/png;base64,AA", false, true],
    ["https://example.com/a.png", true, true],
  ])("%s with remote images allowed %s", (src, allow, ok) => {
    const container = surface(`<img src="${src}">`);
    expect(canExportCurrentSurfacePdf(container, { ...settings, allow_remote_images: allow })).toBe(ok);
  });
});

describe("print lifecycle", () => {
  it("finishes after the grace time when no print started", async () => {
    vi.useFakeTimers();
    let done = false;
    void runPrintWithLifecycle(async () => undefined).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(PRINT_START_GRACE_MS - 10);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(20);
    expect(done).toBe(true);
  });

  it("waits for afterprint once beforeprint came", async () => {
    vi.useFakeTimers();
    let done = false;
    void runPrintWithLifecycle(async () => {
      window.dispatchEvent(new Event("beforeprint"));
    }).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(PRINT_START_GRACE_MS * 4);
    expect(done).toBe(false);
    window.dispatchEvent(new Event("afterprint"));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
  });

  it("fails when the print call fails", async () => {
    await expect(runPrintWithLifecycle(async () => Promise.reject(new Error("no printer")))).rejects.toThrow("no printer");
  });
});

describe("default PDF path", () => {
  it.each([
    [{ path: "/home/a/plan.md", title: "plan.md" }, "/home/a/plan.pdf"],
    [{ path: null, title: "" }, "Untitled.pdf"],
    [{ path: "C:\\docs\\notes.tar.md", title: "x" }, "C:\\docs\\notes.tar.pdf"],
    [{ path: "/home/a/.md", title: "x" }, "/home/a/Untitled.pdf"],
    [{ path: null, title: "Draft" }, "Draft.pdf"],
  ])("%o", (doc, expected) => {
    expect(defaultPdfPath(doc as never)).toBe(expected);
  });
});
