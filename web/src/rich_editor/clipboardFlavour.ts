// What the rich editor puts on the clipboard, and what a paste may bring into a document. The HTML the framework
// writes blanks the targets of links it does not trust (file:, custom schemes), so the editor's own Markdown
// travels inside that HTML and a paste of the editor's own HTML takes the Markdown instead: every target comes back
// as written. HTML from elsewhere still goes through the framework, but no target may name the page itself: the
// webview writes a relative target of a selection out against the page's own address.
// Plain text work only: the copy side runs outside the editor's bundle.

const FLAVOUR = "tolv-markdown";

// The editor's HTML with its Markdown inside, invisible to every other reader of the HTML.
export function withMarkdownFlavour(html: string, markdown: string): string {
  return `<meta name="${FLAVOUR}" content="${encodeURIComponent(markdown)}">` + html;
}

// The Markdown inside HTML the editor wrote, or null for any other HTML.
export function markdownFlavourOf(html: string | null | undefined): string | null {
  if (!html || !html.includes(FLAVOUR) || typeof document === "undefined") return null;
  const template = document.createElement("template");
  template.innerHTML = html;
  const content = template.content.querySelector(`meta[name="${FLAVOUR}"]`)?.getAttribute("content");
  if (content == null) return null;
  try {
    return decodeURIComponent(content);
  } catch {
    return null;
  }
}

// A target as a paste may keep it: one that names the page itself loses the page's address (a link to a heading
// of the page keeps its fragment, another place under the page's folder its relative path); null when nothing of
// it can stay. Every other target is kept as it is.
export function withoutPageAddress(target: string, page: string): string | null {
  let url: URL;
  let here: URL;
  try {
    here = new URL(page);
    url = new URL(target, here);
  } catch {
    return target;
  }
  // Custom schemes have no origin ("null"), so scheme and host decide.
  if (url.protocol !== here.protocol || url.host !== here.host) return target;
  if (!/^[a-z][a-z0-9+.-]*:/i.test(target.trim())) return target;  // relative as written: the document's own
  // The page itself, or the page showing another document: only a heading of this one can stay.
  if (url.pathname === here.pathname) return url.search === here.search && url.hash.length > 1 ? url.hash : null;
  const folder = here.pathname.slice(0, here.pathname.lastIndexOf("/") + 1);
  if (!url.pathname.startsWith(folder)) return null;
  const rest = url.pathname.slice(folder.length) + url.search + url.hash;
  return rest === "" ? null : rest;
}
