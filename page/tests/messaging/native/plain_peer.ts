// A member that knows only the native protocol: its display messages as it
// builds them from the protocol's fields, the first part and then its
// display list (its own messages, newest first, each as a history item).
// It has no pieces: whatever marks a text holds are the text's own.
export class PlainPeer {
  private readonly sent: { time: number; body: string }[] = [];

  constructor(
    readonly ip: string,
    private readonly group = "A",
  ) {}

  // The datagram of a D with this body, sent at this time of day.
  display(body: string, time: number): string {
    this.sent.unshift({ time, body });
    const tday = (t: number) => String(t).padStart(8, "0");
    const hexIp = this.ip
      .split(".")
      .map((n) => Number(n).toString(16).padStart(2, "0"))
      .join("");
    const items = this.sent
      .slice(0, 5)
      .map((m) => `\n${hexIp}${tday(m.time)}${tday(m.time)}D0${String(m.body.length).padStart(4, "0")}${m.body}`);
    const first = `${this.group}${tday(time)}D${String(body.length * 2).padStart(4, "0")}${body}`;
    return first + items.join("");
  }
}
