// Named counters and the history chooser, shared by the whole page.
export class Counters {
  static readonly LOOP_COMPLEMENT = 3;
  static readonly KEY_HEARTBEAT = "heartbeat-monitor";

  private static instance: Counters | undefined;
  private readonly values = new Map<string, number>();
  private chooserCount = 0;

  static obj(): Counters {
    if (Counters.instance === undefined) Counters.instance = new Counters();
    return Counters.instance;
  }

  // 0 on the first call for a name, then 1, 2, ... one sequence per name.
  getIncrementalCounter(name: string): number {
    const last = this.values.get(name);
    const next = last === undefined ? 0 : last + 1;
    this.values.set(name, next);
    return next;
  }

  // Advances the chooser; the chat list is due on every third call.
  isChatComplementNow(): boolean {
    this.chooserCount += 1;
    if (this.chooserCount >= Counters.LOOP_COMPLEMENT) this.chooserCount = 0;
    return this.chooserCount === 0;
  }
}
