// The update check and install, as a small state machine outside React so its rules can be tested on their own.
export const APP_VERSION = "0.5.2";

export interface UpdateStatusView {
  state: string;
  current_version: string;
  available_version: string | null;
  notes: string | null;
}

export interface UpdateProgressView {
  phase: string;
  downloaded: number;
  total: number | null;
}

export interface UpdateState {
  status: UpdateStatusView | null;
  checking: boolean;
  installing: boolean;
  progress: UpdateProgressView | null;
  checkFailed: boolean;
  installFailed: boolean;
}

export interface UpdateHost {
  updateStatus: () => Promise<unknown>;
  installUpdateAndRestart: () => Promise<unknown>;
}

function asStatus(value: unknown): UpdateStatusView | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  return {
    state: typeof v.state === "string" ? v.state : "error",
    current_version: typeof v.current_version === "string" ? v.current_version : APP_VERSION,
    available_version: typeof v.available_version === "string" ? v.available_version : null,
    notes: typeof v.notes === "string" ? v.notes : null,
  };
}

export function createUpdateStatusMachine(host: UpdateHost, onChange: (state: UpdateState) => void) {
  let state: UpdateState = {
    status: null,
    checking: false,
    installing: false,
    progress: null,
    checkFailed: false,
    installFailed: false,
  };
  let live = true;
  const set = (patch: Partial<UpdateState>) => {
    if (!live) return;
    state = { ...state, ...patch };
    onChange(state);
  };
  const errorStatus = (from: UpdateStatusView | null): UpdateStatusView => ({
    state: "error",
    current_version: from?.current_version ?? APP_VERSION,
    available_version: null,
    notes: null,
  });

  return {
    get state() {
      return state;
    },
    currentVersion: () => state.status?.current_version ?? APP_VERSION,
    // A check started by the window itself reports no failure.
    async check(report = true) {
      if (state.checking) return;
      set({ checking: true, checkFailed: false, installFailed: false });
      try {
        const answer = asStatus(await host.updateStatus()) ?? errorStatus(state.status);
        set({ status: answer, checking: false, checkFailed: report && answer.state === "error" });
      } catch {
        set({ status: errorStatus(state.status), checking: false, checkFailed: report });
      }
    },
    async install() {
      if (state.installing) return;
      const snapshot = state.status;
      set({
        installing: true,
        checkFailed: false,
        installFailed: false,
        progress: { phase: "downloading", downloaded: 0, total: null },
      });
      try {
        const answer = asStatus(await host.installUpdateAndRestart());
        // An error answer counts as a failed install only against an offer; otherwise the answer is the status.
        if (answer?.state === "error" && snapshot?.state === "available") {
          set({ status: snapshot, installing: false, installFailed: true, progress: null });
        } else {
          set({ status: answer ?? errorStatus(snapshot), installing: false, progress: null });
        }
      } catch {
        set({
          status: snapshot?.state === "available" ? snapshot : errorStatus(snapshot),
          installing: false,
          installFailed: true,
          progress: null,
        });
      }
    },
    progress(payload: unknown) {
      if (!payload || typeof payload !== "object") return;
      const p = payload as Record<string, unknown>;
      set({
        progress: {
          phase: typeof p.phase === "string" ? p.phase : "downloading",
          downloaded: typeof p.downloaded === "number" ? p.downloaded : 0,
          total: typeof p.total === "number" ? p.total : null,
        },
      });
    },
    dispose() {
      live = false;
    },
  };
}

export function updateProgressPercent(progress: UpdateProgressView | null): number | null {
  if (!progress || progress.total == null || progress.total === 0) return null;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

export function updateNoticeVisible(s: UpdateState): boolean {
  return Boolean(s.status?.available_version) || s.installing || s.status?.state === "installed";
}
