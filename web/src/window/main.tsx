import "../index/chrome/theme.css";
import "../index/chrome/global.css";
import "../index/chrome/formControls.css";
import { boot } from "./boot";
import { installRichEditorTestHook } from "../rich_editor/testHook";

boot();

// Only the test bundle (`vite build --mode e2e`, embedded in tolv-e2e) has the test hooks: in any other build this
// branch is dead, so the hooks and the chunks only they load are left out of the bundle.
if (import.meta.env.MODE === "e2e") {
  installRichEditorTestHook();
  // The test build's start-up script asks for the source editor's test mount; other pages never load it.
  if ((window as { __TOLV_E2E_HOOKS__?: boolean }).__TOLV_E2E_HOOKS__ === true)
    void import("../source_editor/e2eMount").then((m) => m.install());
}
