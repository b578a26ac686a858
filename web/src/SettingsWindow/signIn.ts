// The sign-in poll: a poll every interval (not waiting for the previous one), every started poll counted, stopped by
// success, a failure, the poll limit or the caller.
import type { ZarnAuthStatus } from "../index/native/records";

export const SIGN_IN_POLL_INTERVAL_MS = 2000;
export const SIGN_IN_MAX_POLLS = 90;

export type SignInOutcome = "signedIn" | "timedOut" | "failed";

export interface SignInHooks {
  start: () => Promise<{ code?: unknown }>;
  poll: (code: string) => Promise<ZarnAuthStatus>;
  status: (status: ZarnAuthStatus) => void;
  done: (outcome: SignInOutcome, status: ZarnAuthStatus | null) => void;
}

export function isAuthenticated(status: ZarnAuthStatus | null | undefined): boolean {
  return status != null && status.is_authenticated === true;
}

// Returns the stop function; after it is called nothing more is reported.
export function runSignIn(
  hooks: SignInHooks,
  intervalMs: number = SIGN_IN_POLL_INTERVAL_MS,
  maxPolls: number = SIGN_IN_MAX_POLLS,
): () => void {
  let stopped = false;
  let handle: ReturnType<typeof setInterval> | undefined;
  let polls = 0;
  const stop = () => {
    stopped = true;
    if (handle !== undefined) clearInterval(handle);
  };
  const finish = (outcome: SignInOutcome, status: ZarnAuthStatus | null) => {
    if (stopped) return;
    stop();
    hooks.done(outcome, status);
  };
  hooks.start().then(
    (started) => {
      if (stopped) return;
      const code = typeof started?.code === "string" ? started.code : "";
      if (code === "") {
        finish("failed", null);
        return;
      }
      handle = setInterval(() => {
        if (stopped) return;
        polls += 1;
        const counted = polls;
        hooks.poll(code).then(
          (status) => {
            if (stopped) return;
            hooks.status(status);
            if (isAuthenticated(status)) finish("signedIn", status);
            else if (counted >= maxPolls) finish("timedOut", status);
          },
          () => finish("failed", null),
        );
      }, intervalMs);
    },
    () => finish("failed", null),
  );
  return stop;
}
