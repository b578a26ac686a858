import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { boot, viewFromQuery } from "../src/window/boot";
import { waitUntil } from "./waitUntil";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = "";
  document.documentElement.removeAttribute("data-view");
});

describe("boot", () => {
  it.each([
    ["?view=settings&section=ai", "settings"],
    ["?view=Settings", "document"],
    ["?view=document", "document"],
    ["?file=%2Fd%2Fa%20b.md", "document"],
    ["", "document"],
    ["?view=settings%20", "document"],
  ])("%j selects the %s view", (search, view) => {
    expect(viewFromQuery(search)).toBe(view);
  });

  it.each([
    ["?file=%2Fd%2Fa.md", "document"],
    ["?view=settings&section=print", "settings"],
  ])("%j mounts the %s view and marks the root element", async (search, view) => {
    document.body.innerHTML = '<div id="root"></div>';
    let root: ReturnType<typeof boot> | undefined;
    await act(async () => {
      root = boot(search, document.getElementById("root"));
    });
    // The settings view is loaded on demand; under load that takes a while.
    await waitUntil(() => !!document.querySelector("[data-placeholder], [data-window]"));
    expect(document.documentElement.getAttribute("data-view")).toBe(view);
    const shown = document.querySelector("[data-placeholder], [data-window]");
    expect(shown?.getAttribute("data-placeholder") ?? shown?.getAttribute("data-window")).toBe(view);
    act(() => root?.unmount());
  });
});
