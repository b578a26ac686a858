// The math typesetter is loaded before a rendering with math is shown. This build has no typesetter yet, so there
// is nothing to wait for.
export async function waitForMathTypesetter(_html: string): Promise<void> {}
