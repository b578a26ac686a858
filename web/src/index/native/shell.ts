// The shell's script API as this page sees it: the frozen bridge object the host injects at document start.
// Everything in the facade is built on these few operations.

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

export interface TolvBridge {
  readonly version: number;
  readonly label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __TOLV_BRIDGE__?: TolvBridge;
  }
}

// The bridge's own events; their names never collide with the host's.
export const CLOSE_REQUESTED_EVENT = "tolv://close-requested";
export const DRAG_DROP_EVENT = "tolv://drag-drop";

export const NO_SHELL_TEXT = "the native shell is not available";

function bridge(): TolvBridge {
  const b = typeof window === "undefined" ? undefined : window.__TOLV_BRIDGE__;
  if (!b) throw NO_SHELL_TEXT;
  return b;
}

export function hasShell(): boolean {
  return typeof window !== "undefined" && window.__TOLV_BRIDGE__ !== undefined;
}

// A failed command rejects with the host's text itself, unchanged.
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await bridge().invoke(cmd, args)) as T;
  } catch (error) {
    throw typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  }
}

export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  return bridge().listen(event, handler as (event: ShellEvent<unknown>) => void);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await bridge().emit(event, payload);
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await bridge().emitTo(target, event, payload);
}

export type Theme = "light" | "dark";
export type Rgba = [number, number, number, number];

export interface DragDropPayload {
  type?: string;
  paths?: unknown;
  position?: { x?: unknown; y?: unknown } | null;
}

// The calling window through the window plug-in's commands.
export const currentWindow = {
  label(): string {
    return bridge().label;
  },
  setTitle(title: string) {
    return invoke<void>("plugin:window|set_title", { title });
  },
  setTheme(theme: Theme | null) {
    return invoke<void>("plugin:window|set_theme", { theme });
  },
  setBackgroundColor(color: Rgba) {
    return invoke<void>("plugin:window|set_background_color", { color });
  },
  close() {
    return invoke<void>("plugin:window|close", {});
  },
  destroy() {
    return invoke<void>("plugin:window|destroy", {});
  },
  startDragging() {
    return invoke<void>("plugin:window|start_dragging", {});
  },
  scaleFactor() {
    return invoke<number>("plugin:window|scale_factor", {});
  },
  // The host asks before a window closes; a true answer lets it go, anything else keeps it.
  onCloseRequested(handler: () => boolean | Promise<boolean>): Promise<UnlistenFn> {
    return listen<null>(CLOSE_REQUESTED_EVENT, () => {
      void (async () => {
        let allow = false;
        try {
          allow = (await handler()) === true;
        } catch {
          allow = false;
        }
        if (allow) await currentWindow.destroy();
      })();
    });
  },
  onDragDrop(handler: (payload: DragDropPayload) => void): Promise<UnlistenFn> {
    return listen<DragDropPayload>(DRAG_DROP_EVENT, (e) => handler(e.payload ?? {}));
  },
};

export function getAllWindowLabels(): Promise<string[]> {
  return invoke<string[]>("plugin:window|get_all_windows", {});
}

// A close request to another window (its own listener decides).
export function closeWindow(label: string): Promise<void> {
  return invoke<void>("plugin:window|close", { label });
}

export type MessageButtons =
  | { OkCustom: string }
  | { OkCancelCustom: [string, string] }
  | { YesNoCancelCustom: [string, string, string] };

export interface MessageOptions {
  message: string;
  title: string;
  kind: "info" | "warning" | "error";
  buttons: MessageButtons;
}

// Answers the label of the pressed button.
export function message(options: MessageOptions): Promise<string> {
  return invoke<string>("plugin:dialog|message", { ...options });
}

export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}
