import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BLANK_IMAGE,
  BLOCKED_REMOTE_CLASS,
  IDLE_BATCH,
  ORIGINAL_SRC,
  RESOLVED_KEY,
  applyImagePolicy,
  blockRemoteImagesInHtml,
  resolveAllImages,
} from "../../src/EditorScreen/images/imagePolicy";
import { prepareImageTargets } from "../../src/EditorScreen/images/imageTargets";

const DOC = "/docs/a.md";
const flush = () => new Promise((r) => setTimeout(r, 0));

function rootWith(sources: string[], top: (i: number) => number = () => 0): HTMLElement {
  const root = document.createElement("div");
  sources.forEach((src, i) => {
    const img = document.createElement("img");
    img.setAttribute("src", src);
    img.getBoundingClientRect = () => ({ top: top(i), bottom: top(i) + 100, left: 0, right: 100, width: 100, height: 100, x: 0, y: top(i), toJSON() {} }) as DOMRect;
    root.appendChild(img);
  });
  document.body.appendChild(root);
  return root;
}

function fakeHost() {
  const calls: string[] = [];
  const resolve = vi.fn(async (_path: string, src: string) => {
    calls.push(src);
    return src.includes("missing") ? null : "data:image/png;base64,AA" + src.length;
  });
  return { calls, resolve };
}

afterEach(() => {
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("source classes", () => {
  it("never asks the host for data, asset, blob or remote sources; counts // as remote", async () => {
    const host = fakeHost();
    const root = rootWith(["data:image/png;base64,AA", " asset:x.png", "BLOB:abc", "//cdn.test/a.png", "https://x.test/b.png", "local.png"]);
    applyImagePolicy(root, DOC, false, { mode: "all", resolve: host.resolve });
    await flush();
    expect(host.calls).toEqual(["local.png"]);
    const imgs = root.querySelectorAll("img");
    expect(imgs[3].classList.contains(BLOCKED_REMOTE_CLASS)).toBe(true);
    expect(imgs[2].classList.contains(BLOCKED_REMOTE_CLASS)).toBe(false);
  });
});

describe("remote rule", () => {
  it("blocks an https image and restores it when allowed", () => {
    const root = rootWith(["https://x.test/b.png"]);
    const img = root.querySelector("img")!;
    applyImagePolicy(root, DOC, false, { mode: "all" });
    expect(img.getAttribute("src")).toBe(BLANK_IMAGE);
    expect(img.getAttribute(ORIGINAL_SRC)).toBe("https://x.test/b.png");
    expect(img.getAttribute(RESOLVED_KEY)).toBe("remote\0https://x.test/b.png");
    applyImagePolicy(root, DOC, true, { mode: "all" });
    expect(img.getAttribute("src")).toBe("https://x.test/b.png");
    expect(img.classList.contains(BLOCKED_REMOTE_CLASS)).toBe(false);
  });

  it("rewrites preview HTML only when something is blocked", () => {
    const plain = '<p>x</p><img src="local.png">';
    expect(blockRemoteImagesInHtml(plain, false)).toBe(plain);
    expect(blockRemoteImagesInHtml('<img src="https://x.test/a.png">', true)).toBe('<img src="https://x.test/a.png">');
    const out = blockRemoteImagesInHtml('<p>a</p><img src="https://x.test/a.png">', false);
    expect(out).toContain(BLANK_IMAGE);
    expect(out).toContain('data-tolv-original-src="https://x.test/a.png"');
    expect(out).not.toMatch(/\ssrc="https:/);
  });
});

describe("resolution", () => {
  it("resolves local images to the host's data URL; a null answer leaves the image and asks again later", async () => {
    const host = fakeHost();
    const root = rootWith(["pics/a.png", "missing.png"]);
    applyImagePolicy(root, DOC, false, { mode: "all", resolve: host.resolve });
    await flush();
    const [a, missing] = Array.from(root.querySelectorAll("img"));
    expect(a.getAttribute("src")).toMatch(/^data:image\/png/);
    expect(a.getAttribute(ORIGINAL_SRC)).toBe("pics/a.png");
    expect(missing.getAttribute("src")).toBe("missing.png");
    applyImagePolicy(root, DOC, false, { mode: "all", resolve: host.resolve });
    await flush();
    expect(host.calls).toEqual(["pics/a.png", "missing.png", "missing.png"]);
  });

  it("gives a re-created element the cached URL without a new host call", async () => {
    const host = fakeHost();
    const root = rootWith(["pics/a.png"]);
    applyImagePolicy(root, DOC, false, { mode: "all", resolve: host.resolve });
    await flush();
    root.innerHTML = '<img src="pics/a.png">';
    applyImagePolicy(root, DOC, false, { mode: "all", resolve: host.resolve });
    await flush();
    expect(root.querySelector("img")!.getAttribute("src")).toMatch(/^data:image\/png/);
    expect(host.calls).toEqual(["pics/a.png"]);
  });

  it("a disposed policy changes nothing when its answer arrives", async () => {
    let answer: (url: string) => void = () => undefined;
    const resolve = () => new Promise<string>((r) => (answer = r));
    const root = rootWith(["a.png"]);
    const dispose = applyImagePolicy(root, DOC, false, { mode: "all", resolve })!;
    dispose();
    answer("data:image/png;base64,AA");
    await flush();
    expect(root.querySelector("img")!.getAttribute("src")).toBe("a.png");
  });

  it("resolveAllImages waits for every local image", async () => {
    const host = fakeHost();
    const root = rootWith(["a.png", "b.png", "https://x.test/c.png"], (i) => 50_000 * i);
    await resolveAllImages(root, DOC, false, { resolve: host.resolve });
    expect(Array.from(root.querySelectorAll("img")).slice(0, 2).map((i) => i.getAttribute("src")!.slice(0, 10))).toEqual(["data:image", "data:image"]);
  });

  it("an untitled document asks nothing", async () => {
    const host = fakeHost();
    applyImagePolicy(rootWith(["a.png"]), null, false, { resolve: host.resolve });
    await flush();
    expect(host.calls).toEqual([]);
  });
});

describe("visible first", () => {
  beforeEach(() => vi.useFakeTimers());

  it("asks at once only for images near the viewport, then a batch per idle tick", async () => {
    const host = fakeHost();
    const height = window.innerHeight;
    // 5 within the window and its 900 px margin, 30 far below.
    const root = rootWith(Array.from({ length: 35 }, (_, i) => `img${i}.png`),
      (i) => (i < 5 ? i * 200 - 800 : height + 2000 + i * 500));
    const dispose = applyImagePolicy(root, DOC, false, { resolve: host.resolve })!;
    expect(host.calls).toEqual(["img0.png", "img1.png", "img2.png", "img3.png", "img4.png"]);
    await vi.advanceTimersByTimeAsync(130);
    expect(host.calls.length).toBe(5 + IDLE_BATCH);
    await vi.advanceTimersByTimeAsync(130);
    await vi.advanceTimersByTimeAsync(130);
    expect(host.calls.length).toBe(35);
    dispose();
  });

  it("disposing stops the idle queue", async () => {
    const host = fakeHost();
    const root = rootWith(Array.from({ length: 20 }, (_, i) => `img${i}.png`), () => window.innerHeight + 5000);
    applyImagePolicy(root, DOC, false, { resolve: host.resolve })!();
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.calls).toEqual([]);
  });
});

describe("prepareImageTargets", () => {
  it.each([
    ["![a](my pics/cat one.png)", "![a](my%20pics/cat%20one.png)"],
    ["![a\\]b]( my  pic.JPG?x=1 )", "![a\\]b](my%20pic.JPG?x=1)"],
    ["![a](<my pic.png>)", "![a](<my pic.png>)"],
    ["![a](my pic.txt)", "![a](my pic.txt)"],
    ["![a](https://x.test/my pic.png)", "![a](https://x.test/my pic.png)"],
    ["![a](nospace.png)", "![a](nospace.png)"],
    ["text ![a](b c.gif) and ![d](e f.svg#frag)", "text ![a](b%20c.gif) and ![d](e%20f.svg#frag)"],
  ])("%s", (input, output) => {
    expect(prepareImageTargets(input)).toBe(output);
  });
});

describe("again after an edit", () => {
  beforeEach(() => vi.useFakeTimers());

  it("images already showing their picture are not watched or asked for again", async () => {
    const host = fakeHost();
    const root = rootWith(Array.from({ length: 20 }, (_, i) => `img${i}.png`), () => window.innerHeight + 5000);
    const all = applyImagePolicy(root, DOC, false, { mode: "all", resolve: host.resolve })!;
    await vi.advanceTimersByTimeAsync(0);
    all();
    const spy = vi.spyOn(globalThis, "setTimeout");
    applyImagePolicy(root, DOC, false, { resolve: host.resolve });
    expect(spy).not.toHaveBeenCalled();
    spy.mockRestore();
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.calls.length).toBe(20);
  });
});
