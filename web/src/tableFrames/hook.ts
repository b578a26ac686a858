// The property a surface's root carries to finish its deferred rendering (before printing, for instance).
export const MATERIALIZE_HOOK = "__tolvMaterializeDeferredContent";
export const __tolvMaterializeDeferredContent = MATERIALIZE_HOOK;

export type MaterializeHook = () => Promise<void>;
type HookHost = Element & { [MATERIALIZE_HOOK]?: MaterializeHook };

export function setMaterializeHook(root: Element, hook: MaterializeHook): () => void {
  (root as HookHost)[MATERIALIZE_HOOK] = hook;
  return () => {
    if ((root as HookHost)[MATERIALIZE_HOOK] === hook) delete (root as HookHost)[MATERIALIZE_HOOK];
  };
}

export function getMaterializeHook(root: Element): MaterializeHook | undefined {
  const hook = (root as HookHost)[MATERIALIZE_HOOK];
  return typeof hook === "function" ? hook : undefined;
}
