// A log of the session (the display log, the chat log) kept in a file on
// disk as it grows, so that a crash or a power cut loses at most the last
// moment: every change reaches the file within FLUSH_PERIOD_MS. The page
// keeps only the recent part of a log in memory; the rest is read back from
// the file. The file is the exit log of today in the making: its heading is
// written with the first line, the closing line when the program closes,
// and it then takes the name of that moment.
//
// The file is started once its log is turned on and has a line. From then
// on it is kept up to date until the program closes, whatever the setting
// says meanwhile (turned off and on again, it goes on without a gap); at
// closing the setting decides whether it is finished or removed.
import { ExApi, type SessionLogChunk, type SessionLogKind } from "./ex_api";

export const FLUSH_PERIOD_MS = 500;

// What a log hands over: the text the file lacks, from position `at` of
// the log's text on (the file is cut there first). Positions count UTF-8
// bytes of the log's text.
export interface SessionLogChange {
  at: number;
  text: string;
}

export interface SessionLogSource<C extends SessionLogChange> {
  // The text the file lacks, or undefined when it has everything; asked
  // again, with what has changed since, until written() confirms it.
  changes(): C | undefined;
  written(change: C): void;
}

export interface SessionLogSettings {
  enabled(): boolean;
  // The log folder ("" for the program's folder under Documents).
  folder(): string;
  // The file's first lines.
  heading(): Promise<string>;
  // The file's name while the session runs.
  liveName(): string;
}

// The length of the text in UTF-8, as the host writes it (a lone surrogate
// as U+FFFD).
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

// The lines of a log's text: each line break ends one, and a last line
// without one counts too.
export function countLines(text: string): number {
  let lines = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) lines++;
  return text === "" || text.endsWith("\n") ? lines : lines + 1;
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

// The text with every lone surrogate (half of a character, as a cut in a
// long text may leave) as U+FFFD, which the bridge carries as it is.
export function wellFormed(text: string): string {
  return text.replace(LONE_SURROGATE, "\uFFFD");
}

// The text after its first `bytes` UTF-8 bytes.
function afterBytes(text: string, bytes: number): string {
  return new TextDecoder().decode(new TextEncoder().encode(text).subarray(bytes));
}

export class SessionLogFile<C extends SessionLogChange = SessionLogChange> {
  private timer: ReturnType<typeof setInterval> | undefined;
  // The writes one after the other; a tick skips while one is under way.
  private queue: Promise<unknown> = Promise.resolve();
  private busy = false;
  private started = false;
  private healthy = true;
  private headingBytes = 0;
  // The log's position at the file's first byte after the heading, and the
  // file's size.
  private base = 0;
  private size = 0;

  constructor(
    readonly kind: SessionLogKind,
    private readonly source: SessionLogSource<C>,
    private readonly settings: SessionLogSettings,
  ) {}

  // Writes what changed every FLUSH_PERIOD_MS until stop.
  start(): void {
    if (this.timer !== undefined) return;
    this.timer = setInterval(() => {
      if (!this.busy) this.flush().catch(() => undefined);
    }, FLUSH_PERIOD_MS);
  }

  stop(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }

  // Whether the file holds the log up to the last change handed over: what
  // is read from it is the log.
  get isReadable(): boolean {
    return this.started && this.healthy;
  }

  // The log's position at the file's first line, and after its last byte.
  get begin(): number {
    return this.base;
  }

  get end(): number {
    return this.size - this.headingBytes + this.base;
  }

  // The lines of the log that the file lacks: what a write would carry.
  get unwrittenLines(): number {
    const change = this.source.changes();
    return change === undefined ? 0 : countLines(change.text);
  }

  // The lines of the log not on disk, as the host counts them: also those
  // the file held when it went away (its folder removed or renamed) and no
  // new one could be made. Never fewer than a write would carry.
  async linesNotOnDisk(): Promise<number> {
    const local = this.unwrittenLines;
    if (!this.started) return local;
    try {
      const lines = await this.serially(() => ExApi.checkSessionLog(this.kind));
      return Math.max(lines, local);
    } catch {
      return local;
    }
  }

  // Writes what has changed, after a write under way; rejects with the
  // host's text (which the host has logged).
  flush(): Promise<void> {
    return this.serially(() => this.writeChanges());
  }

  // Whole lines of the log's text from the file (never the heading), in the
  // log's positions. Call flush first for the newest lines.
  async read(at: number, lines: number, direction: "forward" | "backward"): Promise<SessionLogChunk> {
    const offset = Math.max(this.headingBytes, at - this.base + this.headingBytes);
    const chunk = await ExApi.readSessionLog({ log: this.kind, at: offset, lines, direction });
    let { start, text } = chunk;
    if (start < this.headingBytes) {
      text = afterBytes(text, this.headingBytes - start);
      start = this.headingBytes;
    }
    return { start: start - this.headingBytes + this.base, end: chunk.end - this.headingBytes + this.base, text };
  }

  // The last write, the closing lines and the file's final name: what was
  // written stays on disk even when a step fails. Only a file that has all
  // of its log gets the closing lines: one that lacks lines has none.
  // Resolves with the final path, or undefined when no file was ever
  // started; rejects with the first failure.
  async finish(name: string, closing: string): Promise<string | undefined> {
    this.stop();
    let failure: unknown;
    try {
      await this.flush();
    } catch (e) {
      failure = e;
    }
    const path = await this.serially(async () => {
      if (!this.started) return undefined;
      this.started = false;
      const folder = this.settings.folder();
      try {
        if (failure === undefined) this.size = await this.write(folder, this.size, closing, 0);
      } catch (e) {
        failure = e;
      }
      try {
        return await ExApi.closeSessionLog(this.kind, folder, name);
      } catch (e) {
        failure ??= e;
        return undefined;
      }
    });
    if (failure !== undefined) throw failure;
    return path;
  }

  // The whole log as its file would have held it, with the closing lines,
  // written where the operator chooses in the host's save dialog (which
  // offers `name`); the running file stays as it stood, and the log is
  // closed. Resolves with the path, or null when the dialog was cancelled
  // (the log then as it was); rejects with the host's text, the file then
  // as it was.
  async saveAs(name: string, closing: string): Promise<string | null> {
    this.stop();
    return this.serially(async () => {
      const change = this.source.changes();
      const heading = this.started ? "" : await this.settings.heading();
      let at = 0;
      if (this.started) at = change === undefined ? this.size : change.at - this.base + this.headingBytes;
      const text = wellFormed(heading + (change?.text ?? "") + closing);
      const saved = await ExApi.saveSessionLogAs({ log: this.kind, name, at, text });
      if (saved !== null) this.started = false;
      return saved;
    });
  }

  // Removes the file, when there is one.
  async discard(): Promise<void> {
    this.stop();
    await this.serially(async () => {
      if (!this.started) return;
      this.started = false;
      await ExApi.removeSessionLog(this.kind);
    });
  }

  private write(folder: string, at: number, text: string, lines: number): Promise<number> {
    return ExApi.writeSessionLog({ log: this.kind, folder, name: this.settings.liveName(), at, text, lines });
  }

  private serially<T>(run: () => Promise<T>): Promise<T> {
    const next = this.queue.then(async () => {
      this.busy = true;
      try {
        return await run();
      } finally {
        this.busy = false;
      }
    });
    this.queue = next.catch(() => undefined);
    return next;
  }

  private async writeChanges(): Promise<void> {
    if (!this.started && !this.settings.enabled()) return;
    const change = this.source.changes();
    if (change === undefined) return;
    const heading = this.started ? "" : await this.settings.heading();
    const offset = this.started ? change.at - this.base + this.headingBytes : 0;
    const text = wellFormed(heading + change.text);
    try {
      this.size = await this.write(this.settings.folder(), offset, text, countLines(change.text));
    } catch (e) {
      this.healthy = false;
      throw e;
    }
    if (!this.started) {
      this.started = true;
      this.headingBytes = utf8Length(heading);
    }
    // The log's end lies at the file's end, also should the file have been
    // cut meanwhile.
    this.base = change.at + utf8Length(change.text) - (this.size - this.headingBytes);
    this.healthy = true;
    this.source.written(change);
  }
}
