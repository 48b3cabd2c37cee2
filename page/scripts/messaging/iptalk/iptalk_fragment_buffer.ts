// Joins the lines that one IPtalk sender sends one datagram at a time (a
// gross item, a pre-formatted text view) while they follow each other by less
// than a second; a longer pause starts the text afresh.

interface Entry {
  text: string;
  received: number;
}

export class IptalkFragmentBuffer {
  static readonly MAX_MSEC_FOR_SAME_DATA = 1000;
  // Bounds against a peer that never ends its text, or many senders that
  // start one: lines beyond the size are dropped, and the senders heard from
  // longest ago make room for a new one, and for a text that would take
  // the texts of all of them beyond their total.
  static readonly MAX_TEXT_LENGTH = 200_000;
  static readonly MAX_SENDERS = 256;
  static readonly MAX_TOTAL_LENGTH = 1_000_000;

  private readonly entries = new Map<string, Entry>();
  private total = 0;

  constructor(private readonly now: () => number) {}

  add(sender: string, line: string): void {
    const now = this.now();
    const entry = this.entries.get(sender);
    if (entry === undefined) {
      this.makeRoom();
      const created = { text: "", received: now };
      this.setText(created, line);
      this.entries.set(sender, created);
      this.shrinkToTotal(sender);
      return;
    }
    if (now - entry.received >= IptalkFragmentBuffer.MAX_MSEC_FOR_SAME_DATA) {
      this.setText(entry, line);
    } else if (entry.text.length + 1 + line.length <= IptalkFragmentBuffer.MAX_TEXT_LENGTH) {
      this.setText(entry, entry.text + "\n" + line);
    }
    entry.received = now;
    // Most recently heard from last, so that the first is the one to drop.
    this.entries.delete(sender);
    this.entries.set(sender, entry);
    this.shrinkToTotal(sender);
  }

  remove(sender: string): void {
    this.forget(sender);
  }

  // The sender's text so far; undefined when it has none.
  getText(sender: string): string | undefined {
    return this.entries.get(sender)?.text;
  }

  private setText(entry: Entry, text: string): void {
    this.total += text.length - entry.text.length;
    entry.text = text;
  }

  private forget(sender: string): void {
    const entry = this.entries.get(sender);
    if (entry === undefined) return;
    this.total -= entry.text.length;
    this.entries.delete(sender);
  }

  private makeRoom(): void {
    while (this.entries.size >= IptalkFragmentBuffer.MAX_SENDERS) {
      const oldest = this.entries.keys().next().value;
      if (oldest === undefined) return;
      this.forget(oldest);
    }
  }

  // Forgets the senders heard from longest ago, all but `keep`, until the
  // texts fit their total.
  private shrinkToTotal(keep: string): void {
    for (const sender of this.entries.keys()) {
      if (this.total <= IptalkFragmentBuffer.MAX_TOTAL_LENGTH) return;
      if (sender !== keep) this.forget(sender);
    }
  }
}
