import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { streamAiEdit, TIMED_OUT_TEXT, type AiBridge, type AiEditStreamEvent } from "../../src/AiAssistantPanel/aiStream";
import { createAiEditController, type AiEditorHandle, type AiReview } from "../../src/AiAssistantPanel/aiEdit";
import type { AiEditRequest } from "../../src/AiAssistantPanel/aiRequest";

// A host that answers when told to, and streams the events it is given.
function fakeHost() {
  let handler: ((e: AiEditStreamEvent) => void) | null = null;
  const answers: Array<{ id: string; resolve: (v: { markdown: string }) => void; reject: (e: unknown) => void }> = [];
  const log: string[] = [];
  const bridge: AiBridge = {
    listenStream: async (h) => {
      log.push("listen");
      handler = h;
      return () => {
        log.push("unlisten");
        handler = null;
      };
    },
    editMarkdown: (request) => {
      log.push("invoke " + request.request_id);
      return new Promise((resolve, reject) => answers.push({ id: request.request_id, resolve, reject }));
    },
    cancel: async (id) => void log.push("cancel " + id),
  };
  const send = (id: string, state: AiEditStreamEvent["state"], fields: Partial<AiEditStreamEvent> = {}) =>
    handler?.({ request_id: id, state, markdown: null, delta: null, error_key: null, status_key: null, ...fields });
  return { bridge, send, answers, log, listening: () => handler !== null };
}

const request = (id = "r1"): AiEditRequest => ({
  request_id: id, prompt: "p", locale: "en", document: { title: "t", heading_path: [] }, context: { before: "", selection: "old", after: "" },
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("streaming", () => {
  it("listens before it invokes; markdown replaces, delta appends; other runs' events are ignored", async () => {
    const host = fakeHost();
    const seen: string[] = [];
    const done = streamAiEdit(request(), { onDelta: (t) => seen.push("d:" + t), onDone: (t) => seen.push("done:" + t), onError: (k) => seen.push("e:" + k) }, {}, host.bridge);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.log).toEqual(["listen", "invoke r1"]);
    host.send("r1", "status", { status_key: "edit_start" });
    host.send("r1", "delta", { delta: "Hel" });
    host.send("other", "delta", { delta: "zzz" });
    host.send("r1", "delta", { delta: "lo" });
    host.send("r1", "delta", { markdown: "Hi", delta: "ignored" });
    host.send("r1", "done", { markdown: "Hi there" });
    host.answers[0].resolve({ markdown: "Hi there" });
    await expect(done).resolves.toEqual({ markdown: "Hi there" });
    expect(seen).toEqual(["d:Hel", "d:Hello", "d:Hi", "done:Hi there"]);
    expect(host.listening()).toBe(false);
  });

  it("status events alone for 20 s end with no response, a cancel and a failure", async () => {
    const host = fakeHost();
    const errors: string[] = [];
    const done = streamAiEdit(request(), { onDelta: () => {}, onDone: () => {}, onError: (k) => errors.push(k) }, {}, host.bridge);
    const failed = expect(done).rejects.toThrow(TIMED_OUT_TEXT);
    for (let i = 0; i < 19; i++) {
      await vi.advanceTimersByTimeAsync(1_000);
      host.send("r1", "status", { status_key: "provider_request_start" });
    }
    expect(errors).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    await failed;
    expect(errors).toEqual(["aiNoResponse"]);
    expect(host.log).toContain("cancel r1");
    expect(host.listening()).toBe(false);
  });

  it("one delta stops the timer for good", async () => {
    const host = fakeHost();
    const errors: string[] = [];
    const done = streamAiEdit(request(), { onDelta: () => {}, onDone: () => {}, onError: (k) => errors.push(k) }, {}, host.bridge);
    await vi.advanceTimersByTimeAsync(100);
    host.send("r1", "delta", { delta: "x" });
    await vi.advanceTimersByTimeAsync(120_000);
    host.answers[0].resolve({ markdown: "x" });
    await expect(done).resolves.toEqual({ markdown: "x" });
    expect(errors).toEqual([]);
  });

  it("an error event without a key reports a failed test; a failed command removes the listener", async () => {
    const host = fakeHost();
    const errors: string[] = [];
    const done = streamAiEdit(request(), { onDelta: () => {}, onDone: () => {}, onError: (k) => errors.push(k) }, {}, host.bridge);
    await vi.advanceTimersByTimeAsync(0);
    host.send("r1", "error");
    host.answers[0].reject("refused");
    await expect(done).rejects.toBe("refused");
    expect(errors).toEqual(["aiTestFailed"]);
    expect(host.listening()).toBe(false);
  });
});

function editorOver(initial: string): AiEditorHandle & { text: string } {
  const e = {
    text: initial,
    getSelectionContext: () => ({ from: 4, to: 7, empty: false, selectedMarkdown: e.text.slice(4, 7), beforeMarkdown: e.text.slice(0, 4), afterMarkdown: e.text.slice(7) }),
    getMarkdown: () => e.text,
    getMarkdownRange: (r: { from: number; to: number }) => e.text.slice(r.from, r.to),
    replaceRange: (md: string, r: { from: number; to: number }) => void (e.text = e.text.slice(0, r.from) + md + e.text.slice(r.to)),
  };
  return e;
}

function controllerWith(options: { configured?: boolean; locked?: boolean } = {}) {
  const host = fakeHost();
  const editor = editorOver("the old cat\n");
  const reviews: Array<AiReview | null> = [];
  const opened: string[] = [];
  const auth = vi.fn();
  let locked = options.locked ?? false;
  const controller = createAiEditController({
    aiConfigured: () => options.configured ?? true,
    document: () => ({ id: "d", path: "/x.md", title: "x", source: editor.text }),
    selection: () => null,
    editor: () => editor,
    locale: () => "en",
    locked: () => locked,
    onOpenSettings: (s) => opened.push(s),
    onAuthRequired: auth,
    onReview: (r) => reviews.push(r),
    bridge: host.bridge,
  });
  const lastId = () => host.log.filter((l) => l.startsWith("invoke")).pop()!.slice(7);
  return { host, editor, reviews, opened, auth, controller, lastId, lock: (v: boolean) => (locked = v) };
}

describe("running and applying", () => {
  it("streams into the review, validates the answer, and applies it", async () => {
    const t = controllerWith();
    const run = t.controller.runAiPrompt("fix it");
    await vi.advanceTimersByTimeAsync(0);
    const review = t.controller.review()!;
    expect(review).toMatchObject({ running: true, completed: false, after: null, before: "old", range: { from: 4, to: 7 } });
    const id = t.lastId();
    t.host.send(id, "delta", { delta: "new" });
    expect(t.controller.review()).toMatchObject({ after: "new", running: true });
    t.host.send(id, "done", { markdown: "new" });
    expect(t.controller.review()).toMatchObject({ running: false, completed: false });
    expect(t.controller.applyAiResult()).toBe(false);
    t.host.answers[0].resolve({ markdown: "new" });
    await run;
    expect(t.controller.review()).toMatchObject({ after: "new", running: false, completed: true, errorKey: null });
    expect(t.controller.applyAiResult()).toBe(true);
    expect(t.editor.text).toBe("the new cat\n");
    expect(t.controller.review()).toBeNull();
  });

  it("an edit while the run streams lets it finish, but Apply reports a stale result", async () => {
    const t = controllerWith();
    const run = t.controller.runAiPrompt("fix it");
    await vi.advanceTimersByTimeAsync(0);
    t.host.send(t.lastId(), "delta", { delta: "new" });
    t.editor.text = "the old cat!\n";
    t.host.answers[0].resolve({ markdown: "new" });
    await run;
    expect(t.controller.review()!.completed).toBe(true);
    expect(t.controller.applyAiResult()).toBe(false);
    expect(t.controller.review()!.errorKey).toBe("aiStaleResult");
    expect(t.editor.text).toBe("the old cat!\n");
  });

  it.each([
    ["an invalid answer", { markdown: "<!-- x -->" }, "aiInvalidOutput"],
    ["a failed command", "network", "aiTestFailed"],
  ])("%s is never applied", async (_n, answer, key) => {
    const t = controllerWith();
    const run = t.controller.runAiPrompt("fix it");
    await vi.advanceTimersByTimeAsync(0);
    if (typeof answer === "string") t.host.answers[0].reject(answer);
    else t.host.answers[0].resolve(answer);
    await run;
    expect(t.controller.review()).toMatchObject({ running: false, completed: false, errorKey: key });
    expect(t.controller.applyAiResult()).toBe(false);
    expect(t.editor.text).toBe("the old cat\n");
  });

  it("a sign-in error calls the auth handler and keeps its key through the failure", async () => {
    const t = controllerWith();
    const run = t.controller.runAiPrompt("fix it");
    await vi.advanceTimersByTimeAsync(0);
    t.host.send(t.lastId(), "error", { error_key: "aiAuthRequired" });
    t.host.answers[0].reject("sign-in");
    await run;
    expect(t.auth).toHaveBeenCalledTimes(1);
    expect(t.controller.review()!.errorKey).toBe("aiAuthRequired");
  });

  it("retry sends the same prompt and context under a new request id", async () => {
    const t = controllerWith();
    const run = t.controller.runAiPrompt("fix it");
    await vi.advanceTimersByTimeAsync(0);
    const first = t.controller.review()!.request;
    t.host.answers[0].reject("x");
    await run;
    const retry = t.controller.retryAiResult();
    await vi.advanceTimersByTimeAsync(0);
    const second = t.controller.review()!.request;
    expect(second.request_id).not.toBe(first.request_id);
    expect({ ...second, request_id: "" }).toEqual({ ...first, request_id: "" });
    t.host.answers[1].resolve({ markdown: "new" });
    await retry;
    expect(t.controller.review()!.completed).toBe(true);
  });

  it("a new run cancels the old one on the host and voids its late events and answer", async () => {
    const t = controllerWith();
    const first = t.controller.runAiPrompt("one");
    await vi.advanceTimersByTimeAsync(0);
    const oldId = t.lastId();
    const second = t.controller.runAiPrompt("two");
    await vi.advanceTimersByTimeAsync(0);
    expect(t.host.log).toContain("cancel " + oldId);
    t.host.answers[0].resolve({ markdown: "late" });
    await first;
    expect(t.controller.review()).toMatchObject({ after: null, running: true });
    t.host.answers[1].resolve({ markdown: "fresh" });
    await second;
    expect(t.controller.review()!.after).toBe("fresh");
  });

  it("reset cancels silently: the failure that follows changes nothing", async () => {
    const t = controllerWith();
    const run = t.controller.runAiPrompt("one");
    await vi.advanceTimersByTimeAsync(0);
    const id = t.lastId();
    t.controller.resetAiReview();
    expect(t.host.log).toContain("cancel " + id);
    t.host.answers[0].reject("cancelled");
    await run;
    expect(t.controller.review()).toBeNull();
  });

  it.each([
    ["a blank prompt", { }, "  ", 0, []],
    ["AI switched off opens the settings", { configured: false }, "go", 0, ["ai"]],
    ["a locked surface", { locked: true }, "go", 0, []],
  ])("%s sends nothing", async (_n, options, prompt, invokes, opened) => {
    const t = controllerWith(options);
    await t.controller.runAiPrompt(prompt);
    expect(t.host.log.filter((l) => l.startsWith("invoke")).length).toBe(invokes);
    expect(t.opened).toEqual(opened);
  });

  it("a surface locked after the run does not apply", async () => {
    const t = controllerWith();
    const run = t.controller.runAiPrompt("go");
    await vi.advanceTimersByTimeAsync(0);
    t.host.answers[0].resolve({ markdown: "new" });
    await run;
    t.lock(true);
    expect(t.controller.applyAiResult()).toBe(false);
    expect(t.editor.text).toBe("the old cat\n");
  });
});
