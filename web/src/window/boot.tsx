// Once per page load: the query decides whether this window is a document window or the settings window.
import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { DocumentWindow } from "./DocumentWindow";
import { loadBuiltinFaces } from "../index/chrome/builtinFaces";
import { recordEarlyInput } from "../index/document/earlyInput";

export type View = "settings" | "document";

export function viewFromQuery(search: string): View {
  return new URLSearchParams(search).get("view") === "settings" ? "settings" : "document";
}

export function boot(search: string = window.location.search, rootElement = document.getElementById("root")): Root {
  const view = viewFromQuery(search);
  document.documentElement.setAttribute("data-view", view);
  if (!rootElement) throw new Error("the page has no #root element");
  const root = createRoot(rootElement);
  if (view === "document") {
    recordEarlyInput();
    void loadBuiltinFaces();
    root.render(
      <StrictMode>
        <DocumentWindow />
      </StrictMode>,
    );
    return root;
  }
  // Loaded on demand, then mounted at once: a Suspense boundary would hold the revealed form back for its throttle.
  void import("../SettingsWindow/SettingsWindow").then(({ SettingsWindow }) =>
    root.render(
      <StrictMode>
        <SettingsWindow />
      </StrictMode>,
    ),
  );
  return root;
}
