// The print choices the settings window offers, in order.
export const PRINT_PAPER_OPTIONS = ["A4", "Letter"] as const;
export const PRINT_ORIENTATION_OPTIONS = ["portrait", "landscape"] as const;
export const PRINT_MARGIN_OPTIONS = ["narrow", "normal", "wide"] as const;
