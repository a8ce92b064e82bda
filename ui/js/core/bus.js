// The page's publish-and-subscribe hub: modules announce what happened by name.
const handlers = new Map();

export const bus = {
  on(event, handler) {
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  },
  // Whether anything listens to the event now.
  heard(event) {
    return Boolean(handlers.get(event)?.size);
  },
  emit(event, data) {
    const set = handlers.get(event);
    if (!set) return;
    // A copy, so handlers added or removed during this delivery do not change who hears it.
    for (const handler of [...set]) {
      try {
        handler(data);
      } catch (error) {
        console.error(`[vusk] erro no handler de "${event}"`, error);
      }
    }
  },
};
