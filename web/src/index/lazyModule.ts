// A module imported on first use, once per page, with the recorder's marks around the import; a failed load is
// forgotten so that the next request tries again.
import { recordMeasure, recordTimestamp } from "./performance";

export function lazyModule<M>(name: string, importer: () => Promise<M>): () => Promise<M> {
  let loading: Promise<M> | null = null;
  return () => {
    if (!loading) {
      recordTimestamp(name + "-import-start");
      loading = importer().then(
        (module) => {
          recordTimestamp(name + "-import-end");
          recordMeasure(name + "-import", name + "-import-start", name + "-import-end");
          return module;
        },
        (error) => {
          loading = null;
          throw error;
        },
      );
    }
    return loading;
  };
}
