// A hand-over between modules that may not import each other: the page's
// wiring sets it, the module that owns it reads it at each use. So a later
// set takes effect at once, and a use before anything was set fails with the
// seam's name instead of sending a caption nowhere.

export interface Seam<T> {
  readonly name: string;
  // Throws, naming the seam, while nothing is set.
  get(): T;
  // Takes effect at the next get; the disposer puts back what was there
  // before (tests undo their fakes with it).
  set(value: T): () => void;
  readonly isSet: boolean;
}

export interface SeamOptions<T> {
  // A default of the module's own layer or of frame/, which the page may
  // replace; a peer in a higher layer has none.
  initial?: T;
  // Runs after each set and each undo: state that belongs to one set of
  // peers starts afresh.
  onChange?: () => void;
}

const allSeams: Seam<unknown>[] = [];

export function seam<T>(name: string, options: SeamOptions<T> = {}): Seam<T> {
  let current: { value: T } | undefined = "initial" in options ? { value: options.initial as T } : undefined;
  const made: Seam<T> = {
    name,
    get(): T {
      if (current === undefined) throw new Error(`${name} : not handed over`);
      return current.value;
    },
    set(value: T): () => void {
      const before = current;
      current = { value };
      options.onChange?.();
      return () => {
        current = before;
        options.onChange?.();
      };
    },
    get isSet(): boolean {
      return current !== undefined;
    },
  };
  allSeams.push(made);
  return made;
}

// The seam's value as an object for a class that takes its peers at
// construction: each member is read from the seam at each use.
export function forward<T extends object>(from: Seam<T>): T {
  return new Proxy({} as T, { get: (_target, key) => Reflect.get(from.get(), key) as unknown });
}

// The names of the seams made so far that hold nothing: after the page's
// wiring, none.
export function unsetSeams(): string[] {
  return allSeams.filter((s) => !s.isSet).map((s) => s.name);
}
