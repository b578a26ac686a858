// The settings window's save path: every change is stored in the order it was made, only the answer to the latest
// change is shown, and host events wait while any save of this window is pending.
import type { AppSettings } from "../index/native/records";

export interface SaveChainHooks {
  save: (settings: AppSettings) => Promise<AppSettings>;
  // Called with the record to show: at once for a change, then with the host's answer to the latest change.
  show: (settings: AppSettings) => void;
}

export interface SaveChain {
  loaded: (settings: AppSettings) => void;
  change: <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => boolean;
  // A host event; false when it was passed over.
  hostChanged: (settings: AppSettings) => boolean;
  pending: () => number;
  // Waits for every save so far and closes; false when a close is already waiting.
  close: (destroy: () => unknown) => Promise<boolean>;
  closing: () => boolean;
  // Resolves once every save appended so far has ended.
  settled: () => Promise<void>;
}

export function createSaveChain(hooks: SaveChainHooks): SaveChain {
  let latest: AppSettings | null = null;
  let chain: Promise<void> = Promise.resolve();
  let pending = 0;
  let generation = 0;
  let closing = false;

  return {
    loaded(settings) {
      latest = settings;
    },
    change(key, value) {
      if (latest === null || closing) return false;
      const record: AppSettings = { ...latest, [key]: value };
      latest = record;
      const mine = ++generation;
      pending += 1;
      hooks.show(record);
      chain = chain
        .then(() => hooks.save(record))
        .then(
          (answer) => {
            if (mine === generation && answer && typeof answer === "object") {
              latest = answer;
              hooks.show(answer);
            }
          },
          // The optimistic record stays; the next save sends the whole record again.
          () => undefined,
        )
        .finally(() => {
          pending = Math.max(0, pending - 1);
        });
      return true;
    },
    hostChanged(settings) {
      if (pending > 0) return false;
      latest = settings;
      hooks.show(settings);
      return true;
    },
    pending: () => pending,
    async close(destroy) {
      if (closing) return false;
      closing = true;
      try {
        await chain.catch(() => undefined);
      } finally {
        closing = false;
      }
      await destroy();
      return true;
    },
    closing: () => closing,
    settled: () => chain.catch(() => undefined),
  };
}
