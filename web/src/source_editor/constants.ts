// Limits of the source editor and the source panel. Lengths are UTF-16 code units.
export const SOURCE_HIGHLIGHT_MAX_LINES = 20_000;
export const SOURCE_TOKEN_MAX_CHARS = 180_000;
export const SOURCE_HISTORY_MAX_ENTRIES = 100;
export const SOURCE_HISTORY_MAX_CHARS = 2_000_000;
export const SOURCE_PANEL_DEFAULT_WIDTH = 450;
export const SOURCE_PANEL_MIN_WIDTH = 320;
export const SOURCE_PANEL_MAX_WIDTH = 720;
export const SOURCE_PANEL_KEY_STEP = 24;
export const SOURCE_PANEL_COMMIT_DELAY_MS = 60;
