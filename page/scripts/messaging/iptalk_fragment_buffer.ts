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
  // start one: lines beyond the size are dropped, and the sender heard from
  // longest ago makes room for a new one.
  static readonly MAX_TEXT_LENGTH = 200_000;
  static readonly MAX_SENDERS = 256;

  private readonly entries = new Map<string, Entry>();

  constructor(private readonly now: () => number) {}

  add(sender: string, line: string): void {
    const now = this.now();
    const entry = this.entries.get(sender);
    if (entry === undefined) {
      this.makeRoom();
      this.entries.set(sender, { text: line, received: now });
      return;
    }
    if (now - entry.received >= IptalkFragmentBuffer.MAX_MSEC_FOR_SAME_DATA) {
      entry.text = line;
    } else if (entry.text.length + 1 + line.length <= IptalkFragmentBuffer.MAX_TEXT_LENGTH) {
      entry.text += "\n" + line;
    }
    entry.received = now;
    // Most recently heard from last, so that the first is the one to drop.
    this.entries.delete(sender);
    this.entries.set(sender, entry);
  }

  remove(sender: string): void {
    this.entries.delete(sender);
  }

  // The sender's text so far; undefined when it has none.
  getText(sender: string): string | undefined {
    return this.entries.get(sender)?.text;
  }

  private makeRoom(): void {
    while (this.entries.size >= IptalkFragmentBuffer.MAX_SENDERS) {
      const oldest = this.entries.keys().next().value;
      if (oldest === undefined) return;
      this.entries.delete(oldest);
    }
  }
}
