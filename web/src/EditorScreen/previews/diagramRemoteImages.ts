// What a diagram may not do while remote images are blocked. The renderer draws into the live page (it measures
// text there), so a remote address has to be gone from the diagram before it renders: image shapes
// (`A@{ img: "https://…" }`, whose picture the renderer loads to size the node) and style sheets that a diagram's
// own configuration brings in (`themeCSS`, and the font settings that are pasted into CSS as they are).

// The renderer's own secure keys, which a diagram's configuration may never set.
export const RENDERER_SECURE_KEYS = ["secure", "securityLevel", "startOnLoad", "maxTextSize", "suppressErrorRendering", "maxEdges"];
export const BLOCKED_STYLE_KEYS = ["themeCSS", "fontFamily", "altFontFamily"];

export function diagramSecureKeys(allowRemote: boolean): string[] {
  return allowRemote ? [...RENDERER_SECURE_KEYS] : [...RENDERER_SECURE_KEYS, ...BLOCKED_STYLE_KEYS];
}

interface Entry {
  key: string;
  value: string;
  text: string;
}

const KEY = /^(?:([A-Za-z][\w-]*)|"([A-Za-z][\w-]*)"|'([A-Za-z][\w-]*)')[ \t]*:(?=[ \t\n]|$)[ \t]*/;
const DOUBLE = /^"([^"\\]*)"/;
const SINGLE = /^'((?:[^']|'')*)'/;
// A plain value up to the next entry; no YAML indicator, anchor, alias, tag, escape, comment or nesting.
const PLAIN = /^[^,\n"'&*!|>%@`{}[\]#\\?][^,\n{}[\]#\\]*/;

// The entries of one shape's data in the simple form people write; none when it is anything else.
function readEntries(body: string): Entry[] | null {
  const entries: Entry[] = [];
  let rest = body;
  for (;;) {
    rest = rest.replace(/^[\s,]+/, "");
    if (rest === "") return entries;
    const key = KEY.exec(rest);
    if (!key) return null;
    rest = rest.slice(key[0].length);
    let value = "";
    let raw = "";
    const quoted = DOUBLE.exec(rest) ?? SINGLE.exec(rest);
    if (quoted) {
      raw = quoted[0];
      value = raw.startsWith("'") ? quoted[1].replace(/''/g, "'") : quoted[1];
    } else {
      const plain = PLAIN.exec(rest);
      raw = plain ? plain[0] : "";
      value = raw.trim();
    }
    rest = rest.slice(raw.length);
    if (!/^[ \t]*(?:[,\n]|$)/.test(rest)) return null;
    entries.push({ key: key[1] ?? key[2] ?? key[3], value, text: key[0] + raw.trim() });
  }
}

const keepsImage = (value: string) => /^data:image\//i.test(value.trim());

function shapeDataWithoutRemoteImage(body: string): string {
  const entries = readEntries(body);
  if (!entries) {
    // Not the simple form: dropped whole when it could name an image at all (escapes can spell the key).
    return /img|\\/.test(body) ? " " : body;
  }
  const kept = entries.filter((e) => e.key !== "img" || keepsImage(e.value));
  if (kept.length === entries.length) return body;
  if (kept.length === 0) return " ";
  const block = /\n/.test(body.replace(/"[^"]*"/g, ""));
  return block ? "\n" + kept.map((e) => e.text).join("\n") + "\n" : " " + kept.map((e) => e.text).join(", ") + " ";
}

// Each `@{ … }` (read up to the first `}` outside double quotes, as the diagram lexer does) loses an `img` that is
// not a data URL; the node keeps its other data and draws as a plain shape.
export function withoutRemoteImageShapes(source: string): string {
  let out = "";
  let from = 0;
  for (;;) {
    const at = source.indexOf("@{", from);
    if (at < 0) return out + source.slice(from);
    let end = at + 2;
    while (end < source.length && source[end] !== "}") {
      if (source[end] === '"') {
        const close = source.indexOf('"', end + 1);
        end = close < 0 ? source.length : close + 1;
      } else {
        end += 1;
      }
    }
    out += source.slice(from, at + 2) + shapeDataWithoutRemoteImage(source.slice(at + 2, end));
    from = end;
  }
}
