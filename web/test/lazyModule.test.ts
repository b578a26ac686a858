import { describe, expect, it, vi } from "vitest";
import { lazyModule } from "../src/index/lazyModule";

describe("lazyModule", () => {
  it("shares one import between requests, and tries again after a failed one", async () => {
    const importer = vi.fn()
      .mockRejectedValueOnce(new Error("offline"))
      .mockResolvedValue({ value: 1 });
    const load = lazyModule("probe", importer);
    await expect(load()).rejects.toThrow("offline");
    const [a, b] = await Promise.all([load(), load()]);
    expect(a).toBe(b);
    expect(await load()).toBe(a);
    expect(importer).toHaveBeenCalledTimes(2);
  });
});
