import { beforeEach, describe, expect, it } from "vitest";
import { catalogue } from "../src/index/messages/catalogue";
import { associationDescription } from "../src/SettingsWindow/association";

const t = catalogue.t.bind(catalogue);

describe("the Markdown association row", () => {
  beforeEach(async () => {
    await catalogue.changeLanguage("en");
  });

  it.each([
    ["no status read yet", null, "Choose Tolv as the app that opens Markdown files."],
    [
      "Tolv opens them",
      { supported: true, associated: true, handler: "Tolv", message_key: null },
      "Tolv opens Markdown files.",
    ],
    [
      "another program opens them",
      { supported: true, associated: false, handler: "Text Editor", message_key: null },
      "Text Editor opens Markdown files. Choose Tolv to open them instead.",
    ],
    [
      "no program opens them",
      { supported: true, associated: false, handler: null, message_key: null },
      "Choose Tolv as the app that opens Markdown files.",
    ],
    [
      "a blank handler name counts as none",
      { supported: true, associated: false, handler: "  ", message_key: null },
      "Choose Tolv as the app that opens Markdown files.",
    ],
    [
      "a message the host names comes first",
      { supported: false, associated: false, handler: null, message_key: "fileAssociationNotInstalled" },
      catalogue.t("fileAssociationNotInstalled"),
    ],
    [
      "a failed change says so, whoever opens them",
      { supported: true, associated: false, handler: "Text Editor", message_key: "fileAssociationFailed" },
      "Could not update the Markdown file association.",
    ],
  ])("%s", (_title, status, text) => {
    expect(associationDescription(t, status)).toBe(text);
  });

  it("the row reads differently before and after Tolv is chosen", () => {
    const other = { supported: true, associated: false, handler: "Text Editor", message_key: null };
    const before = associationDescription(t, other);
    const after = associationDescription(t, { ...other, associated: true, handler: "Tolv" });
    expect(before).not.toBe(after);
  });
});
