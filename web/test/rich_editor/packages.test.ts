import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { expect, it } from "vitest";

// Editor slices and plug-in keys are compared by identity, so a second copy of any of these packages breaks the editor.
const EDITOR_PACKAGE = /^(?:@milkdown\/|prosemirror-)/;

it("the lock file holds one copy of every editor package", () => {
  const lock = JSON.parse(readFileSync("package-lock.json", "utf8"));
  const seen = new Map<string, string[]>();
  for (const [path, entry] of Object.entries<{ version: string }>(lock.packages)) {
    const name = path.split("node_modules/").pop()!;
    if (EDITOR_PACKAGE.test(name)) seen.set(name, [...(seen.get(name) ?? []), entry.version]);
  }
  expect(seen.size).toBeGreaterThan(10);
  expect([...seen].filter(([, copies]) => copies.length > 1)).toEqual([]);
  expect(seen.get("@milkdown/kit")).toEqual(["7.22.1"]);
});

it("npm ls finds one version of the core packages", () => {
  const out = execFileSync("npm", ["ls", "--all", "--json", "prosemirror-model", "prosemirror-state", "prosemirror-view", "@milkdown/core", "@milkdown/ctx"], {
    cwd: process.cwd(),
    encoding: "utf8",
  });
  const versions = new Map<string, Set<string>>();
  const walk = (deps: Record<string, { version: string; dependencies?: object }> | undefined) => {
    for (const [name, d] of Object.entries(deps ?? {})) {
      if (!versions.has(name)) versions.set(name, new Set());
      versions.get(name)!.add(d.version);
      walk(d.dependencies as typeof deps);
    }
  };
  walk(JSON.parse(out).dependencies);
  for (const name of ["prosemirror-model", "@milkdown/core"]) expect([name, versions.get(name)?.size]).toEqual([name, 1]);
  for (const [name, v] of versions) if (EDITOR_PACKAGE.test(name)) expect([name, v.size]).toEqual([name, 1]);
}, 120_000);
