// The built-in faces a document's first screen uses, asked for as a document window starts. Text laid out before
// its face is there is laid out in the list's fallback faces first, each looked up in the system's font list (about
// 2.5 ms a family, nine families for the body list), and then again in the face: the document's first layout took
// 90 to 400 ms that way instead of about 30.
export const FIRST_SCREEN_FACES = [
  '400 16px "Pretendard Variable"',
  '600 16px "Pretendard Variable"',
  '700 16px "Pretendard Variable"',
  '400 16px "IBM Plex Mono"',
] as const;
// The most the document waits for them: longer than they take (15 to 120 ms from the start), shorter than the
// layout they spare.
export const FACE_WAIT_MS = 250;

let loading: Promise<void> | null = null;

export function loadBuiltinFaces(fonts: FontFaceSet | undefined = globalThis.document?.fonts): Promise<void> {
  if (typeof fonts?.load !== "function") return Promise.resolve();
  // A face that fails to load leaves the list's next fonts in place, as it would without this.
  loading ??= Promise.all(FIRST_SCREEN_FACES.map((face) => fonts.load(face).catch(() => []))).then(() => undefined);
  return loading;
}

// Settles once the faces are there or `limitMs` has passed, whichever comes first; never fails.
export function builtinFacesWithin(limitMs: number = FACE_WAIT_MS, fonts?: FontFaceSet): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    void loadBuiltinFaces(fonts).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}
