import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AiAssistantPanel, type AiAssistantPanelProps } from "../../src/AiAssistantPanel/AiAssistantPanel";
import { AiImageWaitingBubble, AiReviewCard } from "../../src/AiAssistantPanel/AiReviewCard";
import type { AiReview } from "../../src/AiAssistantPanel/aiEdit";
import { belowTopMargin } from "../../src/AiAssistantPanel/placement";
import { clampPopupPosition } from "../../src/EditorScreen/menus/popupGeometry";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
function render(node: React.ReactNode) {
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(node));
  return host;
}
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

function panel(extra: Partial<AiAssistantPanelProps> = {}) {
  const calls = { submit: vi.fn(), retry: vi.fn(), cancel: vi.fn(), close: vi.fn() };
  const host = render(
    <AiAssistantPanel open context="selection" review={null} onSubmit={calls.submit} onRetry={calls.retry} onCancel={calls.cancel} onClose={calls.close} {...extra} />,
  );
  return { host, calls, input: host.querySelector("textarea") as HTMLTextAreaElement };
}

function typeInto(input: HTMLTextAreaElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const key = (el: Element, init: KeyboardEventInit) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

const review = (extra: Partial<AiReview> = {}): AiReview => ({
  requestId: 1,
  request: { request_id: "x", prompt: "p", locale: "en", document: { title: "", heading_path: [] }, context: { before: "", selection: "old cat", after: "" } },
  range: { from: 1, to: 8 }, sourceSnapshot: "", before: "old cat", after: "new cat", running: false, completed: true, errorKey: null, ...extra,
});

describe("the prompt panel", () => {
  it("Enter sends the trimmed prompt; Shift+Enter does not", () => {
    const { host, calls, input } = panel();
    expect(host.querySelector(".ai-assistant-panel")!.getAttribute("role")).toBe("dialog");
    expect(input.placeholder).toBe("Edit with AI (Shift+Enter for a new line)");
    typeInto(input, "  shorter please ");
    key(input, { key: "Enter", shiftKey: true });
    expect(calls.submit).not.toHaveBeenCalled();
    key(input, { key: "Enter" });
    expect(calls.submit).toHaveBeenCalledWith("shorter please");
  });

  it("a blank prompt shows its error, and typing clears it", () => {
    const { host, calls, input } = panel();
    key(input, { key: "Enter" });
    expect(calls.submit).not.toHaveBeenCalled();
    expect(host.querySelector(".ai-assistant-error")!.textContent).toBe("Enter a prompt first.");
    typeInto(input, "x");
    expect(host.querySelector(".ai-assistant-error")).toBeNull();
  });

  it("Escape closes while editing and cancels with a review", () => {
    const a = panel();
    key(a.input, { key: "Escape" });
    expect(a.calls.close).toHaveBeenCalledTimes(1);
    act(() => root?.unmount());
    const b = panel({ review: review({ after: null, completed: false, running: false, errorKey: "aiNoResponse" }) });
    expect(b.host.querySelector(".ai-assistant-row")!.className).toContain("has-output");
    expect(b.host.querySelector(".ai-assistant-status")!.textContent).toBe("The document was not changed. Retry or cancel this result.");
    expect(b.host.querySelector(".ai-assistant-error")!.textContent).toBe("AI is not responding. Try again in a moment.");
    key(b.host.querySelector(".ai-assistant-panel")!, { key: "Escape" });
    expect(b.calls.cancel).toHaveBeenCalledTimes(1);
  });

  it("image mode has its own labels and no credit line", () => {
    const { host } = panel({ mode: "image" });
    expect(host.querySelector(".ai-assistant-panel")!.getAttribute("aria-label")).toBe("Generate Image");
    expect(host.querySelector("textarea")!.placeholder).toBe("Describe the image to generate...");
    expect(host.querySelector(".ai-assistant-credit")).toBeNull();
  });
});

describe("the review card", () => {
  const card = (r: AiReview, showPreviewBody = true) => {
    const calls = { apply: vi.fn(), retry: vi.fn(), cancel: vi.fn() };
    const host = render(<AiReviewCard review={r} showPreviewBody={showPreviewBody} onApply={calls.apply} onRetry={calls.retry} onCancel={calls.cancel} />);
    const buttons = [...host.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"));
    return { host, calls, buttons };
  };

  it.each([
    ["completed", review(), ["Apply", "Retry", "Cancel"], "Review the suggested change."],
    ["running", review({ running: true, completed: false }), ["Cancel"], "Noodling..."],
    ["stale", review({ errorKey: "aiStaleResult" }), ["Retry", "Cancel"], "The document was not changed. Retry or cancel this result."],
    ["invalid", review({ completed: false, errorKey: "aiInvalidOutput" }), ["Retry", "Cancel"], "The document was not changed. Retry or cancel this result."],
  ])("%s", (_n, r, buttons, bar) => {
    const c = card(r);
    expect(c.buttons).toEqual(buttons);
    expect(c.host.querySelector(".ai-inline-suggestion-bar")!.textContent).toContain(bar);
  });

  it("draws the word difference as text, never as markup", () => {
    const { host } = card(review({ before: "old cat", after: "<b>new</b> cat" }));
    const tokens = [...host.querySelectorAll(".ai-inline-suggestion-token")].map((e) => [e.className, e.textContent]);
    expect(tokens).toEqual([
      ["ai-inline-suggestion-token is-removed", "old"],
      ["ai-inline-suggestion-token is-added", "<b>new</b>"],
      ["ai-inline-suggestion-token is-same", " cat"],
    ]);
    expect(host.querySelector("b")).toBeNull();
    expect(host.querySelector(".ai-inline-suggestion")!.className).toContain("has-body");
  });

  it("insertion mode and the inline preview in the editor", () => {
    const { host } = card(review({ range: { from: 3, to: 3 }, before: "" }), false);
    expect(host.querySelector(".ai-inline-suggestion")!.getAttribute("aria-label")).toBe("AI text preview");
    expect(host.querySelector(".ai-inline-suggestion-bar")!.textContent).toContain("Review the suggested text.");
    expect(host.querySelector(".ai-inline-suggestion-diff")).toBeNull();
  });

  it("the waiting bubble has one Cancel", () => {
    const cancel = vi.fn();
    const host = render(<AiImageWaitingBubble position={{ left: 10, top: -20 }} onCancel={cancel} />);
    const bubble = host.querySelector(".ai-inline-suggestion.is-waiting") as HTMLElement;
    expect(bubble.getAttribute("role")).toBe("status");
    expect(bubble.style.top).toBe("8px");
    act(() => host.querySelector("button")!.click());
    expect(cancel).toHaveBeenCalledTimes(1);
  });
});

describe("placement", () => {
  it.each([
    [{ left: 384, top: 44 }, { width: 460, height: 44 }, { width: 1280, height: 800 }, { left: 384, top: 44 }],
    [{ left: 1000, top: 790 }, { width: 460, height: 44 }, { width: 1280, height: 800 }, { left: 812, top: 748 }],
    [{ left: -5, top: -5 }, { width: 100, height: 44 }, { width: 1280, height: 800 }, { left: 8, top: 8 }],
    [{ left: 50, top: 50 }, { width: 500, height: 44 }, { width: 400, height: 800 }, { left: 8, top: 50 }],
  ])("%j of %j in %j", (pos, size, viewport, expected) => {
    expect(clampPopupPosition(pos, size, 8, viewport)).toEqual(expected);
  });

  it.each([
    [null, { width: 1280, height: 800 }, { left: 384, top: 44 }],
    [null, { width: 775, height: 800 }, { left: 307, top: 44 }],
    [{ left: 20, top: -30 }, { width: 1280, height: 800 }, { left: 20, top: 8 }],
  ])("the card and bubble at %j in %j stand at %j", (pos, viewport, expected) => {
    expect(belowTopMargin(pos, viewport)).toEqual(expected);
  });
});
