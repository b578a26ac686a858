// Once per page load: the query decides whether this window is a document window or the settings window.
import { StrictMode, Suspense, lazy, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { DocumentWindow } from "./DocumentWindow";

export type View = "settings" | "document";

export function viewFromQuery(search: string): View {
  return new URLSearchParams(search).get("view") === "settings" ? "settings" : "document";
}

const SettingsWindow = lazy(() =>
  import("../SettingsWindow/SettingsWindow").then((m) => ({ default: m.SettingsWindow as ComponentType })),
);

export function boot(search: string = window.location.search, rootElement = document.getElementById("root")): Root {
  const view = viewFromQuery(search);
  document.documentElement.setAttribute("data-view", view);
  if (!rootElement) throw new Error("the page has no #root element");
  const root = createRoot(rootElement);
  root.render(
    <StrictMode>
      <Suspense fallback={null}>{view === "settings" ? <SettingsWindow /> : <DocumentWindow />}</Suspense>
    </StrictMode>,
  );
  return root;
}
