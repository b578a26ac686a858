// @vitest-environment node
import { existsSync, readFileSync } from "node:fs";
import { isAbsolute, join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS } from "../src/index/native/settings";

// The host build writes its default settings record into the build folder (BUILD, or TOLV_BUILD_DIR when set).
function hostDefaultsFile(): string {
  const repo = join(__dirname, "..", "..");
  const given = process.env.TOLV_BUILD_DIR;
  const build = given ? (isAbsolute(given) ? given : resolve(repo, given)) : join(repo, "build");
  return join(build, "web-test", "default-settings.json");
}

describe("defaults", () => {
  it("DEFAULT_SETTINGS holds the host's defaults", () => {
    const file = hostDefaultsFile();
    if (!existsSync(file)) {
      throw new Error(
        `the host's default settings are missing at ${file}: the host build writes them ` +
          "(run `make build`, or point TOLV_BUILD_DIR at the build folder)",
      );
    }
    const host: unknown = JSON.parse(readFileSync(file, "utf8"));
    expect(host).toEqual(DEFAULT_SETTINGS);
  });
});
