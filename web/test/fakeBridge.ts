// A stand-in for the bridge the host injects: records every call and answers from a table.
import type { ShellEvent, TolvBridge, UnlistenFn } from "../src/index/native/shell";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export class FakeBridge implements TolvBridge {
  readonly version = 1;
  calls: Call[] = [];
  answers = new Map<string, Answer>();
  failures = new Map<string, string>();
  listeners: { event: string; handler: (e: ShellEvent<unknown>) => void; active: boolean }[] = [];

  constructor(readonly label = "main") {}

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const failure = this.failures.get(cmd);
    if (failure !== undefined) throw failure;
    const answer = this.answers.get(cmd);
    return typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(args) : (answer ?? null);
  }

  async listen(event: string, handler: (e: ShellEvent<unknown>) => void): Promise<UnlistenFn> {
    const entry = { event, handler, active: true };
    this.listeners.push(entry);
    return async () => {
      entry.active = false;
    };
  }

  emit(event: string, payload?: unknown) {
    return this.invoke("plugin:event|emit", { event, payload: payload ?? null });
  }

  emitTo(target: string, event: string, payload?: unknown) {
    return this.invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
  }

  // The host delivering an event to this page.
  deliver(event: string, payload: unknown): boolean {
    let taken = false;
    for (const l of this.listeners)
      if (l.active && l.event === event) {
        taken = true;
        l.handler({ event, id: 1, payload });
      }
    return taken;
  }
}

export function installBridge(bridge: FakeBridge): FakeBridge {
  Object.defineProperty(window, "__TOLV_BRIDGE__", { value: bridge, configurable: true, writable: true });
  return bridge;
}

export function setPlatform(platform: string) {
  Object.defineProperty(window.navigator, "platform", { value: platform, configurable: true });
}

export const flush = () => new Promise((r) => setTimeout(r, 0));
