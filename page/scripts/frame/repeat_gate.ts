// Decides which of many like events pass, so that datagrams arriving at any
// rate cause a few log lines and replies a second: the first event of each
// kind from each sender passes at once; the like ones that follow within a
// period are counted, and when the period ends `onRepeated` hears how many
// there were and the payload of the last, and a new period begins. A kind
// and sender whose period ends with nothing more is forgotten, so that its
// next event passes at once again. Beyond `maxTracked` kinds and senders at
// once, further ones are only counted, for `onOverflow` at the end of their
// period. The host's log has the same rule for its own lines.

export interface RepeatGateOptions<P> {
  onRepeated(kind: string, from: string, more: number, last: P): void;
  onOverflow?(more: number): void;
  periodMs?: number;
  maxTracked?: number;
}

interface Entry<P> {
  kind: string;
  from: string;
  more: number;
  last: P;
}

export class RepeatGate<P = undefined> {
  readonly #entries = new Map<string, Entry<P>>();
  readonly #options: Required<RepeatGateOptions<P>>;
  readonly #timers = new Set<ReturnType<typeof setTimeout>>();
  #overflow = 0;

  constructor(options: RepeatGateOptions<P>) {
    this.#options = { onOverflow: () => undefined, periodMs: 1000, maxTracked: 16, ...options };
  }

  // True when the event is to be acted on now; false when it is counted.
  admit(kind: string, from: string, payload: P): boolean {
    const key = `${kind}\u0000${from}`;
    const entry = this.#entries.get(key);
    if (entry !== undefined) {
      entry.more += 1;
      entry.last = payload;
      return false;
    }
    if (this.#entries.size < this.#options.maxTracked) {
      this.#entries.set(key, { kind, from, more: 0, last: payload });
      this.#endPeriodLater(key);
      return true;
    }
    if (this.#overflow === 0) {
      this.#later(() => {
        const more = this.#overflow;
        this.#overflow = 0;
        this.#options.onOverflow(more);
      });
    }
    this.#overflow += 1;
    return false;
  }

  // Forgets every event counted so far: no period that is under way ends
  // with a call, and the next event of any kind passes at once.
  clear(): void {
    for (const timer of this.#timers) clearTimeout(timer);
    this.#timers.clear();
    this.#entries.clear();
    this.#overflow = 0;
  }

  #later(run: () => void): void {
    const timer = setTimeout(() => {
      this.#timers.delete(timer);
      run();
    }, this.#options.periodMs);
    this.#timers.add(timer);
  }

  #endPeriodLater(key: string): void {
    this.#later(() => {
      const entry = this.#entries.get(key);
      if (entry === undefined) return;
      if (entry.more === 0) {
        this.#entries.delete(key);
        return;
      }
      const { kind, from, more, last } = entry;
      entry.more = 0;
      this.#endPeriodLater(key);
      this.#options.onRepeated(kind, from, more, last);
    });
  }
}
